/*
 * Builds the entries of the settings menus and the sentences shown beside them from the settings,
 * the tool list and the provider records. A summary model is a text that parse_model_choice reads;
 * provider_command then gives the program to look up in the tool list. usable_provider joins these
 * two steps for the notes, while shown_tools uses the same commands to decide which missing tools
 * matter. The menus keep the current setting selectable even when it is not among the regular
 * entries. The functions hold no state, so each call reflects only its arguments.
 */
#include "text/languages.h"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

#include "text/format.h"
#include "text/lists.h"
#include "text/model_choice.h"

namespace velmora {
namespace {

// The summary model menu lists its entries in this order, whatever the order of the tool and
// provider lists.
constexpr std::array<Provider, 7> kProviders{Provider::Claude,   Provider::Codex,    Provider::Grok,
                                             Provider::OpenCode, Provider::LmStudio, Provider::Ollama,
                                             Provider::LlamaCpp};

constexpr std::string_view kUnavailable =
    "The selected provider is unavailable. Choose an installed provider or check Tools.";

// A tool that is listed but not found counts the same as one that is not listed.
bool command_found(std::string_view command, const std::vector<ToolStatus>& tools) {
  return std::any_of(tools.begin(), tools.end(), [&](const ToolStatus& t) { return t.name == command && t.found; });
}

}  // namespace

// Fails for a text that does not parse and for a provider whose command is missing. For "codex", a
// list with codex not found gives nothing, while an empty list gives Codex.
std::optional<Provider> usable_provider(std::string_view choice, const std::vector<ToolStatus>& tools) {
  auto parsed = parse_model_choice(choice);
  if (!parsed.ok()) return std::nullopt;
  auto command = provider_command(parsed->provider);
  // An empty list means that the tools are not known yet, so it rules nobody out. Providers
  // without a command pass whatever the list says.
  if (command && !tools.empty() && !command_found(*command, tools)) return std::nullopt;
  return parsed->provider;
}

namespace {

// The command of the provider of a choice text, when it has one.
std::optional<std::string_view> command_of_choice(std::string_view choice) {
  auto parsed = parse_model_choice(choice);
  if (!parsed.ok()) return std::nullopt;
  // The view points at a string literal, so it outlives the parsed choice.
  return provider_command(parsed->provider);
}

// These names must cover the commands in provider_command; one left out here would show as missing
// even when no setting uses it. ollama and llama-server have no command there, so shown_with lets
// them through only when found.
bool is_provider_program(std::string_view name) {
  static constexpr std::string_view programs[] = {"lms",    "grok",     "codex",       "claude",
                                                  "ollama", "opencode", "llama-server"};
  return std::find(std::begin(programs), std::end(programs), name) != std::end(programs);
}

bool shown_with(const ToolStatus& tool, std::optional<std::string_view> tldr_command,
                std::optional<std::string_view> grouping_command) {
  if (tool.found) return true;
  if (tldr_command && tool.name == *tldr_command) return true;
  if (grouping_command && tool.name == *grouping_command) return true;
  // Reached by missing tools that no setting names: a provider's program stays hidden, a general
  // tool is still listed so that the user sees it is missing.
  return !is_provider_program(tool.name);
}

// The commands behind the summary model and the grouping model, in that order. Either is empty
// when its choice does not parse or its provider runs no command.
std::pair<std::optional<std::string_view>, std::optional<std::string_view>> used_commands(const Settings& s) {
  // An empty grouping model means that grouping uses the summary model, so both commands are then
  // the same.
  const std::string& grouping = s.groupingModel.empty() ? s.tldrModel : s.groupingModel;
  return {command_of_choice(s.tldrModel), command_of_choice(grouping)};
}

}  // namespace

std::optional<std::string_view> provider_command(Provider provider) {
  switch (provider) {
    case Provider::Claude: return "claude";
    case Provider::Codex: return "codex";
    case Provider::Grok: return "grok";
    case Provider::OpenCode: return "opencode";
    case Provider::LmStudio: return "lms";
    // Nothing to look up in the tool list, so usable_provider accepts these two without a check.
    case Provider::Ollama:
    case Provider::LlamaCpp: break;
  }
  return std::nullopt;
}

std::string_view provider_description(Provider provider) {
  switch (provider) {
    case Provider::Claude: return "Anthropic through Claude Code";
    case Provider::Codex: return "OpenAI through Codex";
    case Provider::Grok: return "xAI through Grok";
    case Provider::OpenCode: return "the provider configured in OpenCode";
    case Provider::LmStudio: return "a local model in LM Studio";
    case Provider::Ollama: return "Ollama on this computer";
    case Provider::LlamaCpp: return "llama.cpp on this computer";
  }
  return "";
}

std::vector<LanguageChoice> language_choices(std::string_view current) {
  std::vector<LanguageChoice> out;
  auto languages = known_languages();
  // Two more than the built-in languages: "Detect" and a possible unknown current code.
  out.reserve(languages.size() + 2);
  out.push_back({"auto", "Detect"});
  bool known = current == "auto";
  for (const auto& [code, name] : languages) {
    out.push_back({std::string(code), std::string(name)});
    if (code == current) known = true;
  }
  // A code outside the list serves as its own name, so the menu can still show the setting. An
  // empty setting adds no entry.
  if (!current.empty() && !known) out.push_back({std::string(current), std::string(current)});
  return out;
}

std::vector<ModelInfo> model_choices(const std::vector<ModelInfo>& models, std::string_view current) {
  // The filter lets the current alias through even when it is superseded or English-only. The lazy
  // view is copied here because an entry may be appended below.
  std::vector<ModelInfo> out = to_vector(models_offered(models, std::string(current)));
  bool listed = std::any_of(out.begin(), out.end(), [&](const ModelInfo& m) { return m.alias == current; });
  if (!current.empty() && !listed) {
    // The current model is absent from the list itself, so only its alias is known and the other
    // fields keep their defaults.
    ModelInfo missing;
    missing.alias = std::string(current);
    out.push_back(std::move(missing));
  }
  return out;
}

std::string model_detail(const ModelInfo& model) {
  // Without a positive size the whole text is left out, speed and accuracy included.
  if (!(model.sizeMB > 0)) return "";
  std::string facts =
      fmt::format("{} \u00b7 Speed {}% \u00b7 Accuracy {}%", size_text(model.sizeMB), model.speed, model.accuracy);
  return fmt::format("{} \u00b7 {}", facts, model.downloaded ? "Downloaded" : "Downloads on first use");
}

// Providers run by a command get fixed entries when that command is found; the local ones get an
// entry per model in their records. Unlike usable_provider, an empty tool list here offers no
// command provider at all.
std::vector<Choice> summary_model_choices(std::string_view current, const std::vector<ToolStatus>& tools,
                                          const std::vector<LocalProvider>& providers) {
  std::vector<Choice> out;
  for (Provider provider : kProviders) {
    switch (provider) {
      case Provider::Claude:
        if (command_found("claude", tools)) {
          out.push_back({"sonnet", "Claude \u00b7 Sonnet", ""});
          out.push_back({"opus", "Claude \u00b7 Opus", ""});
        }
        break;
      case Provider::Codex:
        if (command_found("codex", tools)) out.push_back({"codex", "Codex", ""});
        break;
      case Provider::Grok:
        if (command_found("grok", tools)) out.push_back({"grok", "Grok", ""});
        break;
      case Provider::OpenCode:
        if (command_found("opencode", tools)) out.push_back({"opencode", "OpenCode", ""});
        break;
      case Provider::LmStudio:
      case Provider::Ollama:
      case Provider::LlamaCpp:
        for (const LocalProvider& local : providers) {
          if (local.provider != provider) continue;
          for (const auto& model : local.models) {
            // parse_model_choice cuts at the first colon, so a model name with a colon of its own,
            // such as "name:8b", comes back whole.
            std::string value = fmt::format("{}:{}", wire_name(provider), model);
            // The label has to be built before the next line moves the value away.
            std::string label = model_choice_label(value);
            out.push_back({std::move(value), std::move(label), ""});
          }
        }
        break;
    }
  }
  // Values are compared as text, so a current "claude:opus" gets its own entry beside "opus". An
  // empty current is added too, and its label reads "Sonnet".
  bool listed = std::any_of(out.begin(), out.end(), [&](const Choice& c) { return c.value == current; });
  if (!listed) out.push_back({std::string(current), model_choice_label(current), ""});
  return out;
}

std::string provider_note(std::string_view model_choice, const std::vector<ToolStatus>& tools) {
  auto provider = usable_provider(model_choice, tools);
  // An unreadable choice and a missing command give the same sentence.
  if (!provider) return std::string(kUnavailable);
  std::string sentence =
      fmt::format("The title, channel, language and full transcript go to {}.", provider_description(*provider));
  return fmt::format("{} Long transcripts take several requests to the same model.", sentence);
}

std::string summary_by_text(const Settings& settings, const std::vector<ToolStatus>& tools) {
  if (!usable_provider(settings.tldrModel, tools)) {
    return "Choose an installed model in Preferences \u2192 AI & summaries";
  }
  return fmt::format("Summary by {}", model_choice_label(settings.tldrModel));
}

std::vector<Choice> file_format_choices(std::string_view current) {
  std::vector<Choice> out{
      {"", "No file", "Library only"},
      {"md", "Markdown", ".md, with a metadata header"},
      {"txt", "Plain text", ".txt"},
  };
  // A format other than the three above keeps an entry under its own name, so opening the menu
  // does not lose it.
  if (current != "" && current != "md" && current != "txt") {
    out.push_back({std::string(current), std::string(current), ""});
  }
  return out;
}

// Names a folder only for "txt" and "md"; any other format, the empty one included, reads as
// library only.
std::string saving_summary(const Settings& settings, std::string_view home) {
  std::string_view kind;
  if (settings.fileFormat == "txt") {
    kind = "text";
  } else if (settings.fileFormat == "md") {
    kind = "Markdown";
  } else {
    return "Library only";
  }
  return fmt::format("Library and {} files in {}", kind, home_relative(settings.folder, home));
}

std::vector<ToolStatus> shown_tools(const std::vector<ToolStatus>& tools, const Settings& settings) {
  // Both commands depend on the settings alone, so they are worked out once before the walk.
  auto [tldr, grouping] = used_commands(settings);
  std::vector<ToolStatus> out;
  for (const auto& tool : tools) {
    if (shown_with(tool, tldr, grouping)) out.push_back(tool);
  }
  return out;
}

std::string tools_notice(const std::vector<ToolStatus>& tools) {
  std::vector<std::string> missing;
  for (const auto& tool : tools) {
    if (!tool.found) missing.push_back(tool.name);
  }
  // An empty list has nothing missing and gets this sentence too.
  if (missing.empty()) return "All selected tools found. The queue continues.";
  if (missing.size() == 1) return fmt::format("{} is still not installed.", missing[0]);
  return fmt::format("{} are still not installed.", join_list(missing));
}

std::string tools_notice(const std::vector<ToolStatus>& tools, const Settings& settings) {
  // Filtering first keeps a missing program of an unused provider out of the notice.
  return tools_notice(shown_tools(tools, settings));
}

std::optional<std::string> tools_ready_note(const std::vector<ToolStatus>& tools) {
  // Without this an empty list would pass the loop and yield a sentence that names no tool.
  if (tools.empty()) return std::nullopt;
  std::vector<std::string> names;
  for (const auto& tool : tools) {
    if (!tool.found) return std::nullopt;
    names.push_back(tool.name);
  }
  // One tool takes the singular, as every count of one does.
  return fmt::format("{} {} installed", join_list(names), names.size() == 1 ? "is" : "are");
}

}  // namespace velmora
