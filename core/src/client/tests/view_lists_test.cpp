/*
 * Pins down the exact results of the list builders behind the views, mostly by comparing whole
 * lists, so order and count are tested along with content. Small helpers build numbered index
 * entries, reduce picked pointers to their ids and fill in jobs, which keeps each expectation down
 * to a few literals. The pasted path test also touches the real file system, through a temporary
 * folder and the system folders /tmp and /etc. The other tests depend only on the values they pass
 * in.
 */
#include "client/view_lists.h"

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "temp_env.h"

namespace velmora {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(AppearanceChoices, OnePerModeInOrder) {
  EXPECT_THAT(appearance_choices({AppearanceMode::System, AppearanceMode::Light, AppearanceMode::Dark}),
              ElementsAre(AppearanceChoice{"system", "System"}, AppearanceChoice{"light", "Light"},
                          AppearanceChoice{"dark", "Dark"}));
  EXPECT_THAT(appearance_choices({AppearanceMode::Dark}), ElementsAre(AppearanceChoice{"dark", "Dark"}));
  EXPECT_THAT(appearance_choices({}), IsEmpty());
}

// Ids run from 1 to n and follow list order, so an expected id list also shows positions:
// entries(3) gives "Talk 1", "Talk 2" and "Talk 3".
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

// The pointers refer to entries of the list that was searched. That list may be a temporary only
// because the ids are copied out before the full expression ends.
std::vector<int64_t> ids(const std::vector<const IndexEntry*>& picked) {
  std::vector<int64_t> out;
  for (const auto* e : picked) out.push_back(e->id);
  return out;
}

TEST(PaletteTranscripts, AnEmptyQueryGivesTheFirstEight) {
  EXPECT_THAT(ids(palette_transcripts(entries(3), "")), ElementsAre(1, 2, 3));
  EXPECT_THAT(ids(palette_transcripts(entries(20), "")), ElementsAre(1, 2, 3, 4, 5, 6, 7, 8));
  EXPECT_THAT(palette_transcripts({}, ""), IsEmpty());
  // Nine entries and a query of blanks: trimming makes the query empty, so the limit of eight
  // applies instead of a search for nothing.
  EXPECT_THAT(ids(palette_transcripts(entries(9), " \t ")), ElementsAre(1, 2, 3, 4, 5, 6, 7, 8));
}

TEST(PaletteTranscripts, EveryWordMustBeFoundInTitleOrChannel) {
  auto list = entries(12, "Cache talk");
  // Entry 100 becomes the third in the list, so a correct result shows it between 2 and 3: the
  // order comes from the list, not from the ids.
  list.insert(list.begin() + 2, IndexEntry{100, "Gardening", "Cache Weekly", "", "", ""});
  list.push_back(IndexEntry{200, "Cooking", "", "", "", ""});
  // 13 entries match "cache": the first 8 in list order.
  EXPECT_THAT(ids(palette_transcripts(list, "cache")), ElementsAre(1, 2, 100, 3, 4, 5, 6, 7));
  // A word of the channel, and words split over title and channel.
  EXPECT_THAT(ids(palette_transcripts(list, "weekly")), ElementsAre(100));
  EXPECT_THAT(ids(palette_transcripts(list, "garden weekly")), ElementsAre(100));
  // Each word has a match, but in different entries (100 and 200). Both must be found in the same
  // entry.
  EXPECT_THAT(ids(palette_transcripts(list, "garden cooking")), IsEmpty());
  // The entry points into the given list.
  EXPECT_EQ(palette_transcripts(list, "cooking").front(), &list.back());
}

TEST(PaletteMatches, AllWordsAndNoneForABlankQuery) {
  // Accents and case are folded, and "WRIT" is enough to find "writing".
  EXPECT_TRUE(palette_matches("Résumé writing ", "resume WRIT"));
  EXPECT_FALSE(palette_matches("Résumé writing ", "resume cover"));
  EXPECT_FALSE(palette_matches("anything", " \t "));
}

TEST(IconPaths, PrefixesAreBytesAndCaseSensitive) {
  EXPECT_EQ(icon_table().size(), 33u);
  const auto all = icon_paths_under("icons/");
  ASSERT_EQ(all.size(), 33u);
  EXPECT_EQ(all.front(), "icons/audio-lines.svg");
  EXPECT_EQ(all.back(), "icons/x.svg");
  EXPECT_EQ(icon_paths_under("").size(), 33u);
  EXPECT_THAT(icon_paths_under("icons/c"),
              ElementsAre("icons/captions.svg", "icons/clock.svg", "icons/command.svg", "icons/copy-check.svg",
                          "icons/corner-down-left.svg"));
  EXPECT_THAT(icon_paths_under("Icons/c"), IsEmpty());
  EXPECT_THAT(icon_paths_under("icons/x.svg"), ElementsAre("icons/x.svg"));
  // The prefix need not stop at a slash; "ic" already covers the folder name of all 33 paths.
  EXPECT_THAT(icon_paths_under("ic"), ::testing::SizeIs(33));
}

TEST(PastedPaths, ExistingAbsolutePathsOnly) {
  velmora_test::TempEnv env;
  const std::string file = velmora_test::write_file(env.path("a b.txt"), "x");
  // The last newline leaves an empty final line, which adds nothing, and the carriage return goes
  // with the trimmed blanks.
  EXPECT_THAT(pasted_file_paths("file:///tmp\n  /etc \r\n"), ElementsAre("/tmp", "/etc"));
  EXPECT_THAT(pasted_file_paths("file://" + file + "\n" + file + "\n"), ElementsAre(file, file));
  for (const std::string& line : {std::string("etc"), std::string("~/x"), std::string("/nonexistent/velmora"),
                                  std::string("file://"), std::string("   "), std::string("FILE:///tmp"),
                                  std::string("file:///tmp%20x"), std::string("")}) {
    EXPECT_EQ(pasted_path(line), std::nullopt) << line;
  }
  // A link to nowhere names nothing.
  std::filesystem::create_symlink(env.path("nowhere"), env.path("dangling"));
  EXPECT_THAT(pasted_file_paths(env.path("dangling")), IsEmpty());
}

TEST(RowHighlights, KeepsRangesInsideTheTextInInputOrder) {
  const std::string text = "0123456789";
  // {5, 5} is empty and {8, 12} ends past the 10 bytes, so both are dropped whole rather than
  // clipped.
  EXPECT_THAT(row_highlights(text, {{2, 5}, {5, 5}, {8, 12}}, 7), ElementsAre(std::pair(MatchRange{2, 5}, 7)));
  // {6, 10} is kept because an end equal to the text size is allowed; {4, 2} runs backwards and is
  // dropped. The overlap of {0, 3} and {1, 4} stays.
  EXPECT_THAT(row_highlights(text, {{6, 10}, {0, 3}, {1, 4}, {4, 2}}, 'h'),
              ElementsAre(std::pair(MatchRange{6, 10}, 'h'), std::pair(MatchRange{0, 3}, 'h'),
                          std::pair(MatchRange{1, 4}, 'h')));
}

TEST(Minimap, CharactersAndMarksLineUp) {
  // Five characters in seven bytes, then five matched ones.
  const std::vector<Segment> segments = {{"h\xC3\xA9ll\xC3\xB6", std::nullopt}, {"world", 0}};
  const auto chars = minimap_characters(segments);
  const auto marks = minimap_marks(segments);
  ASSERT_EQ(chars.size(), 10u);
  ASSERT_EQ(marks.size(), 10u);
  EXPECT_EQ(chars[1], U'\u00E9');
  EXPECT_EQ(chars[4], U'\u00F6');
  EXPECT_EQ(chars[5], U'w');
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(marks[i], std::nullopt);
  // Match number 0 is a real match and must stay distinct from no match.
  for (size_t i = 5; i < 10; ++i) EXPECT_EQ(marks[i], std::optional<size_t>(0));
  EXPECT_THAT(minimap_characters({}), IsEmpty());
}

Job job(int64_t id, JobState state, std::string title, std::string error, std::vector<std::string> details = {}) {
  Job j;
  j.id = id;
  j.state = state;
  j.title = std::move(title);
  j.error = std::move(error);
  j.details = std::move(details);
  return j;
}

TEST(SceneJobs, LinesAndFailedJobsWithDetails) {
  const std::vector<Job> jobs = {
      job(1, JobState::Failed, "Talk", "no audio", {"ffmpeg said no"}),
      job(2, JobState::Queued, "", ""),
      job(3, JobState::Failed, "Other", "boom"),
      job(4, JobState::Cancelled, "C", "", {"detail"}),
      job(5, JobState::DoneWarning, "W", "x"),
      job(6, JobState::Unknown, "U", ""),
  };
  EXPECT_THAT(scene_job_lines(jobs),
              ElementsAre("Failed Talk no audio", "Queued  ", "Failed Other boom", "Cancelled C ", "DoneWarning W x",
                          "Unknown U "));
  // Only job 1 passes both conditions: job 3 failed without details, and job 4 has details but was
  // cancelled.
  EXPECT_THAT(failed_jobs_with_details(jobs), ElementsAre(1));
  EXPECT_EQ(quoted_list_text({"Failed Talk no audio", "say \"hi\"\\\n\x1b"}),
            "[\"Failed Talk no audio\", \"say \\\"hi\\\"\\\\\\n\\u{1b}\"]");
  EXPECT_EQ(quoted_list_text({}), "[]");
}

}  // namespace
}  // namespace velmora
