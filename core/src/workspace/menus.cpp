/*
 * Holds the two menu tables and maps toggle actions to their preference values. Both tables are
 * built on the first call and returned by reference for the rest of the program, so callers may
 * keep references to them. Menu items carry an ActionId only; menu_item_checked takes that id
 * together with the current Prefs, which keeps changing state out of the constant tables.
 */
#include "workspace/menus.h"

namespace velmora::workspace {

const std::vector<Menu>& menu_bar() {
  using A = ActionId;
  // An empty label with no action forms a separator, since MenuItem derives separator() from the
  // missing action. An entry added without an action would therefore become a separator whatever
  // its label says.
  static const std::vector<Menu> menus{
      {"Velmora",
       {{"About Velmora", A::ShowAbout},
        {"", std::nullopt},
        {"Preferences…", A::OpenPreferences},
        {"", std::nullopt},
        {"Quit Velmora", A::Quit}}},
      {"File",
       {{"Add Files…", A::ChooseFiles},
        {"Add Links from Clipboard", A::PasteLinks},
        {"", std::nullopt},
        {"Export as Markdown…", A::ExportMarkdown},
        {"Export as Plain Text…", A::ExportText}}},
      {"Edit",
       {{"Undo Delete", A::UndoDelete},
        {"", std::nullopt},
        {"Copy", A::InputCopy},
        {"Select Transcript Text", A::SelectTranscript},
        {"Copy Transcript", A::CopyTranscript},
        {"Copy TLDR", A::CopyTldr},
        {"Find in Transcript", A::FindInTranscript}}},
      {"View",
       {{"Transcribe", A::ShowTranscribe},
        {"Library", A::ShowLibrary},
        {"", std::nullopt},
        {"Command Palette", A::OpenPalette},
        {"Show or Hide the List", A::ToggleSidebar},
        {"Timestamps", A::ToggleTimestamps},
        {"Minimap", A::ToggleMinimap},
        {"Larger Text", A::ReaderLarger},
        {"Smaller Text", A::ReaderSmaller},
        {"Switch Light and Dark", A::ToggleDarkMode}}},
      {"Help", {{"Keyboard Shortcuts", A::ShowShortcuts}, {"Check for Updates…", A::CheckForUpdates}}},
  };
  return menus;
}

std::optional<bool> menu_item_checked(ActionId action, const Prefs& prefs) {
  switch (action) {
    case ActionId::ToggleTimestamps: return prefs.timestamps;
    case ActionId::ToggleMinimap: return prefs.minimap;
    case ActionId::ToggleSidebar: return prefs.list_open;
    // None differs from false: false is a toggle that is off, none means there is no state to
    // show. ToggleDarkMode ends up here.
    default: return std::nullopt;
  }
}

const std::vector<AppMenuItem>& app_menu() {
  using A = ActionId;
  // Here the separator is an explicit flag, because "Theme" has no action either and must not be
  // taken for one.
  static const std::vector<AppMenuItem> items{
      {"Add Files…", "plus", A::ChooseFiles},
      {"Command Palette", "command", A::OpenPalette},
      {"", "", std::nullopt, true},
      {"Preferences", "settings", A::OpenPreferences},
      {"Keyboard Shortcuts", "keyboard", A::ShowShortcuts},
      {"Theme", "palette", std::nullopt, false, true},
      {"Switch Light and Dark", "moon", A::ToggleDarkMode},
      {"Check for Updates", "download", A::CheckForUpdates},
      {"About Velmora", "info", A::ShowAbout},
      {"", "", std::nullopt, true},
      {"Quit", "", A::Quit},
  };
  return items;
}

}  // namespace velmora::workspace
