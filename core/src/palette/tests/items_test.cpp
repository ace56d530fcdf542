/*
 * Checks the groups palette_items builds: their order, their titles and the Choice behind an item.
 * Most tests make an index with entries, run a query through items_for, which adds fixed theme
 * names, and pick a group by its title with find_group. Exact positions matter in many checks,
 * because command rows and palette_choice_at work by index. The inputs are plain values, so no
 * client or window is needed.
 */
#include "palette/items.h"

#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace velmora::palette {
namespace {

using ::testing::ElementsAre;

// Ids count from 1 and match the number in the title: entries(12) runs from "Talk 1" with id 1 to
// "Talk 12" with id 12.
std::vector<IndexEntry> entries(int n, const std::string& title = "Talk", const std::string& channel = "Ops") {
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

std::vector<std::string> group_titles(const std::vector<Group>& groups) {
  std::vector<std::string> out;
  for (const auto& g : groups) out.push_back(g.title);
  return out;
}

// The result points into groups, null when no title fits. On a temporary from items_for it is good
// only until the end of that full expression.
const Group* find_group(const std::vector<Group>& groups, std::string_view title) {
  for (const auto& g : groups)
    if (g.title == title) return &g;
  return nullptr;
}

std::vector<std::string> titles(const Group& g) {
  std::vector<std::string> out;
  for (const auto& i : g.items) out.push_back(i.title);
  return out;
}

bool has_title(const Group& g, std::string_view title) {
  return std::any_of(g.items.begin(), g.items.end(), [&](const Item& i) { return i.title == title; });
}

// "Darkroom" is the one name with a word beginning in "dar", which the Appearance test relies on.
std::vector<std::string> kThemes{"Velmora", "Darkroom", "Paper"};

// The groups own their text, so they stay usable after the state built here is gone. The default
// null index stands for a palette that has no transcript index yet.
std::vector<Group> items_for(std::string_view query, const std::vector<IndexEntry>* index = nullptr,
                             bool open = false) {
  PaletteState s;
  s.query = query;
  s.index = index;
  s.transcript_open = open;
  s.themes = kThemes;
  return palette_items(s);
}

TEST(CommandTable, ThirtyOneRowsInFixedOrder) {
  const auto& t = command_table();
  // An ASSERT, so that a table of another size ends the test before the fixed positions below are
  // read.
  ASSERT_EQ(t.size(), 31u);
  EXPECT_EQ(t[0].title, "Go to Transcribe");
  EXPECT_EQ(t[6].title, "Find in Transcript");
  EXPECT_EQ(t[15].title, "Delete Transcript");
  EXPECT_EQ(t[30].title, "Quit");
  EXPECT_EQ(t[30].action, ActionId::Quit);
  EXPECT_EQ(t[7].keys, "secondary-shift-c");
  // Exactly rows 6 to 15 belong to the reader.
  for (std::size_t i = 0; i < t.size(); ++i) {
    const bool reader = i >= 6 && i <= 15;
    EXPECT_EQ(t[i].needs_transcript, reader) << i;
    EXPECT_EQ(t[i].focus_reader, reader) << i;
  }
  // 30 is the last row and 31 the first index past the end.
  EXPECT_EQ(command_at(30), &t[30]);
  EXPECT_EQ(command_at(31), nullptr);
}

TEST(PaletteItems, EmptyAndBlankQueriesShowRecentTranscriptsAndActions) {
  auto index = entries(12);
  // The last query ends in U+3000, the ideographic space, so trimming has to cover more than ASCII
  // blanks.
  for (std::string_view q : {"", "   ", "\t \u3000"}) {
    auto groups = items_for(q, &index);
    EXPECT_THAT(group_titles(groups), ElementsAre("Recent transcripts", "Actions")) << q;
    // Twelve entries are in the index, but only the first eight are listed.
    ASSERT_EQ(groups[0].items.size(), 8u);
    EXPECT_EQ(groups[0].items[0].title, "Talk 1");
    EXPECT_EQ(groups[0].items[0].subtitle, "Ops");
    EXPECT_TRUE(groups[0].items[0].transcript);
    EXPECT_EQ(groups[0].items[7].choice, Choice(OpenTranscript{8}));
    EXPECT_FALSE(has_title(groups[0], "Search every word for \u201c\u201d"));
    // Without a transcript open the reader's ten rows are left out.
    EXPECT_EQ(groups[1].items.size(), 21u);
  }
}

TEST(PaletteItems, NoIndexLeavesTheTranscriptsGroupOut) {
  // With neither an index nor a query the group gets no item at all, and empty groups are dropped.
  EXPECT_THAT(group_titles(items_for("")), ElementsAre("Actions"));
}

TEST(PaletteItems, UntitledTranscriptsAndTrimmedSearchText) {
  std::vector<IndexEntry> index(1);
  index[0].id = 4;
  // The entry has no title, so "cache" can match only through the channel, and the row must still
  // show a name.
  index[0].channel = "cache talks";
  auto groups = items_for("  cache  ", &index);
  const Group* t = find_group(groups, "Transcripts");
  ASSERT_NE(t, nullptr);
  EXPECT_THAT(titles(*t), ElementsAre("Untitled",
                                      "Search every word for \u201c"
                                      "cache\u201d"));
  EXPECT_EQ(t->items[1].keys, "/");
  EXPECT_EQ(t->items[1].icon, "text-search");
  EXPECT_EQ(t->items[1].choice, Choice(SearchLibrary{"cache"}));
}

TEST(PaletteItems, NineMatchesShowTheFirstEightInStoredOrder) {
  // "postg" begins the first word of all nine titles, so only the limit of eight keeps the ninth
  // out.
  auto index = entries(9, "Postgres tuning");
  auto groups = items_for("postg", &index);
  const Group* t = find_group(groups, "Transcripts");
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->items.size(), 9u);  // eight transcripts and the search item
  for (int i = 0; i < 8; ++i) EXPECT_EQ(t->items[i].choice, Choice(OpenTranscript{i + 1}));
  EXPECT_EQ(t->items[8].choice, Choice(SearchLibrary{"postg"}));
}

TEST(PaletteItems, TranscriptTitlesCarryTheMatchedStretches) {
  std::vector<IndexEntry> index(2);
  index[0].id = 1;
  index[0].title = "Caching at scale: the cache stampede";
  index[1].id = 2;
  index[1].title = "Postgres";
  index[1].channel = "Cache Conf";
  auto groups = items_for("cach sta", &index);
  const Group* t = find_group(groups, "Transcripts");
  ASSERT_NE(t, nullptr);
  // Ranges are byte offsets with the end excluded: "cach" marks "Caching" at 0 to 7 and "cache" at
  // 22 to 27, and "sta" marks "stampede" at 28 to 36. "scale" stays unmarked, since neither word
  // begins it.
  EXPECT_EQ(t->items[0].highlights, (std::vector<MatchRange>{{0, 7}, {22, 27}, {28, 36}}));  // whole words
  // A match in the channel only marks nothing in the title.
  EXPECT_EQ(find_group(items_for("cache", &index), "Transcripts")->items[1].highlights, std::vector<MatchRange>{});
  // Without a query nothing is marked.
  EXPECT_TRUE(find_group(items_for("", &index), "Recent transcripts")->items[0].highlights.empty());
}

TEST(PaletteItems, TranscriptsMatchOnTitleAndChannel) {
  auto index = entries(3, "Cooking", "Kitchen");
  // Only the second entry differs in its channel, so "cook" from the title and "gar" from the
  // channel must be met together to single it out.
  index[1].channel = "Garage";
  auto groups = items_for("cook gar", &index);
  const Group* t = find_group(groups, "Transcripts");
  ASSERT_NE(t, nullptr);
  EXPECT_THAT(titles(*t), ElementsAre("Cooking 2",
                                      "Search every word for \u201c"
                                      "cook gar\u201d"));
}

TEST(PaletteItems, LinksOfferAddAndNoSearchItem) {
  struct Case {
    std::string query;
    std::string add;
    std::vector<std::string> inputs;
  };
  for (const Case& c :
       {Case{"https://example.com/watch?v=1", "Add 1 link to the queue", {"https://example.com/watch?v=1"}},
        Case{"example.com/a  https://b.org/x\nhttp://c.net",
             "Add 3 links to the queue",
             {"https://example.com/a", "https://b.org/x", "http://c.net"}}}) {
    auto index = entries(2);
    auto groups = items_for(c.query, &index);
    ASSERT_FALSE(groups.empty());
    EXPECT_EQ(groups[0].title, "Add");
    ASSERT_EQ(groups[0].items.size(), 1u);
    EXPECT_EQ(groups[0].items[0].title, c.add);
    EXPECT_EQ(groups[0].items[0].icon, "link");
    EXPECT_EQ(groups[0].items[0].choice, Choice(AddLinks{c.inputs}));
    // A search from the end that may start no later than 0 can match only at the start, so rfind
    // serves as a prefix test here.
    for (const auto& g : groups)
      for (const auto& i : g.items) EXPECT_EQ(i.title.rfind("Search every word", 0), std::string::npos);
  }
}

TEST(PaletteItems, ALinkWithoutADotIsAWord) {
  // In the third query "example.com" alone would pass as a link, but one piece that is no link
  // makes the whole query words.
  for (std::string_view q : {"https://localhost", "dar", "example.com localhost"}) {
    auto groups = items_for(q);
    EXPECT_EQ(find_group(groups, "Add"), nullptr) << q;
    const Group* t = find_group(groups, "Transcripts");
    ASSERT_NE(t, nullptr) << q;
    // The search item is the last of its group, and without an index the only one.
    EXPECT_EQ(t->items.back().choice, Choice(SearchLibrary{std::string(q)}));
  }
}

TEST(PaletteItems, DarOffersDarkAndMatchingThemes) {
  auto groups = items_for("dar");
  const Group* a = find_group(groups, "Appearance");
  ASSERT_NE(a, nullptr);
  EXPECT_THAT(titles(*a), ElementsAre("Appearance: Dark", "Theme: Darkroom"));
  EXPECT_EQ(a->items[0].choice, Choice(SetAppearance{2}));
  EXPECT_EQ(a->items[0].icon, "sun-moon");
  EXPECT_EQ(a->items[1].choice, Choice(SetTheme{"Darkroom"}));
  EXPECT_EQ(a->items[1].icon, "palette");
  const Group* actions = find_group(groups, "Actions");
  ASSERT_NE(actions, nullptr);
  EXPECT_THAT(titles(*actions), ElementsAre("Switch Light and Dark"));
  // The choice holds the row's place in the full table, 24 counted from 0, although it is the
  // first row shown.
  EXPECT_EQ(actions->items[0].choice, Choice(RunCommand{24}));
  EXPECT_EQ(actions->items[0].keys, "secondary-shift-d");
}

TEST(PaletteItems, EveryWordMustBeginAWord) {
  auto groups = items_for("switch dar");
  const Group* actions = find_group(groups, "Actions");
  ASSERT_NE(actions, nullptr);
  EXPECT_THAT(titles(*actions), ElementsAre("Switch Light and Dark"));
  // "Appearance: Dark" meets "dar" but not "switch", so nothing is left in the group and it is
  // dropped.
  EXPECT_EQ(find_group(groups, "Appearance"), nullptr);
  // A word in the middle of a word does not match.
  EXPECT_FALSE(words_match("Switch Light and Dark", "witch"));
  // Neither case nor word order counts: "LIGHT" finds the second word and "sw" the first.
  EXPECT_TRUE(words_match("Switch Light and Dark", "LIGHT sw"));
  EXPECT_FALSE(words_match("Switch Light and Dark", "  "));
  EXPECT_THAT(titles(*find_group(items_for("appearance"), "Appearance")),
              ElementsAre("Appearance: System", "Appearance: Light", "Appearance: Dark"));
  EXPECT_THAT(titles(*find_group(items_for("theme"), "Appearance")),
              ElementsAre("Theme: Velmora", "Theme: Darkroom", "Theme: Paper"));
}

TEST(PaletteItems, ReaderRowsOnlyWhileATranscriptIsOpen) {
  for (bool open : {false, true}) {
    // Each query matches some reader row, so with a transcript open the flag must come out true
    // for all three.
    for (std::string_view q : {"", "transcript", "copy"}) {
      auto groups = items_for(q, nullptr, open);
      const Group* actions = find_group(groups, "Actions");
      // Stays false when the group is missing, as it is for "copy" with no transcript open.
      bool any_reader = false;
      if (actions)
        for (const auto& i : actions->items)
          any_reader |= command_table()[std::get<RunCommand>(i.choice).index].needs_transcript;
      EXPECT_EQ(any_reader, open) << q;
    }
  }
  // "copy" matches only reader rows: without a transcript the group goes.
  EXPECT_EQ(find_group(items_for("copy"), "Actions"), nullptr);
  EXPECT_THAT(titles(*find_group(items_for("copy", nullptr, true), "Actions")),
              ElementsAre("Copy Transcript", "Copy TLDR"));
  // The 21 rows that are there without a transcript and the ten reader rows make 31.
  EXPECT_EQ(find_group(items_for("", nullptr, true), "Actions")->items.size(), 31u);
}

TEST(PaletteChoiceAt, CopiesInRangeNothingOutside) {
  auto index = entries(2);
  auto groups = items_for("", &index);
  // Group 0 holds the two transcripts and group 1 the actions, so (0, 2) lies one past the items
  // and (2, 0) one past the groups.
  EXPECT_EQ(palette_choice_at(groups, 0, 1), Choice(OpenTranscript{2}));
  EXPECT_EQ(palette_choice_at(groups, 1, 0), Choice(RunCommand{0}));
  EXPECT_EQ(palette_choice_at(groups, 0, 2), std::nullopt);
  EXPECT_EQ(palette_choice_at(groups, 2, 0), std::nullopt);
  EXPECT_EQ(appearance_value(0), "system");
  EXPECT_EQ(appearance_value(1), "light");
  EXPECT_EQ(appearance_value(2), "dark");
}

}  // namespace
}  // namespace velmora::palette
