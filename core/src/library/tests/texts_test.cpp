/*
 * Checks the page's texts against literal strings and offsets, so a change of wording or of
 * rounding has to be made here too. Small builders make rows, search pages and list contents, and
 * tables of cases run through one assertion that prints the case on a mismatch. The highlight
 * tests work on two scales: `title_marks` answers in byte pairs of start and end, while
 * `highlighted_title`, `highlighted_snippet` and `utf16_ranges` answer in UTF-16 start and length.
 */
#include "library/texts.h"

#include <gtest/gtest.h>

namespace velmora::library {
namespace {

SummaryView entry(std::int64_t id, std::string title = "") {
  SummaryView v;
  v.id = id;
  v.title = std::move(title);
  return v;
}

// The three numbers are independent, so a page can claim 250 matches and hold 100 hits. Ids count
// up from 1, since the texts depend on the number of hits and not on their content.
SearchPage hits_page(std::int64_t total, std::int64_t matched, std::size_t hits) {
  SearchPage p;
  p.total = total;
  p.matched = matched;
  for (std::size_t i = 0; i < hits; ++i) p.hits.push_back(HitView{entry(static_cast<std::int64_t>(i) + 1), "", 1});
  return p;
}

ListContent content(ListKind kind, std::optional<SearchPage> page = std::nullopt) {
  ListContent c;
  c.kind = kind;
  c.page = std::move(page);
  return c;
}

TEST(SummaryLine, EachModeGivesItsTexts) {
  struct Case {
    const char* name;
    ListContent view;
    SummaryInputs in;
    SummaryLine want;
  };
  // Values fill the struct in declaration order: loaded, total, query, grouped, grouping running,
  // named groups, listing failed. A field added in the middle would shift them.
  SummaryInputs loaded{true, 9, "", false, false, 0};
  SummaryInputs one{true, 1, "", false, false, 0};
  SummaryInputs cache{true, 9, "cache", false, false, 0};
  SummaryInputs grouped{true, 9, "", true, false, 3};
  SummaryInputs grouped_one{true, 9, "", true, false, 1};
  SummaryInputs grouping{true, 9, "", true, true, 3};
  SummaryInputs never_loaded{false, 0, "", false, false, 0, true};
  // Still loaded with 9 rows and 3 groups, so the failure has to win over counts that are at hand.
  SummaryInputs reload_failed{true, 9, "", true, false, 3, true};
  const Case cases[] = {
      // A failed listing says so and offers Retry, loaded before or not.
      {"listing failed", content(ListKind::Recent), never_loaded, {"Couldn't load the library", "", true}},
      {"reload failed", content(ListKind::Recent), reload_failed, {"Couldn't load the library", "", true}},
      {"idle", content(ListKind::Recent), loaded, {"9 transcripts", "Newest first", false}},
      {"idle one", content(ListKind::Recent), one, {"1 transcript", "Newest first", false}},
      {"not loaded", content(ListKind::Recent), SummaryInputs{}, {"", "", false}},
      {"nothing", content(ListKind::Results, hits_page(9, 0, 0)), cache, {"Nothing mentions “cache”", "", false}},
      {"all hits", content(ListKind::Results, hits_page(9, 3, 3)), cache, {"3 of 9 mention “cache”", "", false}},
      {"some hits",
       content(ListKind::Results, hits_page(900, 250, 100)),
       cache,
       {"250 of 900 mention “cache”", "Showing the newest 100 of 250", false}},
      // Old hits stay on screen while the new query runs.
      {"searching", content(ListKind::Pending, hits_page(9, 3, 3)), cache, {"Searching…", "", false}},
      {"failed", content(ListKind::Failed), cache, {"Search failed", "", true}},
      {"groups", content(ListKind::Recent), grouped, {"9 transcripts", "3 groups", false}},
      {"one group", content(ListKind::Recent), grouped_one, {"9 transcripts", "1 group", false}},
      {"grouping", content(ListKind::Recent), grouping, {"9 transcripts", "Grouping…", false}},
  };
  for (const Case& c : cases) EXPECT_EQ(summary_line(c.view, c.in), c.want) << c.name;
}

TEST(Notices, AFailedListingNeverShowsTheDecodersText) {
  EXPECT_EQ(listing_failed_notice(CallError::decode("invalid type: string \"oops\", expected struct LibraryPage")),
            "Couldn't load the library: the engine's answer couldn't be read.");
  EXPECT_EQ(listing_failed_notice(CallError::engine({ErrorCode::Internal, "disk full"})),
            "Couldn't load the library: disk full");
}

TEST(SummaryLine, SpinnerWhileSearchingOrGrouping) {
  SummaryInputs in{true, 9, "", true, true, 2};
  // A pending search spins with default inputs; grouping isn't consulted.
  EXPECT_TRUE(status_spinner(content(ListKind::Pending), SummaryInputs{}));
  EXPECT_TRUE(status_spinner(content(ListKind::Recent), in));
  in.grouping_running = false;
  EXPECT_FALSE(status_spinner(content(ListKind::Recent), in));
  in.grouping_running = true;
  // Grouping still runs here, but it counts in the Recent list alone.
  EXPECT_FALSE(status_spinner(content(ListKind::Failed), in));
}

TEST(GroupingConsent, NamesTheProviderOfTheGroupingModel) {
  Settings s;
  EXPECT_EQ(groups_toggle_tip(false, std::nullopt),
            "Group by topic. Titles, channels, IDs, existing topics and a TLDR or short excerpt from each "
            "transcript go to an unavailable provider.");
  // `groupingModel` is still empty, so the TLDR model decides.
  s.tldrModel = "claude:sonnet";
  EXPECT_EQ(grouping_consent(s),
            "Titles, channels, IDs, existing topics and a TLDR or short excerpt from each transcript go to "
            "Anthropic through Claude Code.");
  s.groupingModel = "ollama:llama3";
  EXPECT_NE(grouping_consent(s).find("go to Ollama on this computer."), std::string::npos);
  // `tldrModel` still names Claude: a grouping model that is set but unknown must not fall back to
  // it, or the consent would name the wrong provider.
  s.groupingModel = "nonsense:model";
  EXPECT_NE(grouping_consent(s).find("an unavailable provider"), std::string::npos);
  // A bare model name is Claude's, as the engine and Preferences read it.
  for (const char* bare : {"sonnet", "opus"}) {
    s.groupingModel = "";
    s.tldrModel = bare;
    EXPECT_NE(grouping_consent(s).find("go to Anthropic through Claude Code."), std::string::npos) << bare;
  }
  EXPECT_EQ(groups_toggle_tip(true, s), "Show the list without groups");
}

TEST(Notices, DeletedAndOpenFailures) {
  EXPECT_EQ(deleted_notice("Cache talk"), "Deleted “Cache talk”");
  EXPECT_EQ(deleted_notice(""), "Deleted “Untitled”");
  EXPECT_EQ(open_failed_notice(true, std::string("Cache talk"), "x"), "“Cache talk” was deleted");
  // An empty title means the transcript is known but unnamed; a missing one, below, gives no
  // notice.
  EXPECT_EQ(open_failed_notice(true, std::string(""), "x"), "That transcript was deleted");
  EXPECT_EQ(open_failed_notice(true, std::nullopt, "x"), std::nullopt);
  EXPECT_EQ(open_failed_notice(false, std::nullopt, "disk full"), "Couldn't open the transcript: disk full");
  EXPECT_EQ(open_failed_notice(false, std::string("t"), ""), "Couldn't open the transcript: unknown error");
}

TEST(RowChips, DurationsMatchesAndTitle) {
  struct Case {
    double seconds;
    std::optional<std::string> text;
  };
  // Seconds round to the nearest minute with halves going up, and a positive length shows at least
  // 1 min: 3690 s is 61.5 min, so 1 h 2 min; 7170 s is 119.5, so 2 h with no minutes part; 20 s is
  // 0.33 and still gives 1 min.
  const Case cases[] = {{30, "1 min"},      {3600, "1 h"}, {3690, "1 h 2 min"}, {7170, "2 h"},       {0, std::nullopt},
                        {-5, std::nullopt}, {20, "1 min"}, {3564, "59 min"},    {5430, "1 h 31 min"}};
  for (const Case& c : cases) EXPECT_EQ(duration_chip(c.seconds), c.text) << c.seconds;
  EXPECT_EQ(matches_chip(0), "0 matches");
  EXPECT_EQ(matches_chip(1), "1 match");
  EXPECT_EQ(matches_chip(2), "2 matches");
  EXPECT_EQ(row_title(entry(1)), "Untitled");
  EXPECT_EQ(group_header_name(""), "Not grouped yet");
  EXPECT_EQ(group_header_label("Work", false), "Fold “Work”");
  EXPECT_EQ(group_header_label("", true), "Open “Not grouped yet”");
}

TEST(Highlights, TitleRangesAreUtf16OnNonAsciiTitles) {
  // "Café" takes 5 bytes but 4 UTF-16 units; the emoji takes 2 units.
  SummaryView v = entry(1, "Café ☕ caché 😀 cache");
  MarkedText t = highlighted_title(v, {TermView{"cache", false}});
  EXPECT_EQ(t.text, v.title);
  // Folding makes "caché" match "cache"; the last word matches too.
  ASSERT_EQ(t.marks.size(), 2u);
  // The word starts at byte 10 but unit 7: é takes two bytes for one unit, ☕ three for one. Its
  // length is 5 units though it holds 6 bytes.
  EXPECT_EQ(t.marks[0], (Utf16Range{7, 5}));
  // The emoji before it counts 2 units for 4 bytes, so the byte start 22 becomes 16.
  EXPECT_EQ(t.marks[1], (Utf16Range{16, 5}));
}

TEST(Highlights, PrefixUnlessExactAndNoTerms) {
  SummaryView v = entry(1, "Transcript notes");
  EXPECT_EQ(highlighted_title(v, {TermView{"transcr", false}}).marks, (std::vector<Utf16Range>{{0, 7}}));
  // Folded prefixes: "resu" marks "Résu"; a two-word term marks both words.
  EXPECT_EQ(title_marks("Résumé writing", {TermView{"resu", false}}),
            (std::vector<std::pair<std::size_t, std::size_t>>{{0, 5}}));
  // The end is 13: ten letters, a space, and the two letters typed of "notes".
  EXPECT_EQ(title_marks("Transcript notes today", {TermView{"transcript no", false}}),
            (std::vector<std::pair<std::size_t, std::size_t>>{{0, 13}}));
  // The space between the two words keeps the marks apart, since ranges merge when they touch or
  // overlap.
  EXPECT_EQ(title_marks("Transcript notes", {TermView{"transcript", true}, TermView{"notes", false}}),
            (std::vector<std::pair<std::size_t, std::size_t>>{{0, 10}, {11, 16}}));
  // Overlapping matches merge.
  EXPECT_EQ(title_marks("Transcript notes", {TermView{"transcript notes", true}, TermView{"notes", false}}),
            (std::vector<std::pair<std::size_t, std::size_t>>{{0, 16}}));
  EXPECT_TRUE(highlighted_title(v, {TermView{"transcr", true}}).marks.empty());
  EXPECT_TRUE(highlighted_title(v, {}).marks.empty());
  EXPECT_EQ(highlighted_title(entry(2), {TermView{"x", false}}).text, "Untitled");
}

TEST(Highlights, SnippetPieces) {
  // The literal is cut after both \x02 because a hex escape takes in the hex digits that follow,
  // and "ca" would become part of it. The second mark is never closed and runs to the end: 7 + 5 +
  // 13 characters put "café" at 25, with 4 units.
  MarkedText s = highlighted_snippet(
      "so the \x02"
      "cache\x03 warms, then \x02"
      "café");
  EXPECT_EQ(s.text, "so the cache warms, then café");
  EXPECT_EQ(s.marks, (std::vector<Utf16Range>{{7, 5}, {25, 4}}));
  MarkedText plain = highlighted_snippet("nothing marked");
  EXPECT_EQ(plain.text, "nothing marked");
  EXPECT_TRUE(plain.marks.empty());
  EXPECT_TRUE(highlighted_snippet("").text.empty());
}

TEST(Highlights, ByteRangesWidenToWholeCharacters) {
  // A range that starts inside "é" covers it; past the end is cut.
  EXPECT_EQ(utf16_ranges("aé b", {{2, 3}}), (std::vector<Utf16Range>{{1, 1}}));
  EXPECT_EQ(utf16_ranges("ab", {{1, 10}}), (std::vector<Utf16Range>{{1, 1}}));
  // The first range is empty as given; the second becomes {5, 2} once its end is cut to the text's
  // 2 bytes.
  EXPECT_TRUE(utf16_ranges("ab", {{2, 2}, {5, 9}}).empty());
}

}  // namespace
}  // namespace velmora::library
