// The popup menus as tables: what each menu lists for the state it is
// opened with. The app turns a table into a QMenu; an entry either
// dispatches an action or runs a handler of the view that opened the menu.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/records.h"
#include "workspace/actions.h"

namespace velmora::menus {

using workspace::ActionId;

// The handlers a view supplies for entries without an action.
enum class Handler {
  None,
  OpenFile,       // value: the transcript file's path
  ShowFile,       // value: the same path
  CopySelection,  // value: the selected text
  SelectAll,
  ContextMode,   // mode: 0 automatic, 1 provider settings, 2 custom; value: the custom value
  SummaryModel,  // value: the model spec
  SpeechModel,   // value: the model name
};

struct Entry {
  bool separator = false;
  std::string label;
  std::string icon;  // empty for none
  std::optional<ActionId> action;
  Handler handler = Handler::None;
  std::string value;
  int mode = 0;
  bool checkable = false;
  bool checked = false;
  bool enabled = true;
};
using Table = std::vector<Entry>;

// Adds a separator after the last entry, never first and never twice.
void add_separator(Table& table);

// The reader's export button.
Table export_menu();

struct ReaderFacts {
  bool has_tldr = false;
  std::optional<std::string> file;  // the transcript file, when it has one
  bool minimap = false;
};
// The reader's "more" menu.
Table reader_menu(const ReaderFacts& facts);

// Right click in the reader's text; `selection` is the selected text, none
// or empty when nothing is selected. "Copy TLDR" is there but disabled
// while the transcript has no stored TLDR.
Table text_context_menu(const std::optional<std::string>& selection, bool has_tldr = false);

// The Preferences page's context length menu: mode 0 automatic, 1 the
// provider's settings, 2 custom with `custom` as its value.
Table context_length_menu(int mode, std::string_view custom);

struct ModelChoiceItem {
  std::string label;
  std::string spec;
};
// "Local · " for LM Studio, Ollama and llama.cpp specs, nothing for an
// empty spec or OpenCode, "Cloud · " for every other spec.
std::string summary_model_label(std::string_view label, std::string_view spec);
inline constexpr int kSummaryMenuMaxHeight = 320;
Table summary_model_menu(const std::vector<ModelChoiceItem>& choices, std::string_view current);

// "{name}  ·  {size} · Speed {}% · Accuracy {}%".
std::string speech_model_label(const ModelInfo& model);
Table speech_model_menu(const std::vector<ModelInfo>& models, std::string_view current);

// Open File and Show File reach only a transcript file: the path with its
// links resolved must be an existing regular file named .md or .txt (any
// case) that is not executable. The resolved path, or none.
std::optional<std::string> openable_transcript_file(std::string_view path);

}  // namespace velmora::menus
