// The library list under one header per topic group, with folded groups
// shown as their header only, and the list of folded group names.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "library/library_row.h"

namespace velmora {

struct LibraryGroup {
  std::string name;                  // the category, trimmed; empty for rows without one
  std::vector<std::size_t> indices;  // rows of the group, in row order
  bool collapsed = false;

  bool operator==(const LibraryGroup&) const = default;
};

// A header (index into the sorted groups) or an item (index into the rows).
struct GroupRow {
  enum class Kind { Header, Item };
  Kind kind = Kind::Header;
  std::size_t index = 0;

  static GroupRow header(std::size_t group) { return {Kind::Header, group}; }
  static GroupRow item(std::size_t row) { return {Kind::Item, row}; }
  bool operator==(const GroupRow&) const = default;
};

struct GroupedLibrary {
  std::vector<LibraryGroup> groups;
  std::vector<GroupRow> rows;
};

// Groups rows by category (ASCII case ignored, first spelling kept), sorts
// named groups by their lower-case names with the unnamed group last, and
// flattens them; a group whose exact name is among `collapsed` shows no items.
GroupedLibrary group_library(const std::vector<LibraryRow>& rows, const std::vector<std::string>& collapsed);
// The same over the rows' categories alone, in row order.
GroupedLibrary group_categories(const std::vector<std::string_view>& categories,
                                const std::vector<std::string>& collapsed);

// The names without `name`, or with it appended when it was not there.
std::vector<std::string> toggle_name(const std::vector<std::string>& names, std::string_view name);

}  // namespace velmora
