// Entries of the settings menus and the short texts around them: languages,
// speech and summary models, file formats, where transcripts are saved, the
// external tools the settings need, job notices and the quit question.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/records.h"

namespace velmora {

// One entry of a settings menu.
struct Choice {
  std::string value;  // stored in the setting
  std::string label;  // shown
  std::string note;   // a quieter second text; may be empty

  bool operator==(const Choice&) const = default;
};

struct LanguageChoice {
  std::string code;
  std::string name;

  bool operator==(const LanguageChoice&) const = default;
};

// The command a provider runs, checked in the tool list; nothing for the
// providers reached over a local server (Ollama, llama.cpp).
std::optional<std::string_view> provider_command(Provider provider);
// Where a provider sends the transcript, for the provider note.
std::string_view provider_description(Provider provider);
// The provider of a model choice when it can be used with these tools: a
// provider whose command is missing from a known tool list is unusable.
std::optional<Provider> usable_provider(std::string_view choice, const std::vector<ToolStatus>& tools);

// "Detect" and the built-in languages, plus the current setting when it is
// none of them.
std::vector<LanguageChoice> language_choices(std::string_view current);

// The offered speech models, plus the current one when it is not listed.
std::vector<ModelInfo> model_choices(const std::vector<ModelInfo>& models, std::string_view current);
std::string model_detail(const ModelInfo& model);

std::vector<Choice> summary_model_choices(std::string_view current, const std::vector<ToolStatus>& tools,
                                          const std::vector<LocalProvider>& providers);
std::string provider_note(std::string_view model_choice, const std::vector<ToolStatus>& tools);
std::string summary_by_text(const Settings& settings, const std::vector<ToolStatus>& tools);

std::vector<Choice> file_format_choices(std::string_view current);
std::string saving_summary(const Settings& settings, std::string_view home);

// A tool shows when it is found, when a provider the settings use runs it,
// or when it belongs to no provider at all (yt-dlp, ffmpeg, whisper-cli).
std::vector<ToolStatus> shown_tools(const std::vector<ToolStatus>& tools, const Settings& settings);
// After the user asked to check the (shown) tools again.
std::string tools_notice(const std::vector<ToolStatus>& tools);
// The same over the tools that these settings show.
std::string tools_notice(const std::vector<ToolStatus>& tools, const Settings& settings);
// Nothing unless every tool is found.
std::optional<std::string> tools_ready_note(const std::vector<ToolStatus>& tools);

}  // namespace velmora
