/*
 * Maps each command to its full name and back, with one static table serving both directions.
 * action_name uses the id as an index into the table, while action_from_name searches it by name.
 * InputCopy has no row, so both handle it before they turn to the table.
 */
#include "workspace/actions.h"

namespace velmora::workspace {

// Row i must hold the ActionId whose value is i, because action_name indexes by that number and
// never looks at the id field. A new command needs an enumerator before InputCopy, a row at the
// same place and a higher kActionCount. Too many rows won't compile, but a forgotten one does: the
// last element is then zeroed, with ShowAbout's id and an empty name.
const std::array<ActionInfo, kActionCount>& action_registry() {
  static const std::array<ActionInfo, kActionCount> table{{
      {ActionId::ShowAbout, "velmora::ShowAbout", ""},
      {ActionId::FindNext, "velmora::FindNext", ""},
      {ActionId::FindPrevious, "velmora::FindPrevious", ""},
      {ActionId::CloseFind, "velmora::CloseFind", ""},
      {ActionId::ToggleTimestamps, "velmora::ToggleTimestamps", ""},
      {ActionId::Quit, "velmora::Quit", ""},
      {ActionId::UndoDelete, "velmora::UndoDelete", "Undoes the newest delete."},
      {ActionId::ToggleSidebar, "velmora::ToggleSidebar", "Shows or hides the library list."},
      {ActionId::FindInTranscript, "velmora::FindInTranscript", "Opens find in the transcript."},
      {ActionId::ToggleMinimap, "velmora::ToggleMinimap", "Shows or hides the reader's minimap."},
      {ActionId::ExportMarkdown, "velmora::ExportMarkdown", ""},
      {ActionId::ExportText, "velmora::ExportText", ""},
      {ActionId::OpenSource, "velmora::OpenSource", ""},
      {ActionId::DeleteTranscript, "velmora::DeleteTranscript", ""},
      {ActionId::SelectTranscript, "velmora::SelectTranscript", ""},
      {ActionId::ClearSelection, "velmora::ClearSelection", ""},
      {ActionId::CopyTranscript, "velmora::CopyTranscript", ""},
      {ActionId::CopyTldr, "velmora::CopyTldr", ""},
      {ActionId::GenerateTldr, "velmora::GenerateTldr", ""},
      {ActionId::CheckTools, "velmora::CheckTools", ""},
      {ActionId::ToggleDarkMode, "velmora::ToggleDarkMode", ""},
      {ActionId::ReaderLarger, "velmora::ReaderLarger", "Text size in the reader."},
      {ActionId::OpenPalette, "velmora::OpenPalette", "Opens the command palette."},
      {ActionId::SelectNext, "velmora::SelectNext", ""},
      {ActionId::SelectPrevious, "velmora::SelectPrevious", ""},
      {ActionId::FocusReader, "velmora::FocusReader", "Moves focus from the list to the reader."},
      {ActionId::ClearFinished, "velmora::ClearFinished", ""},
      {ActionId::ReaderSmaller, "velmora::ReaderSmaller", ""},
      {ActionId::CheckForUpdates, "velmora::CheckForUpdates", "Looks for a new version now."},
      {ActionId::RestartToUpdate, "velmora::RestartToUpdate",
       "Quits and installs the downloaded version, then starts again."},
      {ActionId::ToggleGroups, "velmora::ToggleGroups", "Turns the Library's groups by topic on or off."},
      // Grouping may use any provider, so the doc names none.
      {ActionId::RegroupLibrary, "velmora::RegroupLibrary", "Sorts every transcript into groups afresh."},
      {ActionId::FocusSearch, "velmora::FocusSearch", "Focuses the Library's search field."},
      {ActionId::PasteLinks, "velmora::PasteLinks", "Adds the links (or files) on the clipboard."},
      {ActionId::OpenPreferences, "velmora::OpenPreferences", ""},
      {ActionId::ShowShortcuts, "velmora::ShowShortcuts", ""},
      {ActionId::ShowTranscribe, "velmora::ShowTranscribe", ""},
      {ActionId::ShowLibrary, "velmora::ShowLibrary", ""},
      {ActionId::ChooseFiles, "velmora::ChooseFiles", "Opens the file chooser to add files."},
      {ActionId::FocusLink, "velmora::FocusLink", "Focuses the link entry on the Transcribe page."},
  }};
  return table;
}

std::string_view action_name(ActionId id) {
  // InputCopy's value is 40, one past the last index of the table, so it must be caught here. Quit
  // has the value 5 and reads row 5.
  if (id == ActionId::InputCopy) return "input::Copy";
  return action_registry()[static_cast<std::size_t>(id)].name;
}

// The whole name must match, case included: "velmora::Quit" is found, "Quit" is not. The first
// match wins, so names must be unique.
std::optional<ActionId> action_from_name(std::string_view name) {
  if (name == "input::Copy") return ActionId::InputCopy;
  for (const ActionInfo& info : action_registry())
    if (info.name == name) return info.id;
  return std::nullopt;
}

}  // namespace velmora::workspace
