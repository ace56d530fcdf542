/*
 * Checks the logic behind the preferences window without opening one: plain settings, tool lists
 * and provider lists go in, and the texts, menu entries and patches that come out are compared
 * exactly. Many tests walk a table of cases and print the input of a failing row. No state is
 * shared between the tests, so their order does not matter.
 */
#include "prefs/preferences.h"

#include <gtest/gtest.h>

#include "protocol/json.h"
#include "protocol/records_json.h"

namespace velmora {
namespace {

TEST(PreferencesFrame, FollowsTheWindow) {
  struct Case {
    int w, h;
    PreferencesFrame frame;
  };
  // The dialog is 32 px narrower than the window, up to 860. The second number fits the window
  // height less 200, held between 320 and 560: 720 gives 520, while 500 gives 320 instead of 300.
  // The third changes from 150 to 190 once the dialog is 700 wide, which the rows for 731 and 732
  // pin down.
  const Case cases[] = {
      {600, 500, {568, 320, 150}}, {1100, 720, {860, 520, 190}},  {732, 720, {700, 520, 190}},
      {731, 720, {699, 520, 150}}, {1100, 1000, {860, 560, 190}}, {360, 420, {328, 320, 150}},
  };
  for (const auto& c : cases) EXPECT_EQ(preferences_frame(c.w, c.h), c.frame) << c.w << " x " << c.h;
}

TEST(PreferencesPages, TableAndTitles) {
  // Both arrays need an entry for each page in the page order, because the loop runs to
  // kPreferencesPageCount and uses the same index for the table and the arrays.
  const char* titles[] = {"General", "Files", "AI & summaries", "Appearance", "Tools", "Models"};
  const char* icons[] = {"settings", "folder", "sparkles", "palette", "command", "audio-waveform"};
  for (int i = 0; i < kPreferencesPageCount; ++i) {
    EXPECT_STREQ(page_info(i).title, titles[i]);
    EXPECT_STREQ(page_info(i).icon, icons[i]);
    EXPECT_EQ(page_index_by_title(titles[i]), i);
  }
  // The lookup is exact. Another case, a trailing space or an empty title finds nothing and falls
  // back to page 0, so the caller gets a valid index whatever the text.
  EXPECT_EQ(page_index_by_title("tools"), 0);
  EXPECT_EQ(page_index_by_title("Tools "), 0);
  EXPECT_EQ(page_index_by_title(""), 0);
}

// An empty query keeps the whole list. Spaces around the query and its letter case do not count,
// as "  FOLDER " shows, and a query without a match gives an empty list instead of falling back to
// a page.
TEST(PreferencesSearch, NarrowsThePages) {
  EXPECT_EQ(pages_matching(""), (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(pages_matching("model"), (std::vector<int>{0, 2}));
  EXPECT_EQ(pages_matching("accuracy"), (std::vector<int>{0}));
  EXPECT_EQ(pages_matching("  FOLDER "), (std::vector<int>{2}));
  EXPECT_EQ(pages_matching("colour"), (std::vector<int>{3}));
  EXPECT_EQ(pages_matching("zzz"), (std::vector<int>{}));
  EXPECT_EQ(pages_matching("anthropic", tldr_destination_text("")), (std::vector<int>{0}));
}

TEST(PreferencesTexts, TldrDestination) {
  struct Case {
    const char* model_text;
    const char* destination;
  };
  // A bare name such as "opus" and the empty text both count as Claude. A local provider needs an
  // id after the colon, so "ollama" alone is as unavailable as an unknown prefix.
  const Case cases[] = {{"", "Anthropic through Claude Code"},
                        {"opus", "Anthropic through Claude Code"},
                        {"ollama:llama3", "Ollama on this computer"},
                        {"mystery:thing", "an unavailable provider"},
                        {"ollama", "an unavailable provider"}};
  for (const auto& c : cases)
    EXPECT_EQ(tldr_destination_text(c.model_text),
              std::string("The title, channel, language and full transcript go to ") + c.destination + ".")
        << c.model_text;
}

// Every control sends one patch with one field.
TEST(PreferencesPatches, ExactJson) {
  struct Case {
    Patch patch;
    const char* json;
  };
  const Case cases[] = {
      {text_patch(SettingField::Language, "auto"), R"({"language":"auto"})"},
      {text_patch(SettingField::FileFormat, "txt"), R"({"fileFormat":"txt"})"},
      {text_patch(SettingField::FileFormat, ""), R"({"fileFormat":""})"},
      {text_patch(SettingField::Model, "small"), R"({"model":"small"})"},
      {text_patch(SettingField::TldrModel, "codex:gpt-5"), R"({"tldrModel":"codex:gpt-5"})"},
      {text_patch(SettingField::GroupingModel, ""), R"({"groupingModel":""})"},
      {text_patch(SettingField::TldrContext, "provider"), R"({"tldrContext":"provider"})"},
      {text_patch(SettingField::Folder, "/home/u/T"), R"({"folder":"/home/u/T"})"},
      {flag_patch(SettingField::Tldr, true), R"({"tldr":true})"},
      {flag_patch(SettingField::FileTimestamps, false), R"({"fileTimestamps":false})"},
      {flag_patch(SettingField::KeepAudio, true), R"({"keepAudio":true})"},
  };
  // Comparing the whole text also shows what is left out: absent fields write no key at all, while
  // a field set to the empty string is written as "", which is how a choice is cleared.
  for (const auto& c : cases) EXPECT_EQ(dump_json(write_json(c.patch)), c.json);
}

TEST(ProviderDialog, SavedValues) {
  struct Case {
    Provider provider;
    const char* typed;
    const char* saved;  // nullptr: refused, the dialog stays open
  };
  // One character over the limit. The string has its own variable because the table keeps only its
  // c_str() pointer, which must stay valid until the loop has ended.
  const std::string long_id(kMaxModelIdLength + 1, 'a');
  // Typed text is trimmed, then joined to the provider's word: "gpt-5" becomes "codex:gpt-5".
  // "opus" is saved bare, but "Opus" is not recognised as that name and gets the prefix. Blank
  // input means the provider's default for the cloud providers and is refused for Ollama and LM
  // Studio, which need an id. An id may hold a colon itself, as in "ollama:llama3:8b".
  const Case cases[] = {
      {Provider::Claude, "  opus  ", "opus"},
      {Provider::Claude, "Opus", "claude:Opus"},
      {Provider::Claude, "claude-sonnet", "claude:claude-sonnet"},
      {Provider::Claude, "", "sonnet"},
      {Provider::Codex, "", "codex"},
      {Provider::Codex, "   ", "codex"},
      {Provider::Codex, "gpt-5", "codex:gpt-5"},
      {Provider::Grok, "", "grok"},
      {Provider::OpenCode, "anthropic/claude-x", "opencode:anthropic/claude-x"},
      {Provider::OpenCode, "", "opencode"},
      // Local providers use the words the model parser reads, with an id.
      {Provider::LlamaCpp, "my-model", "llamacpp:my-model"},
      {Provider::LmStudio, "qwen3", "lmstudio:qwen3"},
      {Provider::Ollama, "llama3:8b", "ollama:llama3:8b"},
      {Provider::Ollama, "", nullptr},
      {Provider::LmStudio, " ", nullptr},
      // Typed ids stay one plain word for the provider's command line.
      {Provider::Codex, "--dangerous", nullptr},
      {Provider::Claude, "-p", nullptr},
      {Provider::Codex, "gpt\n5", nullptr},
      {Provider::Codex, "gpt\x01", nullptr},
      {Provider::Codex, long_id.c_str(), nullptr},
  };
  for (const auto& c : cases) {
    auto r = provider_model_value(c.provider, c.typed);
    if (c.saved) {
      // Stops the test on a refusal, since the next line reads the value, which a failed result
      // does not have.
      ASSERT_TRUE(r.ok()) << c.typed << ": " << r.error();
      EXPECT_EQ(*r, c.saved);
    } else {
      EXPECT_FALSE(r.ok()) << c.typed << " gave " << (r.ok() ? *r : "");
    }
  }
  // The other side of the limit: an id of exactly kMaxModelIdLength characters is still accepted.
  EXPECT_TRUE(provider_model_value(Provider::Codex, std::string(kMaxModelIdLength, 'a')).ok());
}

TEST(ProviderDialog, Texts) {
  EXPECT_EQ(provider_dialog_title(Provider::Claude), "Claude model");
  // The title uses the product's spelling, not the word "lmstudio" that goes into the saved value.
  EXPECT_EQ(provider_dialog_title(Provider::LmStudio), "LM Studio model");
  EXPECT_EQ(provider_dialog_description(Provider::OpenCode),
            "Enter provider/model, or leave blank for the OpenCode default.");
  EXPECT_EQ(provider_dialog_description(Provider::Grok),
            "Enter a model ID supported by your account, or leave blank for the default.");
}

TEST(CustomContextDialog, Values) {
  struct Case {
    const char* typed;
    std::optional<std::string> saved;
  };
  // Whole numbers from 2048 to 1048576 are accepted, both ends included, and saved without a plus
  // sign or leading zeros; "016384" is read as decimal, not octal. Unlike a model id, the text is
  // not trimmed. "provider" is a valid setting but not a number, so it is refused here, and the
  // thirty-digit row covers a number too large for the usual integer types.
  const Case cases[] = {
      {"2048", "2048"},
      {"1048576", "1048576"},
      {"+8192", "8192"},
      {"0008192", "8192"},
      {"016384", "16384"},
      {"2047", std::nullopt},
      {"1048577", std::nullopt},
      {"0", std::nullopt},
      {"", std::nullopt},
      {"provider", std::nullopt},
      {"2,048", std::nullopt},
      {" 4096", std::nullopt},
      {"4096 ", std::nullopt},
      {"4096.0", std::nullopt},
      {"-4096", std::nullopt},
      {"+", std::nullopt},
      {"123456789012345678901234567890", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(custom_context_value(c.typed), c.saved) << c.typed;
}

TEST(ContextMenu, EntriesAndLabels) {
  auto entries = context_menu_entries("16384");
  ASSERT_EQ(entries.size(), 3u);
  // The last field is the value an entry stands for. Automatic carries an empty text, which is a
  // real value to save, while Custom carries none, because its number is not known until the user
  // types it. With "16384" saved, Custom is the checked entry.
  EXPECT_EQ(entries[0], (ContextMenuEntry{"Automatic", false, std::string()}));
  EXPECT_EQ(entries[1], (ContextMenuEntry{"Use provider settings", false, std::string("provider")}));
  EXPECT_EQ(entries[2], (ContextMenuEntry{"Custom\u2026", true, std::nullopt}));
  // A saved text that is neither "provider" nor a usable number checks Automatic instead of
  // leaving the menu without a mark.
  EXPECT_TRUE(context_menu_entries("abc")[0].checked);
  EXPECT_TRUE(context_menu_entries("provider")[1].checked);

  struct Case {
    const char* text;
    const char* label;
  };
  // The label follows the same range as the typed value: 1000 and 1048577 lie outside it and show
  // as Automatic, and "+2048" is shown without its sign.
  const Case cases[] = {{"4096", "4096 tokens"},  {"+2048", "2048 tokens"}, {"1000", "Automatic"},
                        {"1048577", "Automatic"}, {"2048a", "Automatic"},   {"+", "Automatic"},
                        {"-4096", "Automatic"},   {"", "Automatic"},        {"provider", "Use provider settings"}};
  for (const auto& c : cases) EXPECT_EQ(context_view(c.text).label, c.label) << c.text;
}

// Makes a tool status for the model rows; a path is filled in only for a found tool, and the last
// text, the install command, stays empty.
ToolStatus tool(const char* name, bool found) { return {name, found, found ? "/usr/bin/x" : "", ""}; }

TEST(ModelRows, OnlyCodexFound) {
  Settings s;
  s.tldrModel = "sonnet";
  // The saved model belongs to Claude, whose tool is missing. Its entry is still listed and
  // checked, so the menu shows what is saved, while the description says that it cannot be used.
  auto v = model_row_view(ModelRowKind::Tldr, s, {tool("codex", true), tool("claude", false)}, std::nullopt, false);
  ASSERT_EQ(v.entries.size(), 2u);
  EXPECT_EQ(v.entries[0], (ModelMenuEntry{"codex", "Cloud \u00b7 Codex", false}));
  EXPECT_EQ(v.entries[1], (ModelMenuEntry{"sonnet", "Cloud \u00b7 Sonnet", true}));
  EXPECT_EQ(v.button_label, "Sonnet");
  EXPECT_EQ(v.description, "The selected provider is unavailable. Choose an installed provider or check Tools.");
  // The bare name "sonnet" has no provider prefix, yet the row still has to work out that Claude's
  // dialog is the one to open.
  EXPECT_EQ(v.set_model_provider, Provider::Claude);
  EXPECT_EQ(v.context, ModelRowView::Context::None);
  EXPECT_TRUE(v.enabled);
}

TEST(ModelRows, GroupingSameAsTldr) {
  Settings s;
  s.tldrModel = "ollama:llama3";
  std::vector<LocalProvider> local{{Provider::Ollama, {"llama3"}, "2 models"}};
  auto v = model_row_view(ModelRowKind::Grouping, s, {}, local, false);
  ASSERT_FALSE(v.entries.empty());
  // With no grouping model set, the first entry stands for the empty value and is checked. The
  // provider named in the description below then comes from tldrModel.
  EXPECT_EQ(v.entries[0], (ModelMenuEntry{"", "Same as TLDR", true}));
  EXPECT_EQ(v.entries[1].text, "Local \u00b7 Ollama \u00b7 llama3");
  EXPECT_EQ(v.button_label, "Same as TLDR");
  EXPECT_EQ(v.description,
            "Titles, channels, IDs, existing topics and a TLDR or short excerpt from each transcript go to Ollama on "
            "this computer.");
  EXPECT_FALSE(v.set_model_provider.has_value());
  EXPECT_EQ(v.menu_id, "grouping-model-menu");
}

TEST(ModelRows, SavedLocalModelUnavailable) {
  Settings s;
  s.tldrModel = "lmstudio:qwen";
  const std::string warning = "Saved model unavailable. Start its app or choose another model.";
  // An empty list means the search ran and found nothing, so the saved model is reported as
  // unavailable. While a check is running, or before any result exists (nullopt), nothing is known
  // yet and the warning must not appear.
  EXPECT_EQ(model_row_view(ModelRowKind::Tldr, s, {}, std::vector<LocalProvider>{}, false).description, warning);
  EXPECT_NE(model_row_view(ModelRowKind::Tldr, s, {}, std::vector<LocalProvider>{}, true).description, warning);
  EXPECT_NE(model_row_view(ModelRowKind::Tldr, s, {}, std::nullopt, false).description, warning);
  auto v = model_row_view(ModelRowKind::Tldr, s, {}, std::vector<LocalProvider>{}, false);
  EXPECT_EQ(v.context, ModelRowView::Context::Menu);
  // The saved model is added as the last entry although no provider offered it; otherwise the menu
  // would have nothing checked.
  EXPECT_TRUE(v.entries.back().checked);
  EXPECT_EQ(v.entries.back().text, "Local \u00b7 LM Studio \u00b7 qwen");
}

TEST(ModelRows, ContextBlockAndSetModel) {
  Settings s;
  s.tldrModel = "llamacpp:m";
  // The three kinds of context block: llama.cpp gets a note, LM Studio gets the menu (see the test
  // above), and a cloud model gets none.
  EXPECT_EQ(model_row_view(ModelRowKind::Tldr, s, {}, std::nullopt, false).context, ModelRowView::Context::LlamaNote);
  s.tldrModel = "claude:opus";
  auto v = model_row_view(ModelRowKind::Tldr, s, {}, std::nullopt, false);
  EXPECT_EQ(v.context, ModelRowView::Context::None);
  EXPECT_EQ(v.set_model_provider, Provider::Claude);
  // The dialog starts with the id alone. The "claude:" prefix is taken off, as the dialog puts it
  // back when saving.
  EXPECT_EQ(v.set_model_initial, "opus");
  // Without settings there is no model to change, so the row is disabled and offers no provider
  // dialog.
  auto none = model_row_view(ModelRowKind::Tldr, std::nullopt, {}, std::nullopt, false);
  EXPECT_FALSE(none.enabled);
  EXPECT_FALSE(none.set_model_provider.has_value());  // empty selected value
}

TEST(LocalFinder, Texts) {
  // Neither a result nor a running check: the note for an empty list shows. Having the "lms" tool
  // changes the description, because a refresh may then start LM Studio.
  auto idle = local_finder_view(Settings{}, {tool("lms", true)}, std::nullopt, false);
  EXPECT_EQ(idle.description, "Refresh can start LM Studio to verify downloads.");
  EXPECT_EQ(idle.button_label, "Refresh");
  EXPECT_TRUE(idle.enabled);
  EXPECT_FALSE(idle.empty_note.empty());
  // During a check the button is disabled and the empty note hidden, since the result is still
  // open.
  auto checking = local_finder_view(Settings{}, {}, std::nullopt, true);
  EXPECT_EQ(checking.button_label, "Checking\u2026");
  EXPECT_FALSE(checking.enabled);
  EXPECT_TRUE(checking.empty_note.empty());
  EXPECT_EQ(checking.description, "Checks LM Studio, Ollama and llama.cpp on this computer.");
  auto found =
      local_finder_view(std::nullopt, {}, std::vector<LocalProvider>{{Provider::Ollama, {"a"}, "1 model"}}, false);
  // Known providers are listed even without settings, but the button stays disabled.
  EXPECT_FALSE(found.enabled);
  ASSERT_EQ(found.lines.size(), 1u);
  EXPECT_EQ(found.lines[0], (std::pair<std::string, std::string>{"Ollama", "1 model"}));
  EXPECT_TRUE(found.empty_note.empty());
}

TEST(FilesPage, FolderAndKeepAudio) {
  Settings s;
  s.folder = "/home/user/Documents/Transcripts";
  EXPECT_EQ(folder_value_text(s, "/home/user"), "~/Documents/Transcripts");
  // A slash at the end of the home folder makes no difference. A home of "/" shortens nothing, or
  // every absolute path would turn into one starting with "~".
  EXPECT_EQ(folder_value_text(s, "/home/user/"), "~/Documents/Transcripts");
  EXPECT_EQ(folder_value_text(s, "/"), "/home/user/Documents/Transcripts");
  s.folder = "/home/username/x";
  // The home folder must match whole path parts: "/home/username" begins with the same letters as
  // "/home/user" but is another folder.
  EXPECT_EQ(folder_value_text(s, "/home/user"), "/home/username/x");

  s.keepAudio = true;
  // With no file format set, the stored keepAudio flag is true but the row shows unchecked and
  // disabled. Setting a format enables the row, and the flag shows again.
  auto none = keep_audio_view(s);
  EXPECT_EQ(none.value, "Audio can be kept only when a file is saved");
  EXPECT_FALSE(none.checked);
  EXPECT_FALSE(none.enabled);
  s.fileFormat = "md";
  s.keepAudio = false;
  auto off = keep_audio_view(s);
  EXPECT_EQ(off.value, "Deleted afterwards");
  EXPECT_TRUE(off.enabled);
  EXPECT_FALSE(off.checked);
  s.keepAudio = true;
  EXPECT_EQ(keep_audio_view(s).value, "Kept next to the file");
  EXPECT_FALSE(keep_audio_view(std::nullopt).enabled);
}

TEST(ToolsPage, Rows) {
  ToolStatus found{"yt-dlp", true, "/home/user/.local/bin/yt-dlp", ""};
  auto f = tool_row_view(found, "/home/user");
  EXPECT_EQ(f.detail, "~/.local/bin/yt-dlp");
  // A found tool shows its path with the home folder shortened and has nothing to copy. A missing
  // one uses its install command for both the detail and the copy text.
  EXPECT_TRUE(f.copy.empty());
  ToolStatus missing{"ffmpeg", false, "", "sudo apt install ffmpeg"};
  auto m = tool_row_view(missing, "/home/user");
  EXPECT_EQ(m.detail, "sudo apt install ffmpeg");
  EXPECT_EQ(m.copy, "sudo apt install ffmpeg");
}

TEST(SpeechModels, Texts) {
  ModelInfo m{"small", 1536, 70, 80, false};
  // The size is given in megabytes and divided by 1024: 1536 becomes 1.5 GB.
  EXPECT_EQ(speech_model_details(m), "1.5 GB \u00b7 Speed 70% \u00b7 Accuracy 80%");
  EXPECT_EQ(speech_menu_text(m), "small  \u00b7  1.5 GB \u00b7 Speed 70% \u00b7 Accuracy 80%");
  EXPECT_EQ(speech_button_label(std::nullopt), "\u2026");
  Settings s;
  // Unknown settings and an empty model name give the same placeholder, so the button is never
  // blank.
  EXPECT_EQ(speech_button_label(s), "\u2026");
  s.model = "base";
  EXPECT_EQ(speech_button_label(s), "base");
  auto badges = speech_model_badges(m, "small");
  EXPECT_TRUE(badges.is_default);
  EXPECT_FALSE(badges.downloaded);
}

}  // namespace
}  // namespace velmora
