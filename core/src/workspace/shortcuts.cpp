/*
 * Serves the shortcut reference from one constant table, from which the group list and the rows of
 * a group are filtered on each call. Since the table is separate from the keymap, a changed
 * binding has to be changed here as well to be displayed.
 */
#include "workspace/shortcuts.h"

#include <algorithm>

namespace velmora::workspace {

const std::array<ShortcutRow, kShortcutCount>& shortcut_table() {
  // The size is fixed by kShortcutCount: an extra row fails to compile, while a missing one leaves
  // an empty row at the end, which would add an empty group name. Keys may repeat, as "enter" does
  // in Library and Reader.
  static constexpr std::array<ShortcutRow, kShortcutCount> table{{
      {"secondary-k", "Command palette", "General"},
      {"secondary-1", "Transcribe", "General"},
      {"secondary-2", "Library", "General"},
      {"secondary-,", "Preferences", "General"},
      {"secondary-/", "Keyboard shortcuts", "General"},
      {"secondary-shift-d", "Switch light and dark", "General"},
      {"secondary-q", "Quit", "General"},
      {"secondary-o", "Choose files to transcribe", "Adding"},
      {"secondary-l", "Paste a link", "Adding"},
      {"secondary-v", "Add the links on the clipboard", "Adding"},
      {"secondary-f", "Find in transcript", "Library"},
      {"/", "Search the library", "Library"},
      {"up", "Previous transcript", "Library"},
      {"down", "Next transcript", "Library"},
      {"enter", "Read the selected transcript", "Library"},
      {"secondary-b", "Show or hide the list", "Library"},
      {"delete", "Delete the selected transcript", "Library"},
      {"secondary-z", "Undo delete", "Library"},
      {"t", "Timestamps on or off", "Reader"},
      {"m", "Minimap on or off", "Reader"},
      {"enter", "Next match", "Reader"},
      {"shift-enter", "Previous match", "Reader"},
      {"secondary-a", "Select all transcript text", "Reader"},
      {"secondary-c", "Copy selected text", "Reader"},
      {"secondary-shift-c", "Copy the transcript", "Reader"},
      {"secondary-e", "Export as Markdown", "Reader"},
      {"secondary-=", "Larger text", "Reader"},
      {"secondary--", "Smaller text", "Reader"},
  }};
  return table;
}

std::vector<std::string_view> shortcut_groups() {
  std::vector<std::string_view> groups;
  // A linear search keeps the table's order, giving General, Adding, Library, Reader; a sorted set
  // would lose it.
  for (const ShortcutRow& row : shortcut_table())
    if (std::find(groups.begin(), groups.end(), row.group) == groups.end()) groups.push_back(row.group);
  return groups;
}

std::vector<ShortcutRow> shortcut_rows(std::string_view group) {
  std::vector<ShortcutRow> rows;
  // An unknown group gives an empty vector. The copied rows hold views of string literals, so they
  // stay valid.
  for (const ShortcutRow& row : shortcut_table())
    if (row.group == group) rows.push_back(row);
  return rows;
}

}  // namespace velmora::workspace
