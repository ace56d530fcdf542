#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::workspace {

// The application's data-less commands, in their declared order. InputCopy
// is the text input's own copy command: bindable, but not one of ours.
enum class ActionId {
  ShowAbout,
  FindNext,
  FindPrevious,
  CloseFind,
  ToggleTimestamps,
  Quit,
  UndoDelete,
  ToggleSidebar,
  FindInTranscript,
  ToggleMinimap,
  ExportMarkdown,
  ExportText,
  OpenSource,
  DeleteTranscript,
  SelectTranscript,
  ClearSelection,
  CopyTranscript,
  CopyTldr,
  GenerateTldr,
  CheckTools,
  ToggleDarkMode,
  ReaderLarger,
  OpenPalette,
  SelectNext,
  SelectPrevious,
  FocusReader,
  ClearFinished,
  ReaderSmaller,
  CheckForUpdates,
  RestartToUpdate,
  ToggleGroups,
  RegroupLibrary,
  FocusSearch,
  PasteLinks,
  OpenPreferences,
  ShowShortcuts,
  ShowTranscribe,
  ShowLibrary,
  ChooseFiles,
  FocusLink,
  InputCopy,
};

inline constexpr std::size_t kActionCount = 40;  // the velmora:: actions

struct ActionInfo {
  ActionId id;
  std::string_view name;  // full name, "velmora::Quit"
  std::string_view doc;   // empty when the action has none
};

// The registry of the velmora:: actions, in declared order.
const std::array<ActionInfo, kActionCount>& action_registry();

// Full name of any action, InputCopy included ("input::Copy").
std::string_view action_name(ActionId id);
// The action of a full name ("velmora::Quit", "input::Copy"); none if unknown.
std::optional<ActionId> action_from_name(std::string_view name);

}  // namespace velmora::workspace
