/*
 * Sorts library rows into topic groups and flattens them into the header and item rows of a list.
 * group_library only collects the categories; group_categories gathers the groups in order of
 * first appearance, sorts them and writes the rows. toggle_name edits the list of folded names
 * that both take.
 */
#include "library/groups.h"

#include <algorithm>
#include <numeric>

#include "text/unicode.h"

namespace velmora {
namespace {

bool same_group_name(std::string_view a, std::string_view b) {
  // Equal lengths turn the prefix test into a test of the whole name.
  return a.size() == b.size() && unicode::starts_with_ascii_ci(a, b);
}

}  // namespace

GroupedLibrary group_library(const std::vector<LibraryRow>& rows, const std::vector<std::string>& collapsed) {
  std::vector<std::string_view> categories;
  categories.reserve(rows.size());
  for (const auto& row : rows) categories.push_back(row.summary.category);
  return group_categories(categories, collapsed);
}

GroupedLibrary group_categories(const std::vector<std::string_view>& categories,
                                const std::vector<std::string>& collapsed) {
  std::vector<LibraryGroup> groups;
  // An index rather than a pointer, because push_back may move the groups.
  std::size_t last = 0;  // neighbours mostly share a group
  for (std::size_t i = 0; i < categories.size(); ++i) {
    std::string_view key = unicode::trim(categories[i]);
    if (!groups.empty() && same_group_name(groups[last].name, key)) {
      groups[last].indices.push_back(i);
      continue;
    }
    auto found =
        std::find_if(groups.begin(), groups.end(), [&](const LibraryGroup& g) { return same_group_name(g.name, key); });
    if (found != groups.end()) {
      found->indices.push_back(i);
      last = static_cast<std::size_t>(found - groups.begin());
    } else {
      groups.push_back(LibraryGroup{std::string(key), {i}, false});
      last = groups.size() - 1;
    }
  }

  std::vector<std::string> lowered;
  lowered.reserve(groups.size());
  for (const auto& g : groups) lowered.push_back(unicode::to_lower(g.name));
  // Positions are sorted instead of the groups, so that groups and lowered keep matching indices
  // during the sort.
  std::vector<std::size_t> order(groups.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    bool a_empty = groups[a].name.empty();
    bool b_empty = groups[b].name.empty();
    if (a_empty != b_empty) return b_empty;
    // A comparison must give false for equal elements, or the sort's behaviour is undefined.
    if (a_empty) return false;
    return lowered[a] < lowered[b];  // bytewise, a prefix first
  });

  GroupedLibrary out;
  out.groups.reserve(groups.size());
  for (std::size_t j = 0; j < order.size(); ++j) {
    LibraryGroup group = std::move(groups[order[j]]);
    // Case counts here, against the spelling of the group's first row: "music" does not fold
    // "Music".
    group.collapsed = std::find(collapsed.begin(), collapsed.end(), group.name) != collapsed.end();
    // The header holds the sorted position, the items their original row. "Music", "art", "music"
    // unfolded gives header 0, item 1, header 1, item 0, item 2.
    out.rows.push_back(GroupRow::header(j));
    if (!group.collapsed) {
      for (std::size_t i : group.indices) out.rows.push_back(GroupRow::item(i));
    }
    out.groups.push_back(std::move(group));
  }
  return out;
}

std::vector<std::string> toggle_name(const std::vector<std::string>& names, std::string_view name) {
  std::vector<std::string> out;
  out.reserve(names.size() + 1);
  for (const auto& n : names) {
    if (n != name) out.push_back(n);
  }
  // An unchanged size means nothing was dropped, so the name was absent and is added.
  if (out.size() == names.size()) out.emplace_back(name);
  return out;
}

}  // namespace velmora
