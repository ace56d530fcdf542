/*
 * Builds small transcripts and checks how search terms cut them into segments and where the
 * matches land. The cases go through document_from_transcript, and document_with_query then marks
 * a built document afresh for a typed query. Matches are numbered from 0 in reading order, TLDR
 * first, and match_owner gives the paragraph of each, or -1 for the TLDR. Marks are positions from
 * 0 to 1 along the transcript, one per matched paragraph however many matches it has.
 */
#include "reader/document.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TranscriptView transcript(std::vector<Paragraph> paragraphs, bool timed, double duration, std::string tldr = "") {
  TranscriptView v;
  v.id = 1;
  v.paragraphs = std::move(paragraphs);
  v.timed = timed;
  v.durationS = duration;
  v.tldr = std::move(tldr);
  return v;
}

std::vector<TermView> terms(std::string word) { return {TermView{std::move(word), false}}; }

TEST(BuildDocument, UntimedMarksFollowTheParagraphIndex) {
  auto view = transcript({{0, "apple pie"}, {0, "pear"}, {0, "plum"}, {0, "apple and apple"}}, false, 0);
  auto doc = document_from_transcript(view, terms("apple"), false);
  EXPECT_EQ(doc->match_count, 3u);
  EXPECT_EQ(doc->match_owner, (std::vector<std::int64_t>{0, 3, 3}));  // two matches, one mark
  // Without times a mark is the paragraph index over the paragraph count: 0 / 4 and 3 / 4.
  EXPECT_EQ(doc->marks, (std::vector<double>{0.0, 0.75}));
  EXPECT_EQ(doc->matched_paragraphs, (std::vector<std::size_t>{0, 3}));
  ASSERT_EQ(doc->paragraph_segments.size(), 4u);
  // Match ids run on across paragraphs, so this one starts at 1; the text between matches carries
  // no id.
  EXPECT_EQ(doc->paragraph_segments[3], (std::vector<Segment>{{"apple", 1}, {" and ", std::nullopt}, {"apple", 2}}));
  EXPECT_EQ(doc->paragraph_segments[1], (std::vector<Segment>{{"pear", std::nullopt}}));
}

TEST(BuildDocument, TimedMarksFollowTheStartTime) {
  struct Case {
    bool timed;
    double duration;
    double start;
    double mark;
  } cases[] = {
      {true, 200, 50, 0.25}, {true, 200, 250, 1.0},  // beyond the end
      {true, 200, -5, 0.0},  {true, 0, 50, 0.5},     // no length: the paragraph index
      {false, 200, 50, 0.5},                         // untimed: the index too
  };
  for (const auto& c : cases) {
    // The match sits in paragraph 1 of 2, so the index gives 0.5 where the time can't be used.
    // Otherwise the mark is start over duration, held to 0..1: 50 / 200 = 0.25.
    auto view = transcript({{0, "intro"}, {c.start, "the match"}}, c.timed, c.duration);
    auto doc = document_from_transcript(view, terms("match"), false);
    ASSERT_EQ(doc->marks.size(), 1u);
    EXPECT_DOUBLE_EQ(doc->marks[0], c.mark) << c.start << " " << c.duration;
  }
}

TEST(BuildDocument, TldrMatchesComeFirst) {
  auto view = transcript({{0, "nothing"}, {0, "still nothing"}, {0, "a point here"}}, false, 0,
                         "The main **point**.\n\n- first point\n- other");
  auto doc = document_from_transcript(view, terms("point"), true);
  EXPECT_EQ(doc->match_owner, (std::vector<std::int64_t>{-1, -1, 2}));
  ASSERT_EQ(doc->tldr_prose_segments.size(), 1u);
  // The emphasis signs are gone before matching, so "**point**" becomes a plain matched word.
  EXPECT_EQ(doc->tldr_prose_segments[0],
            (std::vector<Segment>{{"The main ", std::nullopt}, {"point", 0}, {".", std::nullopt}}));
  ASSERT_EQ(doc->tldr_bullet_segments.size(), 2u);
  EXPECT_EQ(doc->tldr_bullet_segments[0], (std::vector<Segment>{{"first ", std::nullopt}, {"point", 1}}));
  EXPECT_EQ(doc->tldr_bullet_segments[1], (std::vector<Segment>{{"other", std::nullopt}}));
  // TLDR matches leave no mark; only paragraph 2 of 3 does.
  ASSERT_EQ(doc->marks.size(), 1u);
  EXPECT_DOUBLE_EQ(doc->marks[0], 2.0 / 3.0);
  EXPECT_EQ(doc->paragraph_segments[2][1], (Segment{"point", 2}));

  // With the TLDR left out the paragraph's match gets id 0 instead of 2, so an id means something
  // only within its own document.
  auto without = document_from_transcript(view, terms("point"), false);
  EXPECT_TRUE(without->tldr_prose_segments.empty());
  EXPECT_TRUE(without->tldr_bullet_segments.empty());
  EXPECT_EQ(without->match_owner, (std::vector<std::int64_t>{2}));
  EXPECT_EQ(without->paragraph_segments[2][1], (Segment{"point", 0}));
  EXPECT_FALSE(without->with_tldr);
}

TEST(BuildDocument, NoTermsNoMatches) {
  auto view = transcript({{0, "one"}, {0, ""}}, true, 10, "tldr");
  auto doc = document_from_transcript(view, {}, true);
  EXPECT_EQ(doc->match_count, 0u);
  EXPECT_TRUE(doc->marks.empty());
  // An empty paragraph keeps one empty segment rather than none.
  EXPECT_EQ(doc->paragraph_segments[1], (std::vector<Segment>{{"", std::nullopt}}));
  EXPECT_EQ(doc->tldr_prose_segments.size(), 1u);
}

TEST(DocumentWithQuery, SharesTheTranscriptAndLeavesTheOpenedOne) {
  auto view = transcript({{0, "New York model"}, {0, "models of new"}}, false, 0, "new things");
  auto opened = document_from_transcript(view, terms("york"), true);
  ASSERT_EQ(opened->match_count, 1u);

  auto found = document_with_query(*opened, "  new\tmod ");
  EXPECT_EQ(found->transcript.get(), opened->transcript.get());
  EXPECT_TRUE(found->with_tldr);
  // Each word is its own prefix term: "new" and "mod".
  EXPECT_EQ(found->match_owner, (std::vector<std::int64_t>{-1, 0, 0, 1, 1}));
  EXPECT_EQ(opened->match_count, 1u);
  EXPECT_EQ(opened->match_owner, (std::vector<std::int64_t>{0}));

  auto spaces = document_with_query(*opened, "   ");
  EXPECT_EQ(spaces->match_count, 0u);
  EXPECT_TRUE(spaces->marks.empty());
  EXPECT_EQ(spaces.use_count(), 1);
  // The transcript is shared, not copied. The count holds only while all three handles are alive.
  EXPECT_EQ(opened->transcript.use_count(), 3);  // opened, found, spaces
}

TEST(DocumentFromTranscript, CopiesTheView) {
  auto view = transcript({{0, "word"}}, false, 0);
  auto doc = document_from_transcript(view, terms("word"), false);
  view.paragraphs[0].text = "changed";
  EXPECT_EQ(doc->transcript->paragraphs[0].text, "word");
}

}  // namespace
}  // namespace velmora
