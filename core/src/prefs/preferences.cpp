/*
 * Works out what the preferences dialog shows and which values its controls produce, as plain data
 * computed from the settings, the tool list and the local providers. It keeps no state beyond a
 * constant page table, so a view is rebuilt by calling its function again. Page indexes tie the
 * table, the groups and the search together. Model texts pass through parse_model_choice, both
 * when a row describes a saved model and when a typed ID is turned into a value. Settings that are
 * absent give a view that can still be drawn but is disabled or blank.
 */
#include "prefs/preferences.h"

#include <algorithm>

#include <fmt/format.h>

#include "text/format.h"
#include "text/languages.h"
#include "text/model_choice.h"
#include "text/unicode.h"

namespace velmora {

// A 1000 by 700 window gives a dialog 860 wide with a 500 high body and a 190 wide page list. At
// 720 wide the dialog is 688, under the 700 limit, so the list shrinks to 150. Windows lower than
// 520 still get a body of 320.
PreferencesFrame preferences_frame(int w, int h) {
  PreferencesFrame f;
  f.dialog_width = std::min(w - 32, 860);
  f.body_height = std::clamp(h - 200, 320, 560);
  f.page_list_width = f.dialog_width >= 700 ? 190 : 150;
  return f;
}

namespace {

// The order must follow the PreferencesPage values, because page_groups casts the same index to
// that enum. Moving a row here alone would put one page's title over another page's groups.
const PageInfo kPages[kPreferencesPageCount] = {
    {"General", "settings", "What new transcripts are made with. The Transcribe page shows the same."},
    {"Files", "folder", "Every transcript is kept in the library. A file can be saved next to it too."},
    {"AI & summaries", "sparkles",
     "Local models run on this computer and use its memory. Cloud models send text to an online service that may "
     "charge for use. OpenCode uses its configured provider and may save session history. Check AI results against "
     "the transcript."},
    {"Appearance", "palette",
     "Six theme families, each light and dark. Light or dark follows the system unless you choose one."},
    {"Tools", "command", "Velmora uses these programs. They are installed separately."},
    {"Models", "audio-waveform",
     "Whisper's speech models, fastest first. A model downloads the first time a transcript needs it."},
};

// A new provider that runs locally has to be added here, or it is treated as a cloud provider
// throughout this code.
bool is_local(Provider p) { return p == Provider::LmStudio || p == Provider::Ollama || p == Provider::LlamaCpp; }
// Everything that is not local, so OpenCode is included even though menu_entry_text gives it no
// "Cloud" prefix.
bool is_cloud(Provider p) { return !is_local(p); }

std::string lower(std::string_view s) { return unicode::to_lower(s); }

}  // namespace

// An index out of range is clamped: -1 gives the first page, and a large one gives the last.
const PageInfo& page_info(int index) { return kPages[std::clamp(index, 0, kPreferencesPageCount - 1)]; }

// The title must match exactly. An unknown title gives 0, which a caller cannot tell from the
// first page.
int page_index_by_title(std::string_view title) {
  for (int i = 0; i < kPreferencesPageCount; ++i)
    if (title == kPages[i].title) return i;
  return 0;
}

// Lists the rows of a page with the texts that search looks through. The groups are built anew on
// each call because the TLDR row's description comes from the caller. A row with empty title and
// description can be found only by its keywords, and with no keywords either, as for "folder-row",
// only by a blank query.
std::vector<GroupInfo> page_groups(int index, const std::string& tldr_description) {
  switch (static_cast<PreferencesPage>(index)) {
    case PreferencesPage::General:
      return {{"New transcripts",
               {{"speech-model", "", "", {"model", "whisper", "speed", "accuracy"}},
                {"language", "Language", "Detect works for most recordings.", {}},
                {"tldr", "TLDR", tldr_description, {}}}},
              {"Updates",
               {{"check-updates",
                 "Check for updates automatically",
                 "Daily, from the project's releases. A new version downloads in the background and installs when "
                 "you restart or quit.",
                 {}}}}};
    case PreferencesPage::Files:
      return {{"Files",
               {{"file-format", "Save a file too", "", {}},
                {"folder-row", "", "", {}},
                {"file-timestamps", "Timestamps in files", "Each paragraph starts with its time, as [00:12:04].", {}},
                {"keep-audio-row", "", "", {}}}}};
    case PreferencesPage::Ai:
      return {{"Models",
               {{"ai-speech-model", "", "", {"whisper", "transcription", "audio"}},
                {"tldr-model", "", "", {"TLDR", "model", "provider", "Claude", "Codex", "Grok", "OpenCode"}},
                {"grouping-model", "", "", {"group", "topic", "model", "provider"}},
                {"local-models", "", "", {"LM Studio", "Ollama", "llama.cpp", "local"}}}},
              {"Automatic summaries",
               {{"auto-tldr",
                 "Write a TLDR for new transcripts",
                 "Adds a short overview and key points. You can also generate a TLDR from the reader.",
                 {}}}},
              {"Library groups",
               {{"group-library",
                 "Group the library by topic",
                 "Sorts ungrouped transcripts now and new ones as they arrive, even when automatic TLDRs are off.",
                 {"group", "category", "categories", "topic", "folder"}},
                {"regroup-row",
                 "Sort again from scratch",
                 "Replaces existing topics for the whole library and turns on grouping.",
                 {}}}}};
    case PreferencesPage::Appearance:
      return {{"Theme",
               {{"light-dark", "Light or dark", "", {}}, {"families", "", "", {"theme", "colour", "color", "family"}}}},
              {"Reader",
               {{"text-size", "Text size", "Also Ctrl+= and Ctrl+\u2212 in the reader.", {}},
                {"margin-timestamps", "Timestamps in the margin", "", {}}}}};
    case PreferencesPage::Tools: return {{"Tools", {{"tools-list", "", "", {}}}}};
    case PreferencesPage::Models: return {{"Speech models", {{"models-list", "", "", {}}}}};
  }
  // Reached for an index that is no page: it gets no groups, where page_info would clamp it.
  return {};
}

// Looks for the whole trimmed query as one piece of text, ignoring case, in the title, the
// description or a single keyword. "light or" finds "Light or dark", but "dark light" does not,
// since words are not matched separately.
bool item_matches(const ItemInfo& item, std::string_view query) {
  std::string q = lower(unicode::trim(query));
  // A blank query matches every row, which keeps all pages listed when the search field is empty.
  if (q.empty()) return true;
  if (lower(item.title).find(q) != std::string::npos) return true;
  if (lower(item.description).find(q) != std::string::npos) return true;
  return std::any_of(item.keywords.begin(), item.keywords.end(),
                     [&](const std::string& k) { return lower(k).find(q) != std::string::npos; });
}

// Returns page indexes in page order, each at most once. Only rows are searched, not page or group
// titles: "whisper" finds General and AI & summaries through their keywords, but not Models, whose
// single row has no searchable text.
std::vector<int> pages_matching(std::string_view query, const std::string& tldr_description) {
  std::vector<int> out;
  for (int i = 0; i < kPreferencesPageCount; ++i) {
    bool any = false;
    for (const GroupInfo& g : page_groups(i, tldr_description))
      for (const ItemInfo& item : g.items) any = any || item_matches(item, query);
    if (any) out.push_back(i);
  }
  return out;
}

std::string_view destination_of_model(std::string_view model_text) {
  auto parsed = parse_model_choice(model_text);
  // Text that cannot be parsed still gets a phrase that completes the sentence in
  // tldr_destination_text.
  if (!parsed) return "an unavailable provider";
  return provider_description(parsed->provider);
}

std::string tldr_destination_text(std::string_view tldr_model) {
  return fmt::format("The title, channel, language and full transcript go to {}.", destination_of_model(tldr_model));
}

// Builds a patch that sets one text setting. A field that holds a flag gives an untouched patch,
// just as flag_patch does for a text field.
Patch text_patch(SettingField field, std::string value) {
  Patch p;
  switch (field) {
    case SettingField::Model: p.model = std::move(value); break;
    case SettingField::Language: p.language = std::move(value); break;
    case SettingField::TldrModel: p.tldrModel = std::move(value); break;
    case SettingField::GroupingModel: p.groupingModel = std::move(value); break;
    case SettingField::TldrContext: p.tldrContext = std::move(value); break;
    case SettingField::FileFormat: p.fileFormat = std::move(value); break;
    case SettingField::Folder: p.folder = std::move(value); break;
    // The flag fields are named rather than covered by a default, so a compiler that warns about
    // unhandled enum values can point here when a field is added.
    case SettingField::Tldr:
    case SettingField::FileTimestamps:
    case SettingField::KeepAudio: break;
  }
  return p;
}

Patch flag_patch(SettingField field, bool value) {
  Patch p;
  switch (field) {
    case SettingField::Tldr: p.tldr = value; break;
    case SettingField::FileTimestamps: p.fileTimestamps = value; break;
    case SettingField::KeepAudio: p.keepAudio = value; break;
    default: break;
  }
  return p;
}

std::string speech_model_details(const ModelInfo& m) {
  return fmt::format("{} \u00b7 Speed {}% \u00b7 Accuracy {}%", size_text(m.sizeMB), m.speed, m.accuracy);
}

// The first dot has two spaces on each side, which sets the alias apart from the details after it.
std::string speech_menu_text(const ModelInfo& m) {
  return fmt::format("{}  \u00b7  {}", m.alias, speech_model_details(m));
}

std::string speech_button_label(const std::optional<Settings>& settings) {
  // Absent settings and an empty model both show an ellipsis, so the button is never blank.
  if (!settings || settings->model.empty()) return "\u2026";
  return settings->model;
}

// The two badges are independent: the current model may be one that is not downloaded yet.
SpeechModelBadges speech_model_badges(const ModelInfo& model, std::string_view current) {
  return {model.alias == current, model.downloaded};
}

namespace {

// A tool that is listed but not found counts the same as one that is not listed.
bool tool_found(std::string_view name, const std::vector<ToolStatus>& tools) {
  return std::any_of(tools.begin(), tools.end(), [&](const ToolStatus& t) { return t.name == name && t.found; });
}

// An empty value, as in "Same as TLDR", keeps its plain label. A value that cannot be parsed is
// marked "Cloud", so an unknown destination is not presented as local.
std::string menu_entry_text(const Choice& c) {
  if (c.value.empty()) return c.label;
  auto parsed = parse_model_choice(c.value);
  if (parsed && is_local(parsed->provider)) return fmt::format("Local \u00b7 {}", c.label);
  if (!parsed || parsed->provider != Provider::OpenCode) return fmt::format("Cloud \u00b7 {}", c.label);
  return c.label;
}

}  // namespace

// Builds the TLDR or the topic grouping model row. Two model texts run through it: selected is
// what this row's own setting holds and drives the check mark and button, while effective is the
// model that will be used and drives the choices and the description. They differ only when the
// grouping model is empty and the TLDR model stands in for it.
ModelRowView model_row_view(ModelRowKind kind, const std::optional<Settings>& settings_in,
                            const std::vector<ToolStatus>& tools,
                            const std::optional<std::vector<LocalProvider>>& providers, bool checking) {
  Settings settings = settings_in.value_or(Settings{});
  ModelRowView v;
  // Taken from settings_in, because settings has been filled with defaults by now and would always
  // look present.
  v.enabled = settings_in.has_value();
  bool grouping = kind == ModelRowKind::Grouping;
  v.title = grouping ? "Topic grouping model" : "TLDR model";
  v.menu_id = grouping ? "grouping-model-menu" : "summary-model-menu";
  const std::string& selected = grouping ? settings.groupingModel : settings.tldrModel;
  // With an empty grouping model and a TLDR model of "claude:opus", selected stays empty and
  // checks "Same as TLDR", while effective is "claude:opus" and the description speaks of Claude.
  const std::string& effective = grouping && settings.groupingModel.empty() ? settings.tldrModel
                                 : grouping                                 ? settings.groupingModel
                                                                            : settings.tldrModel;
  std::vector<Choice> choices =
      summary_model_choices(effective, tools, providers.value_or(std::vector<LocalProvider>{}));
  // Its empty value is what matches an empty groupingModel in the loop below. The TLDR row has no
  // such entry.
  if (grouping) choices.insert(choices.begin(), Choice{"", "Same as TLDR", ""});
  for (const Choice& c : choices) {
    v.entries.push_back({c.value, menu_entry_text(c), c.value == selected});
    // The button takes the plain label of the first match, without the "Local" or "Cloud" prefix
    // the menu entry has.
    if (c.value == selected && v.button_label.empty()) v.button_label = c.label;
  }

  // When the text cannot be parsed, p stays empty; the provider branches below are then skipped
  // and provider_note supplies the description.
  auto parsed = parse_model_choice(effective);
  std::optional<Provider> p;
  std::string m;
  if (parsed) {
    p = parsed->provider;
    m = parsed->model;
  }
  // Reads both *providers and *p, so it may be called only after both are known to be set.
  auto listed_locally = [&] {
    for (const LocalProvider& lp : *providers)
      if (lp.provider == *p && std::find(lp.models.begin(), lp.models.end(), m) != lp.models.end()) return true;
    return false;
  };
  auto command = p ? provider_command(*p) : std::nullopt;
  // The order of these tests matters: listed_locally() comes last, behind the checks it relies on.
  // While a check is running, or before there is a provider list, a model's absence proves
  // nothing, so no warning is given.
  if (!checking && p && providers && is_local(*p) && !listed_locally()) {
    v.description = "Saved model unavailable. Start its app or choose another model.";
  } else if (grouping && p &&
             (*p == Provider::Ollama || *p == Provider::LlamaCpp || tools.empty() ||
              (command && tool_found(*command, tools)))) {
    // Says what grouping sends and where. Ollama and llama.cpp get this text without a tool check;
    // another provider needs its command among the found tools, unless the tool list is empty.
    // Otherwise the provider's own note is shown.
    v.description =
        fmt::format("Titles, channels, IDs, existing topics and a TLDR or short excerpt from each transcript go to {}.",
                    provider_description(*p));
  } else {
    v.description = provider_note(effective, tools);
  }

  // Tests selected, not just p: a grouping row set to "Same as TLDR" has no model of its own to
  // edit.
  if (p && !selected.empty() && is_cloud(*p)) {
    v.set_model_provider = p;
    v.set_model_initial = m;
  }
  // Context length belongs to the TLDR row alone. LM Studio and Ollama get a menu, llama.cpp gets
  // a note, and other providers leave the field at its initial value.
  if (!grouping && p) {
    if (*p == Provider::LmStudio || *p == Provider::Ollama)
      v.context = ModelRowView::Context::Menu;
    else if (*p == Provider::LlamaCpp)
      v.context = ModelRowView::Context::LlamaNote;
  }
  return v;
}

ContextView context_view(std::string_view text) {
  ContextChoice c = parse_context_choice(text);
  switch (c.kind) {
    case ContextChoice::Kind::ProviderDefault:
      return {"Use provider settings", "Keeps the provider\u2019s context and splits long transcripts when needed."};
    case ContextChoice::Kind::Tokens:
      return {fmt::format("{} tokens", c.tokens),
              "Requests this context when possible. Larger contexts use more memory."};
    case ContextChoice::Kind::Default:
    // Invalid text is shown as "Automatic", the same as the default, and context_menu_entries
    // checks the matching entry.
    case ContextChoice::Kind::Invalid: break;
  }
  return {"Automatic", "Fits the transcript to the model and available memory. Larger contexts use more memory."};
}

std::vector<ContextMenuEntry> context_menu_entries(std::string_view text) {
  ContextChoice c = parse_context_choice(text);
  bool provider = c.kind == ContextChoice::Kind::ProviderDefault;
  bool custom = c.kind == ContextChoice::Kind::Tokens;
  // Exactly one entry is checked, since "Automatic" takes every case the other two do not. The
  // last field is the value to store; "Custom" has none because its number still has to be typed.
  return {{"Automatic", !provider && !custom, std::string()},
          {"Use provider settings", provider, std::string("provider")},
          {"Custom\u2026", custom, std::nullopt}};
}

LocalFinderView local_finder_view(const std::optional<Settings>& settings, const std::vector<ToolStatus>& tools,
                                  const std::optional<std::vector<LocalProvider>>& providers, bool checking) {
  LocalFinderView v;
  bool lms = tool_found("lms", tools);
  v.description = lms ? "Refresh can start LM Studio to verify downloads."
                      : "Checks LM Studio, Ollama and llama.cpp on this computer.";
  v.button_label = checking ? "Checking\u2026" : "Refresh";
  v.busy = checking;
  // Refresh is blocked during a check and while there are no settings.
  v.enabled = !checking && settings.has_value();
  if (providers)
    for (const LocalProvider& lp : *providers)
      v.lines.emplace_back(std::string(provider_display_name(lp.provider)), lp.detail);
  // The note waits until no check is running, since an empty list before that does not mean
  // nothing was found. An absent provider list and an empty one both lead here.
  if (!checking && v.lines.empty())
    v.empty_note =
        "No local apps detected. Install LM Studio with its lms CLI or start Ollama or llama-server, then refresh.";
  return v;
}

std::string provider_dialog_title(Provider provider) {
  return fmt::format("{} model", provider_display_name(provider));
}

// The wording agrees with provider_model_value: a blank entry is accepted for OpenCode and cloud
// providers but refused for local ones.
std::string provider_dialog_description(Provider provider) {
  if (provider == Provider::OpenCode) return "Enter provider/model, or leave blank for the OpenCode default.";
  if (is_local(provider)) return "Enter a model ID from the local server.";
  return "Enter a model ID supported by your account, or leave blank for the default.";
}

// Turns a typed model ID into the text that is stored, or an error to show. Leading and trailing
// blanks are dropped first, so "  qwen " for Ollama is handled as "qwen".
Result<std::string> provider_model_value(Provider provider, std::string_view typed) {
  std::string_view text = unicode::trim(typed);
  if (text.empty()) {
    // A local server has no default to fall back on. A blank Claude entry becomes "sonnet", and
    // any other provider is stored as its bare wire name.
    if (is_local(provider)) return fail("a local model needs its model ID");
    if (provider == Provider::Claude) return std::string("sonnet");
    return std::string(wire_name(provider));
  }
  // The id ends up on a provider's command line: keep it one plain word.
  if (!unicode::is_valid_utf8(text)) return fail("the model ID is not valid text");
  // The limit counts bytes, so an ID with accented letters reaches it with fewer characters.
  if (text.size() > kMaxModelIdLength) return fail("the model ID is too long");
  // A leading dash would make a command line program read the ID as an option.
  if (text.front() == '-') return fail("a model ID cannot start with \"-\"");
  // Refuses the control ranges below 0x20 and from 0x7F to 0x9F, and the Unicode line and
  // paragraph separators. Decoding comes after the UTF-8 check above, so it works on valid text.
  for (const unicode::Char& ch : unicode::decode(text))
    if (ch.cp < 0x20 || (ch.cp >= 0x7F && ch.cp < 0xA0) || ch.cp == 0x2028 || ch.cp == 0x2029)
      return fail("the model ID holds a control character");
  std::string value;
  // These two names are stored bare, the same form a blank Claude entry yields; other IDs get the
  // provider's wire name and a colon in front.
  if (provider == Provider::Claude && (text == "sonnet" || text == "opus"))
    value = std::string(text);
  else
    value = fmt::format("{}:{}", wire_name(provider), text);
  // The finished value is parsed again, so a value that would later be read as invalid or as
  // another provider's model is refused here.
  auto check = parse_model_choice(value);
  if (!check || check->provider != provider) return fail(check ? "the model ID names another provider" : check.error());
  return value;
}

// Accepts only text that parses as a token count; words for the automatic or provider modes give
// nullopt. The number is written out again from its parsed value, so stored text has one form.
std::optional<std::string> custom_context_value(std::string_view typed) {
  ContextChoice c = parse_context_choice(typed);
  if (c.kind != ContextChoice::Kind::Tokens) return std::nullopt;
  return std::to_string(c.tokens);
}

std::string folder_value_text(const std::optional<Settings>& settings, std::string_view home) {
  if (!settings) return {};
  return home_relative(settings->folder, home);
}

KeepAudioView keep_audio_view(const std::optional<Settings>& settings) {
  Settings s = settings.value_or(Settings{});
  // Keeping audio depends on a saved file. With no file format the box is unchecked and disabled
  // even if keepAudio is still true in the settings.
  bool saved = !s.fileFormat.empty();
  KeepAudioView v;
  if (saved)
    v.value = capitalize_first(s.keepAudio ? "kept next to the file" : "deleted afterwards");
  else
    v.value = "Audio can be kept only when a file is saved";
  v.checked = saved && s.keepAudio;
  // Checks settings as well, because the default Settings used in their absence could name a file
  // format.
  v.enabled = saved && settings.has_value();
  return v;
}

// A found tool shows only its path. For a missing one the install hint is split: a command becomes
// the detail and the text to copy, with the note as explanation. A hint without a command shows
// its note as the detail and offers nothing to copy.
ToolRowView tool_row_view(const ToolStatus& tool, std::string_view home) {
  ToolRowView v;
  if (tool.found) {
    v.detail = home_relative(tool.path, home);
    return v;
  }
  HintParts parts = split_hint(tool.hint);
  v.detail = parts.command.empty() ? parts.note : parts.command;
  if (!parts.command.empty()) {
    v.explanation = parts.note;
    v.copy = parts.command;
  }
  return v;
}

}  // namespace velmora
