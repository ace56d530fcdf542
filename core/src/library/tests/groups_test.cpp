/*
 * Tests how group_library gathers rows into category groups and lays them out as header and item
 * rows, and how toggle_name edits a name list. Rows are built from bare category strings, so an
 * expected index is a string's position in the list.
 */
#include "library/groups.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

std::vector<LibraryRow> rows_with(std::vector<std::string> categories) {
  std::vector<LibraryRow> rows;
  for (std::size_t i = 0; i < categories.size(); ++i) {
    LibraryRow row;
    row.summary.id = static_cast<std::int64_t>(i + 1);
    row.summary.category = categories[i];
    rows.push_back(row);
  }
  return rows;
}

std::vector<std::string> names(const GroupedLibrary& g) {
  std::vector<std::string> out;
  for (const auto& group : g.groups) out.push_back(group.name);
  return out;
}

// "News", "news " and "NEWS" count as one name, shown in the spelling met first. The blank "  "
// joins "" in the nameless group, which comes last although its row 0 is the first row.
TEST(GroupLibrary, CaseVariantsMergeADiacriticStaysApartEmptyLast) {
  auto rows = rows_with({"", "News", "news ", "Nëws", "NEWS", "  "});
  GroupedLibrary g = group_library(rows, {});
  EXPECT_EQ(names(g), (std::vector<std::string>{"News", "Nëws", ""}));
  EXPECT_EQ(g.groups[0].indices, (std::vector<std::size_t>{1, 2, 4}));
  EXPECT_EQ(g.groups[1].indices, (std::vector<std::size_t>{3}));
  EXPECT_EQ(g.groups[2].indices, (std::vector<std::size_t>{0, 5}));
  using R = GroupRow;
  EXPECT_EQ(g.rows, (std::vector<GroupRow>{R::header(0), R::item(1), R::item(2), R::item(4), R::header(1), R::item(3),
                                           R::header(2), R::item(0), R::item(5)}));
}

// Names compare by their lower-case bytes, so "Émile" follows "Zoo": its first byte, 0xC3, is
// above every ASCII letter.
TEST(GroupLibrary, SortOrder) {
  struct Case {
    std::vector<std::string> categories;
    std::vector<std::string> sorted;
  } cases[] = {
      {{"beta", "", "Alpha"}, {"Alpha", "beta", ""}},
      {{"News of the day", "News"}, {"News", "News of the day"}},  // a prefix first
      {{"Émile", "Zoo", "apple"}, {"apple", "Zoo", "Émile"}},      // lower-case bytes
      {{"b", "B\xC3\xA9", "a"}, {"a", "b", "Bé"}},
  };
  for (const auto& c : cases) EXPECT_EQ(names(group_library(rows_with(c.categories), {})), c.sorted);
}

// Folding is stricter than grouping: "news" leaves "News" open, while "Tech" keeps its header but
// loses its item row.
TEST(GroupLibrary, CollapsedNamesMatchExactly) {
  auto rows = rows_with({"News", "Tech", "News"});
  GroupedLibrary g = group_library(rows, {"news", "Tech"});
  ASSERT_EQ(names(g), (std::vector<std::string>{"News", "Tech"}));
  EXPECT_FALSE(g.groups[0].collapsed);
  EXPECT_TRUE(g.groups[1].collapsed);
  using R = GroupRow;
  EXPECT_EQ(g.rows, (std::vector<GroupRow>{R::header(0), R::item(0), R::item(2), R::header(1)}));
  EXPECT_EQ(g.groups[1].indices, (std::vector<std::size_t>{1}));  // still known, only hidden
}

TEST(GroupLibrary, NoRows) {
  GroupedLibrary g = group_library({}, {"x"});
  EXPECT_TRUE(g.groups.empty());
  EXPECT_TRUE(g.rows.empty());
}

TEST(ToggleName, RemovesEveryCopyOrAppends) {
  EXPECT_EQ(toggle_name({"a", "b", "a"}, "a"), (std::vector<std::string>{"b"}));
  EXPECT_EQ(toggle_name({"b"}, "a"), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(toggle_name({"A"}, "a"), (std::vector<std::string>{"A", "a"}));
  // The empty name is toggled like any other.
  EXPECT_EQ(toggle_name({}, ""), (std::vector<std::string>{""}));
}

}  // namespace
}  // namespace velmora
