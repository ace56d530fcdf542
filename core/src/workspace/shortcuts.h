#pragma once

#include <array>
#include <string_view>
#include <vector>

namespace velmora::workspace {

// One row of the Keyboard Shortcuts reference: display texts only, not the
// live bindings.
struct ShortcutRow {
  std::string_view key;  // binding notation, "secondary-k"
  std::string_view text;
  std::string_view group;
};

inline constexpr std::size_t kShortcutCount = 28;
const std::array<ShortcutRow, kShortcutCount>& shortcut_table();

// The distinct group names in order of first appearance.
std::vector<std::string_view> shortcut_groups();
// The rows of one group (whole-name comparison), in table order.
std::vector<ShortcutRow> shortcut_rows(std::string_view group);

}  // namespace velmora::workspace
