// The Preferences rows follow a change of state in place, over an engine
// the test answers by hand: the same widgets show the new values, only the
// parts that change come or go, a focused control keeps its focus, the page
// keeps its scroll position, a part that comes takes its place in the Tab
// order, and the page looks just as one made anew for the same state.

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <vector>

#include "../shell/scripted_engine.h"
#include "appearance/appearance.h"
#include "base/prefs_store.h"
#include "preferences/preferences_window.h"
#include "preferences/theme_cards.h"
#include "prefs/preferences.h"
#include "shell_support.h"
#include "startup/app_start.h"
#include "ui/pieces.h"
#include "workspace/workspace.h"

namespace velmora {
namespace {

using testing::Scripted;
using testing::ScopedEnv;
using testing::settle;

ToolStatus found(const std::string& name) { return {name, true, "/usr/bin/" + name, ""}; }
ToolStatus missing(const std::string& name, const std::string& hint) { return {name, false, "", hint}; }
ModelInfo speech_model(const std::string& alias, bool downloaded) { return {alias, 75, 90, 60, downloaded}; }
LocalProvider ollama() { return {Provider::Ollama, {"llama3"}, "Running \u00b7 1 model"}; }

template <class T>
Json list(const std::vector<T>& items) {
  Json a = Json::array();
  for (const T& item : items) a.push_back(write_json(item));
  return a;
}

class RowsFollowTheState;

// The Models page's list at the start.
const std::vector<ModelInfo> kModels = {speech_model("tiny", false),  speech_model("base", false),
                                        speech_model("small", false), speech_model("medium", false),
                                        speech_model("large", false), speech_model("turbo", true)};

// One change of state and what the open page shows after it.
struct Case {
  const char* name;
  PreferencesPage page;
  // The state the page opens in, and the change.
  std::function<void(RowsFollowTheState&)> before, change;
  // Widgets (paths, see at()) that are the same objects after the change.
  std::vector<QString> kept;
  // The parts that go (with what they hold); every other widget stays.
  std::vector<QString> gone;
  QString focus;   // keeps the focus
  QString tab_to;  // where Tab goes from it afterwards, when given
  std::function<void(RowsFollowTheState&)> shows;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class RowsFollowTheState : public ::testing::TestWithParam<Case> {
 protected:
  // Before the model: a home of the test's own, a light appearance.
  QTemporaryDir home_;
  ScopedEnv home_env_{"HOME", home_.path().toStdString()};
  ScopedEnv xdg_env_{"XDG_CONFIG_HOME", home_.path().toStdString() + "/cfg"};
  ScopedEnv theme_env_{"VELMORA_THEME", std::nullopt};
  ScopedEnv appearance_env_{"VELMORA_APPEARANCE", "light"};

 public:
  // A path of object names inside the card; "=TEXT" is the label showing
  // TEXT, ".." the widget holding the one before.
  QWidget* at(const QString& path) const {
    QWidget* w = card();
    for (const QString& part : path.split('/')) {
      if (!w) return nullptr;
      if (part == "..") {
        w = w->parentWidget();
        continue;
      }
      QWidget* next = nullptr;
      if (part.startsWith('=')) {
        for (QLabel* l : w->findChildren<QLabel*>())
          if (l->text() == part.mid(1) && !next) next = l;
      } else {
        next = w->findChild<QWidget*>(part);
      }
      w = next;
    }
    return w;
  }
  QString text(const QString& path) const {
    QWidget* w = at(path);
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
    if (auto* l = qobject_cast<ui::ElidedLabel*>(w)) return l->fullText();
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    return "(no " + path + ")";
  }
  bool enabled(const QString& path) const { return at(path) && at(path)->isEnabled(); }
  bool checked(const QString& path) const {
    auto* b = qobject_cast<QAbstractButton*>(at(path));
    return b && b->isChecked();
  }
  bool busy(const QString& path) const { return at(path) && at(path)->property("busy").toBool(); }
  // The object names of the rows of a list, in their order on the page.
  std::vector<std::string> rows(const QString& list) const {
    std::vector<std::string> names;
    if (QWidget* w = at(list))
      for (int i = 0; w->layout() && i < w->layout()->count(); ++i)
        if (QWidget* row = w->layout()->itemAt(i)->widget()) names.push_back(row->objectName().toStdString());
    return names;
  }

  std::string home_path() const { return home_.path().toStdString(); }
  void set(const Patch& patch) { s_.model->change_settings(patch); }
  // The tools and a few more found ones, so that the Tools page scrolls.
  void tools(std::vector<ToolStatus> tools) {
    for (const char* more : {"whisper-cli", "ffprobe", "sox"}) tools.push_back(found(more));
    s_.model->refresh_tools(false);
    s_.reply("tools", list(tools));
  }
  void models(const std::vector<ModelInfo>& models) {
    s_.model->load_models();
    s_.reply("models", list(models));
  }
  void providers(const std::vector<LocalProvider>& found) {
    s_.model->load_local_providers(false);
    s_.reply("localProviders", list(found));
  }
  // The TLDR model row as the core describes it now.
  ModelRowView tldr_view() const {
    const AppModel& m = *s_.model;
    return model_row_view(ModelRowKind::Tldr, m.effective_settings(), m.tools(), m.providers(), m.providers_loading());
  }

  Scripted s_;
  // Answered when the dialog opens.
  std::vector<LocalProvider> start_providers_;

 protected:
  void SetUp() override {
    ASSERT_TRUE(home_.isValid());
    s_.handshake();
    models(kModels);
    window_ = std::make_unique<QMainWindow>();
    workspace_ = new Workspace(s_.model.get(), workspace_parts(), window_.get());
    window_->setCentralWidget(workspace_);
    // The program's smallest window, where the pages scroll.
    window_->setMinimumSize(360, 420);
    window_->resize(360, 420);
    window_->show();
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    // The appearance is in force before a preference changes (a first
    // appearance would build the page anew).
    appearance_ = std::make_unique<LiveAppearance>([] { return std::optional<bool>(false); });
    appearance_->apply();
    settle();
  }
  void TearDown() override {
    window_.reset();
    appearance_.reset();
  }

  PreferencesCard* card() const { return window_->findChild<PreferencesCard*>(); }
  void open(PreferencesPage page) {
    open_preferences(workspace_, page);
    settle();
    s_.reply("localProviders", list(start_providers_));
  }

  std::unique_ptr<LiveAppearance> appearance_;
  std::unique_ptr<QMainWindow> window_;
  Workspace* workspace_ = nullptr;
};

TEST_P(RowsFollowTheState, TheSameWidgetsShowTheNewState) {
  const Case& c = GetParam();
  if (c.before) c.before(*this);
  open(c.page);
  ASSERT_NE(card(), nullptr);
  auto* scroll = card()->findChild<QScrollArea*>("preferences-scroll");
  ASSERT_NE(scroll, nullptr);
  QPointer<QWidget> page = scroll->widget();
  ASSERT_TRUE(page);

  QPointer<QWidget> focus = at(c.focus);
  ASSERT_TRUE(focus) << c.focus.toStdString();
  focus->setFocus(Qt::TabFocusReason);
  ASSERT_EQ(QApplication::focusWidget(), focus.data());
  QScrollBar* bar = scroll->verticalScrollBar();
  // Half way down where the page scrolls (the Files page with a saved
  // file is short enough not to).
  if (c.page != PreferencesPage::Files) { ASSERT_GT(bar->maximum(), 0); }
  bar->setValue(bar->maximum() / 2);
  const int scrolled = bar->value();

  std::vector<QPointer<QWidget>> kept;
  for (const QString& path : c.kept) {
    kept.emplace_back(at(path));
    ASSERT_TRUE(kept.back()) << path.toStdString();
  }
  std::vector<QPointer<QWidget>> gone;
  for (const QString& path : c.gone) {
    gone.emplace_back(at(path));
    ASSERT_TRUE(gone.back()) << path.toStdString();
  }
  // Every widget of the page that is not part of what goes.
  std::vector<std::pair<QPointer<QWidget>, QString>> stay;
  for (QWidget* w : page->findChildren<QWidget*>()) {
    bool goes = false;
    for (const QPointer<QWidget>& g : gone) goes = goes || g == w || g->isAncestorOf(w);
    if (!goes) stay.emplace_back(w, QString(w->metaObject()->className()) + " " + w->objectName());
  }

  c.change(*this);
  settle();

  EXPECT_EQ(scroll->widget(), page.data()) << "the page was made anew";
  for (std::size_t i = 0; i < c.kept.size(); ++i) {
    EXPECT_TRUE(kept[i]) << c.kept[i].toStdString() << " was made anew";
    EXPECT_EQ(at(c.kept[i]), kept[i].data()) << c.kept[i].toStdString();
  }
  for (std::size_t i = 0; i < c.gone.size(); ++i) EXPECT_FALSE(gone[i]) << c.gone[i].toStdString() << " stayed";
  for (const auto& [w, name] : stay) EXPECT_TRUE(w) << name.toStdString() << " went";
  EXPECT_EQ(QApplication::focusWidget(), focus.data());
  EXPECT_EQ(bar->value(), scrolled);
  c.shows(*this);

  if (!c.tab_to.isEmpty()) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), at(c.tab_to)) << c.tab_to.toStdString();
  }

  // And it looks just as the page made anew for the state.
  const QImage shown = page->grab().toImage();
  const int now = bar->value();
  card()->rebuild();
  settle();
  ASSERT_NE(scroll->widget(), page.data());
  ASSERT_EQ(bar->value(), now);
  EXPECT_TRUE(scroll->widget()->grab().toImage() == shown) << "differs from the page made anew";
}

using T = RowsFollowTheState;
using P = PreferencesPage;

const Case kCases[] = {
    {"SpeechModelButton",
     P::General,
     nullptr,
     [](T& t) { t.set(text_patch(SettingField::Model, "tiny")); },
     {"model-menu", "item-speech-model"},
     {},
     "model-menu",
     {},
     [](T& t) { EXPECT_EQ(t.text("model-menu"), "tiny"); }},
    {"TldrDescriptionNamesTheProvider",
     P::General,
     nullptr,
     [](T& t) { t.set(text_patch(SettingField::TldrModel, "ollama:llama3")); },
     {"tldr-switch", "item-tldr"},
     {},
     "tldr-switch",
     {},
     [](T& t) {
       EXPECT_NE(t.at("item-tldr/=" + QString::fromStdString(tldr_destination_text("ollama:llama3"))), nullptr);
       EXPECT_EQ(t.at("item-tldr/=" + QString::fromStdString(tldr_destination_text("claude:sonnet"))), nullptr);
     }},
    {"LocalTldrModelBringsTheContextBlock",
     P::Ai,
     nullptr,
     [](T& t) { t.set(text_patch(SettingField::TldrModel, "ollama:llama3")); },
     {"summary-model-menu", "summary-model-note", "item-tldr-model"},
     {"custom-model0"},
     "summary-model-menu",
     "context-menu",
     [](T& t) {
       EXPECT_EQ(t.text("summary-model-menu"), ui::shown(t.tldr_view().button_label));
       EXPECT_EQ(t.text("summary-model-note"), QString::fromStdString(t.tldr_view().description));
       EXPECT_EQ(t.text("context-menu"), "Automatic");
       EXPECT_TRUE(t.enabled("context-menu"));
     }},
    {"ContextLength",
     P::Ai,
     [](T& t) { t.set(text_patch(SettingField::TldrModel, "ollama:llama3")); },
     [](T& t) { t.set(text_patch(SettingField::TldrContext, "provider")); },
     {"context-menu", "context-description"},
     {},
     "context-menu",
     {},
     [](T& t) {
       EXPECT_EQ(t.text("context-menu"), "Use provider settings");
       EXPECT_EQ(t.text("context-description"), QString::fromStdString(context_view("provider").description));
     }},
    {"LlamaServerNoteReplacesTheContextBlock",
     P::Ai,
     [](T& t) { t.set(text_patch(SettingField::TldrModel, "ollama:llama3")); },
     [](T& t) { t.set(text_patch(SettingField::TldrModel, "llamacpp:m.gguf")); },
     {"summary-model-menu"},
     {"context-menu/../.."},
     "summary-model-menu",
     {},
     [](T& t) {
       EXPECT_EQ(t.text("summary-model-menu"), QString::fromUtf8("llama.cpp \u00b7 m.gguf"));
       EXPECT_NE(t.at("llama-context-note"), nullptr);
     }},
    {"CloudGroupingModelBringsSetModel",
     P::Ai,
     nullptr,
     [](T& t) { t.set(text_patch(SettingField::GroupingModel, "codex:gpt-5")); },
     {"grouping-model-menu", "grouping-model-note"},
     {},
     "grouping-model-menu",
     "custom-model1",
     [](T& t) {
       EXPECT_EQ(t.text("custom-model1"), QString::fromUtf8("Set model\u2026"));
       EXPECT_NE(t.text("grouping-model-menu"), "Same as TLDR");
     }},
    {"LocalModelsChecking",
     P::Ai,
     nullptr,
     [](T& t) { t.s_.model->load_local_providers(false); },
     {"find-local-models", "item-local-models/value"},
     {"local-models-note"},
     "summary-model-menu",
     {},
     [](T& t) {
       EXPECT_EQ(t.text("find-local-models"), QString::fromUtf8("Checking\u2026"));
       EXPECT_FALSE(t.enabled("find-local-models"));
       EXPECT_TRUE(t.busy("find-local-models"));
     }},
    {"LocalModelsFound",
     P::Ai,
     nullptr,
     [](T& t) { t.providers({ollama()}); },
     {"find-local-models"},
     {"local-models-note"},
     "summary-model-menu",
     {},
     [](T& t) {
       EXPECT_EQ(t.text("find-local-models"), "Refresh");
       EXPECT_TRUE(t.enabled("find-local-models"));
       EXPECT_FALSE(t.busy("find-local-models"));
       EXPECT_NE(t.at("item-local-models/=Ollama"), nullptr);
       EXPECT_NE(t.at(QString::fromUtf8("item-local-models/=Running \u00b7 1 model")), nullptr);
     }},
    {"LocalModelsGone",
     P::Ai,
     [](T& t) { t.start_providers_ = {ollama()}; },
     [](T& t) { t.providers({}); },
     {"find-local-models"},
     {"item-local-models/=Ollama/.."},
     "summary-model-menu",
     {},
     [](T& t) { EXPECT_NE(t.at("local-models-note"), nullptr); }},
    {"LmStudioChangesTheFinderText",
     P::Ai,
     nullptr,
     [](T& t) {
       t.tools({found("yt-dlp"), found("ffmpeg"), found("claude"), found("lms")});
     },
     {"find-local-models", "item-local-models/value"},
     {},
     "find-local-models",
     {},
     [](T& t) { EXPECT_EQ(t.text("item-local-models/value"), "Refresh can start LM Studio to verify downloads."); }},
    {"RegroupRunning",
     P::Ai,
     nullptr,
     [](T& t) {
       t.s_.model->group_new();
       t.set(text_patch(SettingField::Language, "en"));  // group_new() alone tells no one
     },
     {"regroup"},
     {},
     "summary-model-menu",
     {},
     [](T& t) {
       EXPECT_EQ(t.text("regroup"), QString::fromUtf8("Grouping\u2026"));
       EXPECT_FALSE(t.enabled("regroup"));
       EXPECT_TRUE(t.busy("regroup"));
     }},
    {"RegroupDone",
     P::Ai,
     [](T& t) { t.s_.model->group_new(); },
     [](T& t) {
       t.s_.reply("categorize", Json{{"categorized", 0}, {"categories", Json::array()}});
     },
     {"regroup"},
     {},
     "summary-model-menu",
     {},
     [](T& t) {
       EXPECT_EQ(t.text("regroup"), "Regroup");
       EXPECT_TRUE(t.enabled("regroup"));
       EXPECT_FALSE(t.busy("regroup"));
     }},
    {"Folder",
     P::Files,
     nullptr,
     [](T& t) { t.set(text_patch(SettingField::Folder, t.home_path() + "/Elsewhere")); },
     {"choose-folder", "item-folder-row/value"},
     {},
     "choose-folder",
     {},
     [](T& t) { EXPECT_EQ(t.text("item-folder-row/value"), "~/Elsewhere"); }},
    {"KeepAudio",
     P::Files,
     [](T& t) { t.set(text_patch(SettingField::FileFormat, "md")); },
     [](T& t) { t.set(flag_patch(SettingField::KeepAudio, true)); },
     {"keep-audio", "item-keep-audio-row/value"},
     {},
     "keep-audio",
     {},
     [](T& t) {
       EXPECT_TRUE(t.checked("keep-audio"));
       EXPECT_EQ(t.text("item-keep-audio-row/value"), "Kept next to the file");
     }},
    {"KeepAudioNeedsASavedFile",
     P::Files,
     [](T& t) { t.set(text_patch(SettingField::FileFormat, "md")); },
     [](T& t) { t.set(text_patch(SettingField::FileFormat, "")); },
     {"keep-audio", "item-keep-audio-row/value"},
     {},
     "choose-folder",
     {},
     [](T& t) {
       EXPECT_FALSE(t.enabled("keep-audio"));
       EXPECT_EQ(t.text("item-keep-audio-row/value"), "Audio can be kept only when a file is saved");
     }},
    {"FamilyCardsStay",
     P::Appearance,
     nullptr,
     [](T&) { PrefsStore::instance().set_reader_size(20); },
     {"family-Velmora", "family-Paper", "family-Forest", "family-Fjord", "family-Plum", "family-Graphite"},
     {},
     "text-size-select",
     {},
     [](T& t) {
       auto* velmora = dynamic_cast<prefs_ui::FamilyCard*>(t.at("family-Velmora"));
       ASSERT_NE(velmora, nullptr);
       EXPECT_TRUE(velmora->isCurrent());
     }},
    {"MissingToolOffersItsCommand",
     P::Tools,
     [](T& t) {
       t.tools({missing("yt-dlp", "pipx install yt-dlp"), found("ffmpeg"), found("claude"),
                missing("deno", "cargo install deno")});
     },
     // Tab goes to the new "Copy" before the one after it in the list.
     [](T& t) {
       t.tools({missing("yt-dlp", "pipx install yt-dlp"), found("ffmpeg"),
                missing("claude", "npm install -g claude, then sign in"), missing("deno", "cargo install deno")});
     },
     {"tool-claude", "tool-claude/tool-detail", "tool-yt-dlp", "copy-yt-dlp", "copy-deno"},
     {},
     "copy-yt-dlp",
     "copy-claude",
     [](T& t) {
       EXPECT_EQ(t.text("tool-claude/tool-detail"), "npm install -g claude");
       EXPECT_NE(t.at("tool-claude/tool-missing"), nullptr);
       EXPECT_NE(t.at("tool-claude/=Then sign in."), nullptr);
       EXPECT_EQ(t.text("copy-claude"), "Copy");
     }},
    {"FoundToolLosesItsCommand",
     P::Tools,
     [](T& t) {
       t.tools({missing("yt-dlp", "pipx install yt-dlp (or your package manager)"), found("ffmpeg")});
     },
     [](T& t) {
       t.tools({found("yt-dlp"), found("ffmpeg")});
     },
     {"tool-yt-dlp", "tool-yt-dlp/tool-detail"},
     {"copy-yt-dlp", "tool-yt-dlp/=Or your package manager."},
     "tools-check-again",
     {},
     [](T& t) {
       EXPECT_EQ(t.text("tool-yt-dlp/tool-detail"), "/usr/bin/yt-dlp");
       EXPECT_NE(t.at("tool-yt-dlp/tool-found"), nullptr);
     }},
    {"ToolRowsComeAndGo",
     P::Tools,
     [](T& t) {
       t.tools({missing("yt-dlp", "pipx install yt-dlp"), found("ffmpeg"), found("codex"), found("claude")});
     },
     [](T& t) {
       t.tools({missing("yt-dlp", "pipx install yt-dlp"), found("ffmpeg"), missing("codex", "npm install -g codex"),
                found("claude"), found("lms")});
     },
     {"tool-yt-dlp", "copy-yt-dlp", "tool-ffmpeg", "tool-claude"},
     {"tool-codex"},
     "copy-yt-dlp",
     {},
     [](T& t) {
       EXPECT_EQ(t.rows("tools-list"),
                 (std::vector<std::string>{"tool-yt-dlp", "tool-ffmpeg", "tool-claude", "tool-lms", "tool-whisper-cli",
                                           "tool-ffprobe", "tool-sox"}));
     }},
    {"SpeechModelBadges",
     P::Models,
     nullptr,
     [](T& t) {
       t.set(text_patch(SettingField::Model, "tiny"));
       std::vector<ModelInfo> now = kModels;
       now.front().downloaded = true;
       t.models(now);
     },
     {"speech-model-tiny", "speech-model-turbo"},
     {"speech-model-turbo/=Default"},
     "preferences-search",
     {},
     [](T& t) {
       EXPECT_NE(t.at("speech-model-tiny/=Default"), nullptr);
       QWidget* downloaded = t.at("speech-model-tiny/=Downloaded");
       ASSERT_NE(downloaded, nullptr);
       EXPECT_EQ(downloaded->property("badge").toString(), "success");
       EXPECT_EQ(t.rows("models-list"),
                 (std::vector<std::string>{"speech-model-tiny", "speech-model-base", "speech-model-small",
                                           "speech-model-medium", "speech-model-large", "speech-model-turbo"}));
     }},
};

INSTANTIATE_TEST_SUITE_P(Rows, RowsFollowTheState, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora
