/*
 * Checks which library entries the palette offers for a query, in what order and how many. Entries
 * are generated with rising ids, so a result can be compared as a plain list of ids.
 */
#include "palette/transcripts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace velmora {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::vector<IndexEntry> entries(int n, const std::string& title = "Talk", const std::string& channel = "") {
  std::vector<IndexEntry> out;
  for (int i = 1; i <= n; ++i) {
    IndexEntry e;
    e.id = i;
    e.title = title + " " + std::to_string(i);
    e.channel = channel;
    out.push_back(e);
  }
  return out;
}

std::vector<int64_t> ids(const std::vector<const IndexEntry*>& picked) {
  std::vector<int64_t> out;
  for (const auto* e : picked) out.push_back(e->id);
  return out;
}

TEST(PaletteTranscripts, AnEmptyQueryGivesTheFirstEight) {
  // The results point into the temporary list, which lives until the end of the full expression;
  // ids() copies the numbers out before that.
  EXPECT_THAT(ids(palette_transcripts(entries(3), "")), ElementsAre(1, 2, 3));
  EXPECT_THAT(ids(palette_transcripts(entries(20), "")), ElementsAre(1, 2, 3, 4, 5, 6, 7, 8));
  EXPECT_THAT(palette_transcripts({}, ""), IsEmpty());
  EXPECT_THAT(ids(palette_transcripts(entries(9), " \t ")), ElementsAre(1, 2, 3, 4, 5, 6, 7, 8));
}

TEST(PaletteTranscripts, EveryWordMustBeFoundInTitleOrChannel) {
  auto list = entries(12, "Cache talk");
  // Placed at index 2, so id 100 must appear between 2 and 3: results keep list order, not id
  // order.
  list.insert(list.begin() + 2, IndexEntry{100, "Gardening", "Cache Weekly", "", "", ""});
  list.push_back(IndexEntry{200, "Cooking", "", "", "", ""});
  // 13 entries match "cache": the first 8 in list order.
  EXPECT_THAT(ids(palette_transcripts(list, "cache")), ElementsAre(1, 2, 100, 3, 4, 5, 6, 7));
  // A word of the channel, and words split over title and channel.
  EXPECT_THAT(ids(palette_transcripts(list, "weekly")), ElementsAre(100));
  // "garden" is found inside the title's "Gardening" and "weekly" in the channel.
  EXPECT_THAT(ids(palette_transcripts(list, "garden weekly")), ElementsAre(100));
  EXPECT_THAT(ids(palette_transcripts(list, "garden cooking")), IsEmpty());
  // The entry points into the given list.
  EXPECT_EQ(palette_transcripts(list, "cooking").front(), &list.back());
}

TEST(PaletteMatches, AllWordsAndNoneForABlankQuery) {
  // Accents and case are ignored, and "WRIT" matches as the start of "writing".
  EXPECT_TRUE(palette_matches("Résumé writing ", "resume WRIT"));
  EXPECT_FALSE(palette_matches("Résumé writing ", "resume cover"));
  EXPECT_FALSE(palette_matches("anything", " \t "));
}

}  // namespace
}  // namespace velmora
