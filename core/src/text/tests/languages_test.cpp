/*
 * Checks the choice lists, notes and status lines that the settings lead to: languages, speech
 * models, summary providers, file formats and external tools. A rule that recurs in the lists is
 * that a current value which isn't on offer is added, so the present setting can still be shown as
 * selected. The tool list matters in two ways, since an empty list is often treated differently
 * from one in which a program is absent or marked as not found. The small helpers build tools and
 * reduce results to names, which keeps the expected values short.
 */
#include "text/languages.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

ToolStatus tool(std::string name, bool found) {
  ToolStatus t;
  t.name = std::move(name);
  t.found = found;
  return t;
}

std::vector<std::string> names(const std::vector<ToolStatus>& tools) {
  std::vector<std::string> out;
  for (const auto& t : tools) out.push_back(t.name);
  return out;
}

TEST(LanguageChoices, BuiltInsAndTheCurrentSetting) {
  // Values that are already among the 14 built-in choices add nothing, and neither does an empty
  // setting.
  for (const char* current : {"auto", "en", "", "nl"}) {
    auto choices = language_choices(current);
    ASSERT_EQ(choices.size(), 14u) << current;
    EXPECT_EQ(choices[0], (LanguageChoice{"auto", "Detect"}));
    EXPECT_EQ(choices[1], (LanguageChoice{"en", "English"}));
    EXPECT_EQ(choices[13], (LanguageChoice{"nl", "Dutch"}));
  }
  // An unknown code goes to the end with itself as the label. The comparison minds case, so "EN"
  // is added although "en" is there.
  auto ja = language_choices("ja");
  ASSERT_EQ(ja.size(), 15u);
  EXPECT_EQ(ja.back(), (LanguageChoice{"ja", "ja"}));
  EXPECT_EQ(language_choices("EN").back(), (LanguageChoice{"EN", "EN"}));
}

TEST(ModelChoices, OfferedModelsAndTheCurrentOne) {
  std::vector<ModelInfo> models;
  for (const char* a : {"base.en", "base", "large-v2", "large-v3"}) {
    ModelInfo m;
    m.alias = a;
    m.sizeMB = 142;
    models.push_back(m);
  }
  auto aliases = [](const std::vector<ModelInfo>& list) {
    std::vector<std::string> out;
    for (const auto& m : list) out.push_back(m.alias);
    return out;
  };
  // Of these four models two are offered by themselves; "large-v2" joins them only while it is the
  // current one, and then at its own place in the list rather than at the end.
  EXPECT_EQ(aliases(model_choices(models, "base")), (std::vector<std::string>{"base", "large-v3"}));
  EXPECT_EQ(aliases(model_choices(models, "large-v2")), (std::vector<std::string>{"base", "large-v2", "large-v3"}));
  EXPECT_EQ(aliases(model_choices(models, "")), (std::vector<std::string>{"base", "large-v3"}));
  // A current model that the list doesn't hold is added at the end with nothing but its alias, so
  // its size is 0 and its detail line is empty.
  auto missing = model_choices(models, "tiny");
  ASSERT_EQ(aliases(missing), (std::vector<std::string>{"base", "large-v3", "tiny"}));
  EXPECT_EQ(missing.back().sizeMB, 0);
  EXPECT_FALSE(missing.back().downloaded);
  EXPECT_EQ(model_detail(missing.back()), "");
}

TEST(ModelDetail, SizeRatingsAndDownload) {
  ModelInfo m;
  m.alias = "large-v3";
  m.sizeMB = 3100;
  m.speed = 40;
  m.accuracy = 95;
  // Sizes follow the decimal rule, with 3100 MB shown as 3.1 GB.
  EXPECT_EQ(model_detail(m), "3.1 GB \u00b7 Speed 40% \u00b7 Accuracy 95% \u00b7 Downloads on first use");
  m.sizeMB = 142;
  m.downloaded = true;
  EXPECT_EQ(model_detail(m), "142 MB \u00b7 Speed 40% \u00b7 Accuracy 95% \u00b7 Downloaded");
  // A negative size empties the whole line, even though the ratings and the download state are
  // still set.
  m.sizeMB = -1;
  EXPECT_EQ(model_detail(m), "");
}

TEST(SummaryModelChoices, ByToolsAndLocalProviders) {
  auto values = [](const std::vector<Choice>& list) {
    std::vector<std::string> out;
    for (const auto& c : list) out.push_back(c.value);
    return out;
  };
  // No tool list: no command-line provider at all.
  EXPECT_EQ(values(summary_model_choices("", {}, {})), (std::vector<std::string>{""}));
  // The one entry is the current, empty setting itself. Its label lacks the "Claude" prefix that
  // the offered Claude models carry.
  EXPECT_EQ(summary_model_choices("", {}, {}).back().label, "Sonnet");

  std::vector<ToolStatus> claude_only{tool("claude", true), tool("codex", false), tool("ffmpeg", true)};
  // Codex is left out because it is marked as not found, and ffmpeg because it is no provider.
  // Grok isn't among the tools at all and appears just because it is the current setting.
  auto choices = summary_model_choices("grok", claude_only, {});
  EXPECT_EQ(choices,
            (std::vector<Choice>{
                {"sonnet", "Claude \u00b7 Sonnet", ""}, {"opus", "Claude \u00b7 Opus", ""}, {"grok", "Grok", ""}}));
  // The current model is already offered, so it isn't added a second time.
  EXPECT_EQ(summary_model_choices("opus", claude_only, {}).size(), 2u);

  std::vector<ToolStatus> all{tool("grok", true), tool("opencode", true), tool("codex", true), tool("lms", false)};
  LocalProvider ollama{Provider::Ollama, {"llama3.2", "qwen"}, ""};
  LocalProvider lms{Provider::LmStudio, {"gemma"}, ""};
  LocalProvider llama{Provider::LlamaCpp, {"m.gguf"}, ""};
  // The order of the result is fixed and doesn't follow the arguments: grok comes first in the
  // tools but second here, and LM Studio is passed last but leads the local providers. Its models
  // are listed although its program "lms" is not found, and the current "ollama:qwen" appears
  // once.
  choices = summary_model_choices("ollama:qwen", all, {ollama, llama, lms});
  EXPECT_EQ(values(choices), (std::vector<std::string>{"codex", "grok", "opencode", "lmstudio:gemma", "ollama:llama3.2",
                                                       "ollama:qwen", "llamacpp:m.gguf"}));
  EXPECT_EQ(choices[3].label, "LM Studio \u00b7 gemma");
  EXPECT_EQ(choices[4].label, "Ollama \u00b7 llama3.2");
  for (const auto& c : choices) EXPECT_EQ(c.note, "");
}

TEST(ProviderNote, AvailableOrNot) {
  const std::string unavailable = "The selected provider is unavailable. Choose an installed provider or check Tools.";
  std::vector<ToolStatus> none_found{tool("claude", false), tool("lms", false)};
  EXPECT_EQ(provider_note("sonnet", none_found), unavailable);
  EXPECT_EQ(provider_note("lmstudio:gemma", none_found), unavailable);
  EXPECT_EQ(provider_note("codex", none_found), unavailable);    // not in the list: not found
  EXPECT_EQ(provider_note("claude:", none_found), unavailable);  // no provider
  // An empty tool list reports nothing as missing, so the note is the ordinary one. That differs
  // from a filled list without the program, as with codex above.
  EXPECT_EQ(provider_note("sonnet", {}),
            "The title, channel, language and full transcript go to Anthropic through Claude Code. "
            "Long transcripts take several requests to the same model.");
  // Local servers are never reported unavailable.
  for (auto* choice : {"ollama:llama3.2", "llamacpp:m"}) {
    EXPECT_NE(provider_note(choice, none_found), unavailable) << choice;
    EXPECT_NE(provider_note(choice, {}), unavailable) << choice;
  }
  // The sentence names the receiver and, for a local server, says that the text stays on this
  // computer.
  EXPECT_EQ(provider_note("llamacpp:m", none_found),
            "The title, channel, language and full transcript go to llama.cpp on this computer. "
            "Long transcripts take several requests to the same model.");
}

TEST(SummaryByText, InstalledOrNot) {
  Settings s;
  s.tldrModel = "opus";
  // A bare Claude model name is shown capitalized and without its provider, while the Ollama model
  // below keeps the provider in front.
  EXPECT_EQ(summary_by_text(s, {tool("claude", true)}), "Summary by Opus");
  EXPECT_EQ(summary_by_text(s, {tool("claude", false)}),
            "Choose an installed model in Preferences \u2192 AI & summaries");
  EXPECT_EQ(summary_by_text(s, {}), "Summary by Opus");
  // Nothing follows the colon, so this is no valid choice, and the prompt appears even with an
  // empty tool list, which was enough for "opus" above.
  s.tldrModel = "ollama:";
  EXPECT_EQ(summary_by_text(s, {}), "Choose an installed model in Preferences \u2192 AI & summaries");
  s.tldrModel = "ollama:llama3.2";
  // The missing Claude program has no bearing on a model of another provider.
  EXPECT_EQ(summary_by_text(s, {tool("claude", false)}), "Summary by Ollama \u00b7 llama3.2");
}

TEST(FileFormatChoices, ThreeAndTheCurrent) {
  std::vector<Choice> three{{"", "No file", "Library only"},
                            {"md", "Markdown", ".md, with a metadata header"},
                            {"txt", "Plain text", ".txt"}};
  EXPECT_EQ(file_format_choices("md"), three);
  EXPECT_EQ(file_format_choices(""), three);
  // An unknown current format is added after the three, with its raw value as the label and no
  // note.
  auto pdf = file_format_choices("pdf");
  ASSERT_EQ(pdf.size(), 4u);
  EXPECT_EQ(pdf.back(), (Choice{"pdf", "pdf", ""}));
}

TEST(SavingSummaryAndAudioStatus, ByFormat) {
  Settings s;
  s.folder = "/home/ann/Documents/Transcripts";
  s.fileFormat = "md";
  EXPECT_EQ(saving_summary(s, "/home/ann"), "Library and Markdown files in ~/Documents/Transcripts");
  s.fileFormat = "txt";
  // The path is shortened against the home folder passed in, so with another user's home it stays
  // whole.
  EXPECT_EQ(saving_summary(s, "/home/bob"), "Library and text files in /home/ann/Documents/Transcripts");
  // A format other than the two known ones reads the same as no format, and the folder isn't
  // mentioned.
  s.fileFormat = "pdf";
  EXPECT_EQ(saving_summary(s, "/home/ann"), "Library only");
  s.fileFormat = "";
  EXPECT_EQ(saving_summary(s, "/home/ann"), "Library only");
}

TEST(ToolIsShown, ProvidersTheSettingsUse) {
  auto settings = [](std::string tldr, std::string grouping) {
    Settings s;
    s.tldrModel = std::move(tldr);
    s.groupingModel = std::move(grouping);
    return s;
  };
  // One tool, the settings it is judged by and whether it is listed. Found tools are shown in
  // every case here. Of the missing ones, yt-dlp, ffmpeg and whisper-cli are shown whatever the
  // settings, and a provider program when the summary or grouping setting uses it. An empty
  // summary setting counts as Claude but an empty grouping setting adds nothing, so codex with no
  // grouping hides claude. Missing ollama and llama-server stay hidden even when the settings name
  // them.
  struct Case {
    ToolStatus tool;
    Settings settings;
    bool shown;
  } cases[] = {
      {tool("yt-dlp", false), settings("", ""), true},
      {tool("ffmpeg", false), settings("codex", ""), true},
      {tool("whisper-cli", false), settings("", ""), true},
      {tool("claude", false), settings("", ""), true},  // an empty choice is Claude
      {tool("claude", false), settings("codex", ""), false},
      {tool("codex", false), settings("codex", ""), true},
      {tool("codex", false), settings("sonnet", "codex"), true},  // the grouping provider
      {tool("grok", false), settings("grok:x", "sonnet"), true},
      {tool("codex", false), settings("codex", "sonnet"), true},
      {tool("claude", false), settings("codex", "sonnet"), true},
      {tool("lms", false), settings("lmstudio:m", ""), true},
      {tool("ollama", false), settings("ollama:llama3.2", ""), false},
      {tool("llama-server", false), settings("llamacpp:m", ""), false},
      {tool("opencode", true), settings("codex", ""), true},  // found tools always show
      {tool("llama-server", true), settings("", ""), true},
      {tool("grok", false), settings("gpt:4", ""), false},  // no provider
  };
  for (const auto& c : cases) {
    // Each call passes a single tool, so the size of the result is the yes or no itself.
    EXPECT_EQ(shown_tools({c.tool}, c.settings).size(), c.shown ? 1u : 0u)
        << c.tool.name << " tldr=" << c.settings.tldrModel << " grouping=" << c.settings.groupingModel;
  }
  std::vector<ToolStatus> tools{tool("yt-dlp", true), tool("claude", false), tool("codex", false),
                                tool("ollama", false), tool("ffmpeg", false)};
  // Filtering keeps the order of the tools that remain.
  EXPECT_EQ(names(shown_tools(tools, settings("codex", ""))), (std::vector<std::string>{"yt-dlp", "codex", "ffmpeg"}));
  // Default settings bring claude back and drop codex, the same as an empty summary choice.
  EXPECT_EQ(names(shown_tools(tools, Settings{})), (std::vector<std::string>{"yt-dlp", "claude", "ffmpeg"}));
}

TEST(ToolsNotice, MissingNames) {
  EXPECT_EQ(tools_notice({tool("ffmpeg", true)}), "All selected tools found. The queue continues.");
  // With an empty list nothing is missing, so it gets the same text as a list where everything was
  // found.
  EXPECT_EQ(tools_notice({}), "All selected tools found. The queue continues.");
  // Found tools are left out of the sentence, and the verb follows the number of missing names,
  // not the length of the list.
  EXPECT_EQ(tools_notice({tool("ffmpeg", false), tool("yt-dlp", true)}), "ffmpeg is still not installed.");
  EXPECT_EQ(tools_notice({tool("ffmpeg", false), tool("yt-dlp", false)}), "ffmpeg and yt-dlp are still not installed.");
  EXPECT_EQ(tools_notice({tool("a", false), tool("b", false), tool("c", false)}),
            "a, b and c are still not installed.");
  // Over the settings: a missing provider program the settings don't use is left out.
  Settings codex;
  codex.tldrModel = "codex";
  std::vector<ToolStatus> tools{tool("claude", false), tool("codex", true), tool("ffmpeg", true)};
  EXPECT_EQ(tools_notice(tools, codex), "All selected tools found. The queue continues.");
  // The same list now reports claude, because the default settings use it; codex is found and so
  // isn't mentioned either way.
  EXPECT_EQ(tools_notice(tools, Settings{}), "claude is still not installed.");
}

}  // namespace
}  // namespace velmora
