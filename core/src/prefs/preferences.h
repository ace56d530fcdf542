// What the Preferences window decides without a window: its framing, its
// six pages with their groups, items and search words, the texts of the
// model rows, the two small input dialogs and the one-field patches that
// every control sends.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/records.h"
#include "protocol/result.h"

namespace velmora {

// ---- framing ----

struct PreferencesFrame {
  int dialog_width = 0;     // W − 32, at most 860
  int body_height = 0;      // H − 200, within 320..560
  int page_list_width = 0;  // 190 from a 700 px dialog, else 150
  friend bool operator==(const PreferencesFrame&, const PreferencesFrame&) = default;
};
PreferencesFrame preferences_frame(int window_width, int window_height);

// ---- pages ----

enum class PreferencesPage { General = 0, Files, Ai, Appearance, Tools, Models };
inline constexpr int kPreferencesPageCount = 6;

struct PageInfo {
  const char* title;
  const char* icon;  // icon name
  const char* description;
};
const PageInfo& page_info(int index);
// The exact page title to its index; any other text gives General (0).
int page_index_by_title(std::string_view title);

// One item of a page, as the search sees it.
struct ItemInfo {
  std::string id;  // the item's own name in the page (its widget's objectName)
  std::string title;
  std::string description;
  std::vector<std::string> keywords;
};
struct GroupInfo {
  std::string title;
  std::vector<ItemInfo> items;
};
// The groups and items of a page with their fixed texts. `tldr_description`
// fills the General page's "TLDR" item.
std::vector<GroupInfo> page_groups(int index, const std::string& tldr_description = {});

// The search of the settings page: an empty query matches everything;
// otherwise the query, trimmed, is found case-insensitively in the item's
// title, description or one of its keywords.
bool item_matches(const ItemInfo& item, std::string_view query);
// The pages that have at least one matching item, in page order.
std::vector<int> pages_matching(std::string_view query, const std::string& tldr_description = {});

// The General page's TLDR description for the effective tldrModel.
std::string tldr_destination_text(std::string_view tldr_model);
// "an unavailable provider" for a model setting that does not parse.
std::string_view destination_of_model(std::string_view model_text);

// ---- one-field patches ----

enum class SettingField {
  Model,
  Language,
  Tldr,
  TldrModel,
  GroupingModel,
  TldrContext,
  FileFormat,
  Folder,
  FileTimestamps,
  KeepAudio
};
Patch text_patch(SettingField field, std::string value);
Patch flag_patch(SettingField field, bool value);

// ---- speech models ----

// "{size} · Speed {}% · Accuracy {}%".
std::string speech_model_details(const ModelInfo& model);
// "{name}  ·  {details}" (two spaces on each side).
std::string speech_menu_text(const ModelInfo& model);
// The button label: the model, or "…" without one or without settings.
std::string speech_button_label(const std::optional<Settings>& settings);

struct SpeechModelBadges {
  bool is_default = false;  // "Default"
  bool downloaded = false;  // "Downloaded", else "Downloads on first use"
};
SpeechModelBadges speech_model_badges(const ModelInfo& model, std::string_view current);

// ---- summary and grouping model rows ----

enum class ModelRowKind { Tldr = 0, Grouping = 1 };

struct ModelMenuEntry {
  std::string value;
  std::string text;  // "Local · …", "Cloud · …" or the plain label
  bool checked = false;
  friend bool operator==(const ModelMenuEntry&, const ModelMenuEntry&) = default;
};

struct ModelRowView {
  std::string title;    // "TLDR model", "Topic grouping model"
  std::string menu_id;  // "summary-model-menu", "grouping-model-menu"
  std::string button_label;
  std::vector<ModelMenuEntry> entries;
  std::string description;
  // "Set model…": the provider and the model id the dialog starts with.
  std::optional<Provider> set_model_provider;
  std::string set_model_initial;
  bool enabled = false;
  // The context block (TLDR only).
  enum class Context { None, Menu, LlamaNote } context = Context::None;
};

ModelRowView model_row_view(ModelRowKind kind, const std::optional<Settings>& settings,
                            const std::vector<ToolStatus>& tools,
                            const std::optional<std::vector<LocalProvider>>& providers, bool checking);

// The context block's button label and description for a tldrContext text.
struct ContextView {
  std::string label;
  std::string description;
};
ContextView context_view(std::string_view tldr_context);

struct ContextMenuEntry {
  std::string text;  // "Automatic", "Use provider settings", "Custom…"
  bool checked = false;
  // The patch value; none for "Custom…", which opens the dialog.
  std::optional<std::string> value;
  friend bool operator==(const ContextMenuEntry&, const ContextMenuEntry&) = default;
};
std::vector<ContextMenuEntry> context_menu_entries(std::string_view tldr_context);

// The local model finder.
struct LocalFinderView {
  std::string description;
  std::string button_label;  // "Checking…" or "Refresh"
  bool busy = false;
  bool enabled = false;
  std::vector<std::pair<std::string, std::string>> lines;  // display name, detail
  std::string empty_note;                                  // shown when not checking and no provider
};
LocalFinderView local_finder_view(const std::optional<Settings>& settings, const std::vector<ToolStatus>& tools,
                                  const std::optional<std::vector<LocalProvider>>& providers, bool checking);

// ---- the two input dialogs ----

// The provider index of the provider model dialog (0 Claude … 6 llama.cpp).
std::string provider_dialog_title(Provider provider);  // "Claude model"
std::string provider_dialog_description(Provider provider);

inline constexpr std::size_t kMaxModelIdLength = 200;

// The model setting the dialog saves for the typed text, or why the text is
// refused (the dialog then stays open). Blank: the provider's default
// ("sonnet" for Claude); for local providers a model id is required.
Result<std::string> provider_model_value(Provider provider, std::string_view typed);

inline constexpr const char* kCustomContextTitle = "Custom TLDR context";
inline constexpr const char* kCustomContextDescription =
    "Enter 2,048 to 1,048,576 tokens. The model\u2019s limit and available memory may reduce this request.";
// The canonical digits to save, or none: the dialog stays open.
std::optional<std::string> custom_context_value(std::string_view typed);

// ---- the files page ----

// The folder shown with "~" for the home folder.
std::string folder_value_text(const std::optional<Settings>& settings, std::string_view home);
struct KeepAudioView {
  std::string value;
  bool checked = false;
  bool enabled = false;
};
KeepAudioView keep_audio_view(const std::optional<Settings>& settings);

// The tool row's detail lines: the path (with "~"), or the hint's command
// or explanation; `copy` is the command a "Copy" button copies.
struct ToolRowView {
  std::string detail;       // monospace line
  std::string explanation;  // a further line; may be empty
  std::string copy;         // empty: no button
};
ToolRowView tool_row_view(const ToolStatus& tool, std::string_view home);

}  // namespace velmora
