/*
 * Checks the menu tables built in velmora::menus from plain values: row order, labels, separators,
 * icons, checks, and the action or handler a row carries. Most tests flatten a table with labels()
 * and compare the whole list, then read single rows by index or through entry(). The separator
 * test covers the helper that keeps menus tidy when an optional section is absent. The fixture at
 * the end works on real files in a temporary directory, because whether a transcript may be opened
 * depends on what is on disk.
 */
#include "palette/menus.h"

#include <sys/stat.h>

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "files_support.h"
#include "temp_env.h"
#include "workspace/menus.h"

namespace velmora::menus {
namespace {

using ::testing::ElementsAre;

// Labels with "-" for separators.
std::vector<std::string> labels(const Table& t) {
  std::vector<std::string> out;
  for (const Entry& e : t) out.push_back(e.separator ? "-" : e.label);
  return out;
}

// Finds the first row with this label. The result refers into the table, so the table must outlive
// it. A missing label is recorded as a failure, but the test runs on.
const Entry& entry(const Table& t, std::string_view label) {
  for (const Entry& e : t)
    if (e.label == label) return e;
  // Static, because the function returns a reference and a local would be gone by the time the
  // caller reads it.
  static Entry none;
  ADD_FAILURE() << "no entry " << label;
  return none;
}

TEST(AppMenu, TwoSeparatorsAfterThePaletteAndBeforeQuit) {
  std::vector<std::string> got;
  // The explicit std::string gives both arms of the conditional one type.
  for (const auto& item : workspace::app_menu()) got.push_back(item.separator ? "-" : std::string(item.label));
  EXPECT_THAT(got, ElementsAre("Add Files\u2026", "Command Palette", "-", "Preferences", "Keyboard Shortcuts", "Theme",
                               "Switch Light and Dark", "Check for Updates", "About Velmora", "-", "Quit"));
}

TEST(ExportMenu, MarkdownThenPlainText) {
  Table t = export_menu();
  EXPECT_THAT(labels(t), ElementsAre("Markdown (.md)\u2026", "Plain Text (.txt)\u2026"));
  EXPECT_EQ(t[0].action, ActionId::ExportMarkdown);
  EXPECT_EQ(t[1].action, ActionId::ExportText);
  EXPECT_TRUE(t[0].icon.empty());
}

TEST(ReaderMenu, WithoutAFileNoOpenOrShowAndOneSeparatorBeforeLargerText) {
  // With no file path the two file rows drop out, yet exactly one separator stays between the TLDR
  // row and the text size rows.
  Table t = reader_menu({false, std::nullopt, false});
  EXPECT_THAT(labels(t), ElementsAre("Generate TLDR", "-", "Larger Text", "Smaller Text", "Minimap", "-", "Delete"));
  EXPECT_EQ(t[0].action, ActionId::GenerateTldr);
  EXPECT_EQ(t[0].icon, "sparkles");
  EXPECT_TRUE(entry(t, "Minimap").checkable);
  EXPECT_FALSE(entry(t, "Minimap").checked);
  EXPECT_EQ(entry(t, "Delete").action, ActionId::DeleteTranscript);
  EXPECT_EQ(entry(t, "Delete").icon, "trash");
}

TEST(ReaderMenu, WithAFileAndATldr) {
  Table t = reader_menu({true, std::string("/home/a/Talk.md"), true});
  EXPECT_THAT(labels(t), ElementsAre("Re-run TLDR", "Open File", "Show File", "-", "Larger Text", "Smaller Text",
                                     "Minimap", "-", "Delete"));
  // Only the label changes to "Re-run TLDR"; the row triggers the same action as "Generate TLDR".
  EXPECT_EQ(t[0].action, ActionId::GenerateTldr);
  EXPECT_EQ(t[1].handler, Handler::OpenFile);
  EXPECT_EQ(t[1].value, "/home/a/Talk.md");
  EXPECT_EQ(t[1].icon, "file");
  EXPECT_EQ(t[2].handler, Handler::ShowFile);
  EXPECT_EQ(t[2].icon, "folder-open");
  // The file rows carry a handler and the path in value instead of an action, since they need to
  // know which file they act on.
  EXPECT_FALSE(t[1].action.has_value());
  EXPECT_TRUE(entry(t, "Minimap").checked);
  EXPECT_EQ(entry(t, "Minimap").action, ActionId::ToggleMinimap);
}

// On an empty table or after another separator the call does nothing, so a caller can add one
// after an optional section without checking whether that section produced rows.
TEST(Separators, NeverFirstNeverTwice) {
  Table t;
  add_separator(t);
  EXPECT_TRUE(t.empty());
  t = export_menu();
  // The first call adds a row and the second finds a separator already last, so three rows remain,
  // not four.
  add_separator(t);
  add_separator(t);
  EXPECT_THAT(labels(t), ElementsAre("Markdown (.md)\u2026", "Plain Text (.txt)\u2026", "-"));
}

TEST(TextContextMenu, CopySelectionOnlyWithASelection) {
  EXPECT_THAT(labels(text_context_menu(std::nullopt)), ElementsAre("Select All Text", "Copy Transcript", "Copy TLDR"));
  // An empty string counts as no selection, the same as nullopt.
  EXPECT_THAT(labels(text_context_menu(std::string())), ElementsAre("Select All Text", "Copy Transcript", "Copy TLDR"));
  // The last row is Copy TLDR. It stays in the menu either way, and only the second argument
  // decides whether it is enabled.
  EXPECT_FALSE(text_context_menu(std::nullopt).back().enabled);
  EXPECT_TRUE(text_context_menu(std::nullopt, true).back().enabled);
  EXPECT_EQ(text_context_menu(std::nullopt).back().action, ActionId::CopyTldr);
  Table t = text_context_menu(std::string("two words"));
  EXPECT_THAT(labels(t), ElementsAre("Copy Selection", "Select All Text", "Copy Transcript", "Copy TLDR"));
  EXPECT_EQ(t[0].handler, Handler::CopySelection);
  EXPECT_EQ(t[0].value, "two words");
  EXPECT_EQ(t[1].handler, Handler::SelectAll);
  EXPECT_EQ(t[2].action, ActionId::CopyTranscript);
}

// Row position and mode number are the same thing here: mode 1 must check row 1, "Use provider
// settings", and leave rows 0 and 2 unchecked.
TEST(ContextLengthMenu, TheCurrentModeIsChecked) {
  for (int mode = 0; mode < 3; ++mode) {
    Table t = context_length_menu(mode, "32768");
    // An ASSERT, not an EXPECT: the loop below indexes three rows, and a shorter table would be
    // read past its end.
    ASSERT_THAT(labels(t), ElementsAre("Automatic", "Use provider settings", "Custom\u2026"));
    for (int m = 0; m < 3; ++m) {
      EXPECT_EQ(t[m].checked, m == mode);
      EXPECT_EQ(t[m].mode, m);
      EXPECT_EQ(t[m].handler, Handler::ContextMode);
    }
    // The Custom row carries the given token text in all three modes, not just when it is the
    // checked one.
    EXPECT_EQ(t[2].value, "32768");
  }
}

TEST(SummaryModelMenu, LocalAndCloudPrefixes) {
  struct Case {
    std::string spec;
    std::string label;
  };
  // The spec decides the prefix, never the label. The local apps give "Local", even for
  // "llamacpp:" with nothing after the colon. An empty spec and OpenCode give no prefix. The rest
  // give "Cloud", including the bare "sonnet" and the unknown "mystery:x".
  for (const Case& c : {Case{"", "Sonnet"}, Case{"claude:opus", "Cloud \u00B7 Sonnet"},
                        Case{"sonnet", "Cloud \u00B7 Sonnet"}, Case{"codex:gpt", "Cloud \u00B7 Sonnet"},
                        Case{"grok:3", "Cloud \u00B7 Sonnet"}, Case{"mystery:x", "Cloud \u00B7 Sonnet"},
                        Case{"opencode:m", "Sonnet"}, Case{"lmstudio:qwen", "Local \u00B7 Sonnet"},
                        Case{"ollama:llama3", "Local \u00B7 Sonnet"}, Case{"llamacpp:", "Local \u00B7 Sonnet"}}) {
    // All cases share this one assertion, so the spec is printed to tell which of them failed.
    EXPECT_EQ(summary_model_label("Sonnet", c.spec), c.label) << c.spec;
  }
}

TEST(SummaryModelMenu, CheckedOnlyOnAnExactSpec) {
  std::vector<ModelChoiceItem> choices{{"Default", ""}, {"Opus", "claude:opus"}, {"Qwen", "ollama:qwen"}};
  Table t = summary_model_menu(choices, "claude:opus");
  EXPECT_THAT(labels(t), ElementsAre("Default", "Cloud \u00B7 Opus", "Local \u00B7 Qwen"));
  EXPECT_FALSE(t[0].checked);
  EXPECT_TRUE(t[1].checked);
  EXPECT_EQ(t[1].value, "claude:opus");
  EXPECT_EQ(t[1].handler, Handler::SummaryModel);
  // The comparison is case-sensitive: a spec that differs only in capitals checks nothing.
  EXPECT_FALSE(summary_model_menu(choices, "Claude:Opus")[1].checked);
  // The default choice has an empty value, so an empty current spec is an exact match for it.
  EXPECT_TRUE(summary_model_menu(choices, "")[0].checked);
  EXPECT_EQ(kSummaryMenuMaxHeight, 320);
}

TEST(SpeechModelMenu, TwoSpacesAroundTheFirstDot) {
  ModelInfo small{"small", 466, 70, 80, true};
  ModelInfo large{"large-v3", 2900, 20, 97, false};
  // The check follows the alias given as current; the last field of ModelInfo differs between the
  // two models but does not affect it. Sizes switch to GB in steps of 1000: 466 stays "466 MB" and
  // 2900 becomes "2.9 GB".
  Table t = speech_model_menu({small, large}, "large-v3");
  EXPECT_THAT(labels(t), ElementsAre("small  \u00B7  466 MB \u00B7 Speed 70% \u00B7 Accuracy 80%",
                                     "large-v3  \u00B7  2.9 GB \u00B7 Speed 20% \u00B7 Accuracy 97%"));
  EXPECT_FALSE(t[0].checked);
  EXPECT_TRUE(t[1].checked);
  EXPECT_EQ(t[1].value, "large-v3");
  EXPECT_EQ(t[1].handler, Handler::SpeechModel);
}

class TranscriptFiles : public ::testing::Test {
 protected:
  // Writes a small file in the test's directory and returns its path. The default mode has no
  // execute bits; a test passes 0755 to get an executable file.
  std::string make(const std::string& name, mode_t mode = 0644) {
    return velmora_test::write_file((dir_ / name).string(), "text", static_cast<int>(mode));
  }
  velmora_test::TempDir tmp_{"velmora-palette-files"};
  // Must stay below tmp_: members are initialised in declaration order, and this one copies the
  // path of the directory that tmp_ provides.
  const std::filesystem::path dir_ = tmp_.path;
};

TEST_F(TranscriptFiles, OnlyExistingPlainMarkdownOrTextFiles) {
  const std::string md = make("Talk.md");
  // The upper-case extension checks that the suffix is compared without regard to case.
  const std::string txt = make("Talk.TXT");
  EXPECT_EQ(openable_transcript_file(md), md);
  EXPECT_EQ(openable_transcript_file(txt), txt);
  // The extension is allowed here, so the execute bits alone cause the refusal.
  EXPECT_EQ(openable_transcript_file(make("run.md", 0755)), std::nullopt);
  EXPECT_EQ(openable_transcript_file(make("app.desktop")), std::nullopt);
  EXPECT_EQ(openable_transcript_file(make("script.sh")), std::nullopt);
  EXPECT_EQ(openable_transcript_file((dir_ / "missing.md").string()), std::nullopt);
  EXPECT_EQ(openable_transcript_file("Talk.md"), std::nullopt);  // relative
  EXPECT_EQ(openable_transcript_file(""), std::nullopt);
  // A directory passes the name check and exists, so it must be refused for not being a regular
  // file.
  std::filesystem::create_directory(dir_ / "folder.md");
  EXPECT_EQ(openable_transcript_file((dir_ / "folder.md").string()), std::nullopt);
  // A link is judged by what it points to.
  const std::string desktop = make("launcher.desktop");
  std::filesystem::create_symlink(desktop, dir_ / "notes.md");
  EXPECT_EQ(openable_transcript_file((dir_ / "notes.md").string()), std::nullopt);
  std::filesystem::create_symlink(md, dir_ / "alias.md");
  // The result is the path of the target, not of the link, so what gets opened is the file that
  // was judged.
  EXPECT_EQ(openable_transcript_file((dir_ / "alias.md").string()), md);
}

}  // namespace
}  // namespace velmora::menus
