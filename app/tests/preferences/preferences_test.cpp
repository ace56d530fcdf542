// The Preferences dialog, themes and appearance in the real program's
// window: the demo engine in still mode behind the real model.

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <set>

#include "appearance/appearance.h"
#include "grab_support.h"
#include "model/app_model.h"
#include "preferences/preferences_window.h"
#include "prefs/preferences.h"
#include "prefs/segments.h"
#include "base/prefs_store.h"
#include "protocol/records.h"
#include "scene/scene.h"
#include "text/model_choice.h"
#include "shell_support.h"
#include "startup/app_start.h"
#include "themes/kit_themes.h"
#include "ui/pieces.h"
#include "workspace/theme_commands.h"
#include "workspace/workspace.h"

namespace velmora {
namespace {

using testing::ScopedEnv;
using testing::wait_until;

QString save_grab(QWidget* w, const QString& name) { return testing::save_grab(w, "preferences", name); }

// A file that can't be opened reads as an empty string, so a preferences file that was not written
// shows up as a failed contains() check in the test that looks for a key.
QString read_file(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(f.readAll());
}

// Starts the real program for each test in a home folder of its own. Tests drive it through widget
// ids and then compare three places: the widgets, the live state (model settings or
// current_prefs()) and the preferences file.
class PreferencesWindow : public ::testing::Test {
 protected:
  // Starting is a method of its own so that StartOverrides can empty SetUp and call start() once
  // its environment, mode or file is in place.
  void SetUp() override { start(); }

  void start() {
    ASSERT_TRUE(home_.isValid());
    // The program's steps over a desktop of the test's own.
    StartSteps steps = program_steps();
    // The lambda reads desktop_dark_ at each call instead of copying it, so a test can change the
    // member while the program runs and have it taken up with app_.appearance->apply().
    steps.make_appearance = [this] { return std::make_unique<LiveAppearance>([this] { return desktop_dark_; }); };
    // mode_ is read here, so a test that wants another demo mode sets it before start().
    app_ = start_app(EngineSource::demo_mode(mode_), steps);
    ASSERT_TRUE(app_.window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(app_.window.get()));
    // The model gets its state after the window is up. The tests dereference effective_settings()
    // without a check, so start() waits until it holds a value as well as for ready().
    ASSERT_TRUE(wait_until([&] { return app_.model->ready() && app_.model->effective_settings().has_value(); }));
    workspace_ = Workspace::of(app_.window.get());
    ASSERT_NE(workspace_, nullptr);
  }

  // The window goes first because its widgets still use the model while they are destroyed. The
  // global instance is cleared before the model it points to is deleted. Afterwards app_ is empty,
  // so a test may call this itself and start() again; the further call by gtest then resets
  // pointers that are already null, which does nothing.
  void TearDown() override {
    app_.window.reset();
    AppModel::set_instance(nullptr);
    app_.model.reset();
    app_ = Started{};
  }

  PreferencesCard* card() const { return app_.window->findChild<PreferencesCard*>(); }
  // Inside the dialog when it is open (the pages use some of the same ids).
  QWidget* find(const QString& id) const { return find<QWidget>(id); }
  template <class T>
  T* find(const QString& id) const {
    // While the dialog is open a missing id gives null, even if the window behind has a widget of
    // that name. Once it is closed the same call searches the whole window, so what an id finds
    // depends on the dialog's state.
    if (PreferencesCard* c = card()) return c->findChild<T*>(id);
    return app_.window->findChild<T*>(id);
  }
  // Lets the deferred rebuild of the dialog run.
  void settle() {
    // One pass may post events that the next has to handle, so a single call would not be enough.
    // processEvents() returns when nothing is pending and does not wait for later work: use
    // wait_until for anything that answers in its own time.
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
  }
  QString prefs_file() const { return home_.path() + "/cfg/velmora-gui/prefs.json"; }
  // Picks by the item's data, not by its label. setCurrentIndex() alone does not emit activated(),
  // which Qt keeps for a choice made by the user, so the signal is emitted by hand for the
  // handlers that listen to it.
  void choose(const QString& select, const QString& value) {
    auto* c = find<QComboBox>(select);
    ASSERT_NE(c, nullptr) << select.toStdString();
    int i = c->findData(value);
    ASSERT_GE(i, 0);
    c->setCurrentIndex(i);
    emit c->activated(i);
    settle();
  }
  void showPage(PreferencesPage page) {
    // Needs an open dialog: card() is null without one and is not checked here.
    card()->showPage(page);
    settle();
  }

  // The order of these members matters. The environment values are built from home_.path(), so
  // home_ comes first. Destruction runs backwards: app_ goes while the environment still points at
  // the test's folder, and the folder is removed last.
  QTemporaryDir home_;
  ScopedEnv home_env_{"HOME", home_.path().toStdString()};
  ScopedEnv xdg_env_{"XDG_CONFIG_HOME", home_.path().toStdString() + "/cfg"};
  // std::nullopt unsets a variable, so a scene, theme or appearance set in the shell that runs the
  // tests can't change how the program starts.
  ScopedEnv scene_env_{"VELMORA_SCENE", std::nullopt};
  ScopedEnv theme_env_{"VELMORA_THEME", std::nullopt};
  ScopedEnv appearance_env_{"VELMORA_APPEARANCE", std::nullopt};
  DemoMode mode_ = DemoMode::Still;
  // Whether the desktop prefers dark, as "System" follows it.
  std::optional<bool> desktop_dark_ = false;
  Started app_;
  Workspace* workspace_ = nullptr;
};

TEST_F(PreferencesWindow, CtrlCommaOpensOneDialog) {
  workspace_->setFocus();
  QTest::keyClick(app_.window.get(), Qt::Key_Comma, Qt::ControlModifier);
  settle();
  ASSERT_NE(card(), nullptr);
  EXPECT_TRUE(card()->isVisible());
  EXPECT_EQ(card()->page(), PreferencesPage::General);
  EXPECT_NE(find("preferences-body"), nullptr);
  // Opening at Files while it is open switches the open dialog.
  open_preferences(workspace_, PreferencesPage::Files);
  settle();
  // The second open has to reuse the card. A new one stacked over the first would also show Files,
  // so the count is checked along with the page.
  EXPECT_EQ(app_.window->findChildren<PreferencesCard*>().size(), 1);
  EXPECT_EQ(card()->page(), PreferencesPage::Files);
  // Page names are matched with their case: "tools" is not known and falls back to General, while
  // "Tools" opens the page.
  open_preferences_named(workspace_, "tools");
  settle();
  EXPECT_EQ(card()->page(), PreferencesPage::General);
  open_preferences_named(workspace_, "Tools");
  settle();
  EXPECT_EQ(card()->page(), PreferencesPage::Tools);
}

// Quitting with the dialog open: the card still filters the workspace's
// events while ~Workspace runs (the sanitizer build catches a read of the
// half-destroyed workspace there).
TEST_F(PreferencesWindow, QuittingWithTheDialogOpen) {
  open_preferences(workspace_, PreferencesPage::Ai);
  settle();
  // A QPointer turns null when its object is destroyed, so the last check shows that the card went
  // together with the window and did not outlive it.
  QPointer<PreferencesCard> open = card();
  ASSERT_FALSE(open.isNull());
  ASSERT_TRUE(open->isVisible());
  app_.window->resize(700, 500);
  app_.window.reset();
  EXPECT_TRUE(open.isNull());
}

// A change made elsewhere while the dialog is open shows on the page in
// place: the same page and the same controls, focus where it was, also in a
// row that shows more than a value (in_place_test.cpp has every such row).
TEST_F(PreferencesWindow, AChangeMadeElsewhereUpdatesTheOpenPageInPlace) {
  open_preferences(workspace_, PreferencesPage::Files);
  settle();
  auto* scroll = find<QScrollArea>("preferences-scroll");
  ASSERT_NE(scroll, nullptr);
  // QPointers tell a kept widget from a rebuilt one. A plain pointer to a deleted widget could
  // compare equal to a new widget placed at the same address, whereas these would be null by then.
  QPointer<QWidget> page = scroll->widget();
  QPointer<QCheckBox> stamps = find<QCheckBox>("file-timestamps-switch");
  QPointer<QComboBox> format = find<QComboBox>("file-format-select");
  QPointer<ui::ElidedLabel> value = find("item-folder-row")->findChild<ui::ElidedLabel*>("value");
  ASSERT_TRUE(page && stamps && format && value);
  stamps->setFocus();
  // The test sends the opposite of whatever the switch shows, so it makes a real change without
  // relying on the default.
  const bool was = stamps->isChecked();

  app_.model->change_settings(flag_patch(SettingField::FileTimestamps, !was));
  app_.model->change_settings(text_patch(SettingField::FileFormat, "txt"));
  app_.model->change_settings(text_patch(SettingField::Folder, home_.path().toStdString() + "/Elsewhere"));
  // The folder is the last of the three patches, so its arrival is what the test waits for.
  // settle() then lets the page take the values up before they are read.
  ASSERT_TRUE(wait_until([&] { return app_.model->effective_settings()->folder.ends_with("/Elsewhere"); }));
  settle();

  EXPECT_EQ(scroll->widget(), page.data());
  ASSERT_TRUE(stamps && format);
  EXPECT_EQ(find<QCheckBox>("file-timestamps-switch"), stamps.data());
  EXPECT_EQ(stamps->isChecked(), !was);
  EXPECT_EQ(format->currentData().toString(), "txt");
  EXPECT_EQ(QApplication::focusWidget(), stamps.data());
  ASSERT_TRUE(value);
  EXPECT_EQ(find("item-folder-row")->findChild<ui::ElidedLabel*>("value"), value.data());
  // HOME is the test's folder, so a path below it is shown with a tilde: home_.path() +
  // "/Elsewhere" reads "~/Elsewhere".
  EXPECT_EQ(value->fullText(), "~/Elsewhere");
}

TEST_F(PreferencesWindow, FramingFollowsTheWindow) {
  open_preferences(workspace_, PreferencesPage::General);
  settle();
  // The card leaves 32 px of the workspace's width free and stops growing at 860. A workspace 1100
  // wide would allow 1068, so 860 wins; one 600 wide gives 568.
  EXPECT_EQ(card()->width(), std::min(workspace_->width() - 32, 860));
  EXPECT_EQ(find("preferences-body")->height(), std::clamp(workspace_->height() - 200, 320, 560));
  EXPECT_EQ(find("preferences-sidebar")->width(), 190);
  app_.window->resize(600, 500);
  settle();
  EXPECT_EQ(card()->width(), workspace_->width() - 32);
  EXPECT_EQ(find("preferences-sidebar")->width(), 150);
  // In a window 500 high the workspace less 200 is at most 300, below the lower bound of the
  // clamp, so the body stays at 320.
  EXPECT_EQ(find("preferences-body")->height(), 320);
  save_grab(app_.window.get(), "preferences-narrow");
}

// Everything the open page shows lies across within the scroll viewport,
// one-line labels get their text's width and wrapped ones their height.
void expect_page_fits(QScrollArea* scroll, const std::string& where) {
  QWidget* viewport = scroll->viewport();
  QWidget* page = scroll->widget();
  // An ASSERT in a helper leaves just the helper, so the calling test goes on with its next page.
  ASSERT_NE(page, nullptr) << where;
  EXPECT_LE(page->width(), viewport->width()) << where;
  for (QWidget* w : page->findChildren<QWidget*>()) {
    // isVisibleTo(page) asks whether a widget would show if the page did, so rows scrolled out of
    // view are still measured, while hidden ones and separate windows are skipped.
    if (w->isWindow() || !w->isVisibleTo(page)) continue;
    const std::string name = where + ": " + w->metaObject()->className() + " " + w->objectName().toStdString();
    // Positions are taken in viewport coordinates. right() is left + width - 1, so in a viewport
    // 300 wide the last column a widget may touch is 299. Top and bottom are left out, as the page
    // may scroll that way.
    QRect r(w->mapTo(viewport, QPoint(0, 0)), w->size());
    EXPECT_GE(r.left(), 0) << name;
    EXPECT_LE(r.right(), viewport->width() - 1) << name << " ends at " << r.right() << " of " << viewport->width();
    if (w->sizeHint().height() > 0) { EXPECT_GT(w->height(), 0) << name << " squashed"; }
    auto* label = qobject_cast<QLabel*>(w);
    // An ElidedLabel is allowed to be narrower than its text, so the checks for whole text below
    // don't apply to it.
    if (!label || qobject_cast<ui::ElidedLabel*>(label) || label->text().isEmpty()) continue;
    if (label->wordWrap())
      EXPECT_GE(label->height(), label->heightForWidth(label->width())) << name << " " << label->text().toStdString();
    else
      EXPECT_GE(label->width(), label->minimumSizeHint().width()) << name << " " << label->text().toStdString();
  }
}

TEST_F(PreferencesWindow, UsableFromTheSmallestWindowUp) {
  struct Case {
    int w, h;
    bool compact;
  };
  // Width decides the compact form, not height: 1100 x 420 is not compact, 480 x 720 is. The same
  // open dialog goes through all the sizes in turn, so it changes from compact to the full list
  // and back again.
  const Case cases[] = {{360, 420, true}, {600, 500, false}, {1100, 720, false}, {1100, 420, false}, {480, 720, true}};
  const char* names[] = {"general", "files", "ai", "appearance", "tools", "models"};
  open_preferences(workspace_, PreferencesPage::General);
  settle();
  for (const Case& c : cases) {
    app_.window->resize(c.w, c.h);
    settle();
    // Qt holds a window at its minimum size if asked for less. Without this check a minimum that
    // had grown past 360 x 420 would let the small cases pass at a larger size.
    ASSERT_EQ(app_.window->size(), QSize(c.w, c.h));
    auto* scroll = find<QScrollArea>("preferences-scroll");
    auto* list = find<QListWidget>("preferences-pages");
    ASSERT_TRUE(scroll && list);
    EXPECT_EQ(card()->compact(), c.compact) << c.w;
    // names[] is indexed by page number and has six entries in the order of PreferencesPage.
    // Another page needs another name here and in the other tests that loop over the pages, or the
    // index runs past the end.
    for (int i = 0; i < kPreferencesPageCount; ++i) {
      const std::string where = std::to_string(c.w) + "x" + std::to_string(c.h) + " " + names[i];
      showPage(static_cast<PreferencesPage>(i));
      settle();
      EXPECT_TRUE(QRect(QPoint(0, 0), workspace_->size()).contains(card()->geometry())) << where;
      auto* close = find<QPushButton>("preferences-close");
      ASSERT_NE(close, nullptr);
      EXPECT_TRUE(close->isVisible()) << where;
      // Being visible is not enough, since a button can be visible and still lie outside what its
      // parents show. Its rectangle is therefore mapped into the window here and into the card
      // below.
      EXPECT_TRUE(app_.window->rect().contains(QRect(close->mapTo(app_.window.get(), QPoint(0, 0)), close->size())))
          << where;
      EXPECT_TRUE(card()->rect().contains(QRect(close->mapTo(card(), QPoint(0, 0)), close->size()))) << where;
      expect_page_fits(scroll, where);
      for (int k = 0; k < list->count(); ++k) {
        EXPECT_EQ(list->item(k)->text(), QString::fromUtf8(page_info(k).title));
        // visualItemRect() is in the list viewport's coordinates, so this shows that the whole
        // entry is in sight without scrolling the list.
        EXPECT_TRUE(list->viewport()->rect().contains(list->visualItemRect(list->item(k)))) << where << " item " << k;
      }
      if (c.w != 360 && i == 0) save_grab(app_.window.get(), QString("preferences-general-%1x%2").arg(c.w).arg(c.h));
      if (c.w == 360) {
        // The whole page, one screenful at a time.
        QScrollBar* bar = scroll->verticalScrollBar();
        // setValue() stops at the maximum, so the last picture shows the bottom of the page. With
        // a maximum of 500 and a step of 300 the pictures are taken at 0, 300 and 500, the last
        // from y = 600. The test for the end comes after the grab, so a page that doesn't scroll
        // still gives one picture.
        for (int shot = 0, y = 0;; ++shot, y += bar->pageStep()) {
          bar->setValue(y);
          save_grab(app_.window.get(), QString("preferences-%1-%2x%3-%4").arg(names[i]).arg(c.w).arg(c.h).arg(shot));
          if (y >= bar->maximum()) break;
        }
      }
    }
  }
  // A local TLDR model brings the context block.
  app_.window->resize(360, 420);
  app_.model->change_settings(text_patch(SettingField::TldrModel, "ollama:llama3"));
  showPage(PreferencesPage::Ai);
  ASSERT_NE(find("context-menu"), nullptr);
  expect_page_fits(find<QScrollArea>("preferences-scroll"), "ollama");
  find("context-menu")->setFocus();  // brings it into view
  find<QScrollArea>("preferences-scroll")->ensureWidgetVisible(find("context-menu"));
  save_grab(app_.window.get(), "preferences-ai-ollama-360x420");

  PrefsStore::instance().set_appearance(Appearance::Dark);
  showPage(PreferencesPage::General);
  save_grab(app_.window.get(), "preferences-general-360x420-dark");
  // The icon row is all there is of the page list: its icons follow the
  // appearance and stay light on the dark card.
  auto* list = find<QListWidget>("preferences-pages");
  // Takes the lightest pixel among those that are nearly opaque, so the faint edges of the drawing
  // don't count. An icon with no such pixel leaves 0 and fails. Lightness runs from 0 to 255.
  for (int k = 0; k < list->count(); ++k) {
    QImage image = list->item(k)->icon().pixmap(16).toImage();
    int lightest = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (qAlpha(image.pixel(x, y)) > 200) lightest = std::max(lightest, QColor(image.pixel(x, y)).lightness());
    EXPECT_GT(lightest, 150) << k;
    // With just the icons to see, the tooltip is where the page's name can be read, so it has to
    // equal the item's text.
    EXPECT_EQ(list->item(k)->toolTip(), list->item(k)->text());
  }
}

// A local GGUF file by its path, a 200-character model id and folder (the
// engine takes no speech model it doesn't know, so that one stays): the
// labels that carry them give way (elided, whole in the tooltip) and no
// page grows wider than the card, so every control stays in reach.
TEST_F(PreferencesWindow, LongModelIdsAndFolderKeepEveryPageInsideTheCard) {
  const std::string gguf = "/home/someone/" + std::string(150, 'm') + "/models/random-tiny-qwen.gguf";
  const std::string long_id(200, 'q');
  app_.model->change_settings(text_patch(SettingField::TldrModel, "llamacpp:" + gguf));
  app_.model->change_settings(text_patch(SettingField::GroupingModel, "ollama:" + long_id));
  app_.model->change_settings(text_patch(SettingField::Folder, "/tmp/" + std::string(195, 'f')));
  const char* names[] = {"general", "files", "ai", "appearance", "tools", "models"};
  open_preferences(workspace_, PreferencesPage::Ai);
  settle();
  // "/tmp/" is 5 characters and the run of f is 195, which makes 200. The wait ends once the long
  // folder has reached the settings, so that the pages are measured with it in place.
  ASSERT_TRUE(wait_until([&] { return app_.model->effective_settings()->folder.size() == 200; }));
  for (QSize size : {QSize(360, 420), QSize(600, 500), QSize(1100, 720)}) {
    app_.window->resize(size);
    settle();
    for (int i = 0; i < kPreferencesPageCount; ++i) {
      const std::string where = std::to_string(size.width()) + " " + names[i];
      showPage(static_cast<PreferencesPage>(i));
      settle();
      EXPECT_TRUE(QRect(QPoint(0, 0), workspace_->size()).contains(card()->geometry())) << where;
      expect_page_fits(find<QScrollArea>("preferences-scroll"), where);
    }
    showPage(PreferencesPage::Ai);
    // Long labels could push other controls out or squeeze them to nothing, so each control of the
    // AI page is checked for being shown and having a width, not just those with the long text.
    for (const char* id : {"ai-whisper-menu", "summary-model-menu", "grouping-model-menu", "find-local-models",
                           "auto-tldr-switch", "group-library-switch", "regroup"}) {
      auto* w = find<QWidget>(id);
      ASSERT_NE(w, nullptr) << id;
      EXPECT_TRUE(w->isVisibleTo(card())) << id;
      EXPECT_GT(w->width(), 0) << id;
    }
    // The label says what it can; the tooltip holds all of it.
    struct Label {
      const char* id;
      std::string full;
    };
    // The labels replace the prefix of the setting with the provider's name: "llamacpp:" becomes
    // "llama.cpp" and "ollama:" becomes "Ollama", each followed by a middle dot and the rest of
    // the id.
    const Label labels[] = {{"summary-model-menu", "llama.cpp \u00b7 " + gguf},
                            {"grouping-model-menu", "Ollama \u00b7 " + long_id}};
    for (const Label& l : labels) {
      auto* b = find<QPushButton>(l.id);
      ASSERT_NE(b, nullptr) << l.id;
      EXPECT_EQ(b->text().toStdString(), l.full) << l.id;
      EXPECT_EQ(b->toolTip().toStdString(), l.full) << l.id;
      // text() still returns the whole label, so eliding can't be seen there. A button narrower
      // than its own text would be if written out shows that the label gave way and the button did
      // not grow.
      EXPECT_LT(b->width(), b->fontMetrics().horizontalAdvance(b->text())) << l.id;
    }
    save_grab(app_.window.get(), QString("preferences-ai-long-labels-%1").arg(size.width()));
  }
  // A short label is whole and needs no tooltip.
  app_.model->change_settings(text_patch(SettingField::TldrModel, "llamacpp:m.gguf"));
  settle();
  auto* b = find<QPushButton>("summary-model-menu");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->text(), QString::fromUtf8("llama.cpp \u00b7 m.gguf"));
  EXPECT_TRUE(b->toolTip().isEmpty());
}

// In a narrow window the page list is a row of icons that the keys and the
// search still work on; at 600 px it is the 150 px list.
TEST_F(PreferencesWindow, CompactPageRowKeepsKeysAndSearch) {
  app_.window->resize(360, 420);
  settle();
  open_preferences(workspace_, PreferencesPage::General);
  settle();
  EXPECT_TRUE(card()->compact());
  auto* list = find<QListWidget>("preferences-pages");
  list->setFocus();
  struct Step {
    Qt::Key key;
    PreferencesPage page;
  };
  using P = PreferencesPage;
  // Each step starts from the page the one before it left, so their order counts. Down and Right
  // go on, Up and Left go back, and the last Up shows that the row stops at General and does not
  // wrap round to the end.
  const Step steps[] = {{Qt::Key_Down, P::Files},
                        {Qt::Key_Right, P::Ai},
                        {Qt::Key_Up, P::Files},
                        {Qt::Key_Left, P::General},
                        {Qt::Key_Up, P::General}};
  for (const Step& s : steps) {
    QTest::keyClick(list, s.key);
    settle();
    EXPECT_EQ(card()->page(), s.page) << s.key;
  }
  QTest::keyClicks(find<QLineEdit>("preferences-search"), "model");
  settle();
  std::vector<int> shown;
  for (int i = 0; i < list->count(); ++i)
    if (!list->item(i)->isHidden()) {
      shown.push_back(i);
      EXPECT_TRUE(list->viewport()->rect().contains(list->visualItemRect(list->item(i)))) << i;
    }
  // Rows 0 and 2 are General and AI & summaries. Row 1 between them is hidden, which is what the
  // Down key below has to jump over.
  EXPECT_EQ(shown, (std::vector<int>{0, 2}));
  list->setCurrentRow(0);
  QTest::keyClick(list, Qt::Key_Down);  // skips the hidden pages
  settle();
  EXPECT_EQ(card()->page(), PreferencesPage::Ai);
  save_grab(app_.window.get(), "preferences-search-model-360x420");

  app_.window->resize(600, 500);
  settle();
  EXPECT_FALSE(card()->compact());
  EXPECT_EQ(find("preferences-sidebar")->width(), 150);
  // At this width the titles are readable in the list again, so the tooltips of the compact row
  // have to be gone.
  EXPECT_TRUE(list->item(0)->toolTip().isEmpty());

  // The small input dialog over the card keeps within it as the window narrows.
  card()->openProviderModelDialog(Provider::Codex, ModelRowKind::Grouping, "");
  settle();
  auto* dialog = card()->findChild<QWidget*>("input-dialog");
  ASSERT_NE(dialog, nullptr);
  app_.window->resize(360, 420);
  settle();
  EXPECT_TRUE(card()->rect().contains(QRect(dialog->mapTo(card(), QPoint(0, 0)), dialog->size())));
  save_grab(app_.window.get(), "preferences-provider-model-360x420");
}

// The Keyboard Shortcuts card: two columns where two fit, one column that
// scrolls in a narrow window, every row and key whole.
TEST_F(PreferencesWindow, ShortcutsCardFromTheSmallestWindowUp) {
  struct Case {
    int w, h, columns;  // 0: either
  };
  const Case cases[] = {{360, 420, 1}, {600, 500, 0}, {1100, 720, 2}};
  // The card opens once, by its action, and stays open through the three sizes. Its widgets are
  // looked up again after each resize.
  workspace_->handleAction(ActionId::ShowShortcuts);
  settle();
  for (const Case& c : cases) {
    const std::string where = std::to_string(c.w) + "x" + std::to_string(c.h);
    app_.window->resize(c.w, c.h);
    settle();
    QWidget* layer = workspace_->dialogLayer();
    // This local hides the fixture's card(), which finds the Preferences dialog and not the
    // shortcuts.
    auto* card = layer->findChild<QWidget*>("shortcuts");
    auto* scroll = layer->findChild<QScrollArea*>("shortcuts-scroll");
    auto* close = layer->findChild<QPushButton*>("shortcuts-close");
    ASSERT_TRUE(card && scroll && close) << where;
    EXPECT_TRUE(layer->rect().contains(card->geometry())) << where;
    EXPECT_TRUE(close->isVisible()) << where;
    EXPECT_TRUE(app_.window->rect().contains(QRect(close->mapTo(app_.window.get(), QPoint(0, 0)), close->size())))
        << where;
    EXPECT_TRUE(card->rect().contains(QRect(close->mapTo(card, QPoint(0, 0)), close->size()))) << where;

    QList<QWidget*> sections = scroll->widget()->findChildren<QWidget*>("shortcut-section");
    std::vector<QString> groups;
    // Sections in one column share a left edge, and the set keeps each x once, so its size is the
    // number of columns. Four sections placed at two different x values count as two.
    std::set<int> columns;
    int rows = 0;
    for (QWidget* s : sections) {
      groups.push_back(s->property("group").toString());
      columns.insert(s->x());
      rows += int(s->findChildren<QWidget*>("shortcut-row").size());
    }
    EXPECT_EQ(groups, (std::vector<QString>{"General", "Adding", "Library", "Reader"})) << where;
    // The total over the four groups. Adding or removing a row on the card changes this number,
    // and a new group also changes the list above.
    EXPECT_EQ(rows, 28) << where;
    if (c.columns) { EXPECT_EQ(int(columns.size()), c.columns) << where; }
    expect_page_fits(scroll, "shortcuts " + where);
    for (auto* key : scroll->widget()->findChildren<ui::KeyHint*>())
      EXPECT_GE(key->width(), key->minimumSizeHint().width()) << where << " " << key->keystroke().toStdString();
    if (c.w == 360) {
      QScrollBar* bar = scroll->verticalScrollBar();
      EXPECT_GT(bar->maximum(), 0);  // one column scrolls
      for (int shot = 0, y = 0;; ++shot, y += bar->pageStep()) {
        bar->setValue(y);
        save_grab(app_.window.get(), QString("shortcuts-%1x%2-%3").arg(c.w).arg(c.h).arg(shot));
        if (y >= bar->maximum()) break;
      }
    } else {
      save_grab(app_.window.get(), QString("shortcuts-%1x%2").arg(c.w).arg(c.h));
    }
  }
  app_.window->resize(360, 420);
  PrefsStore::instance().set_appearance(Appearance::Dark);
  settle();
  save_grab(app_.window.get(), "shortcuts-360x420-dark");
}

TEST_F(PreferencesWindow, EachPageShows) {
  open_preferences(workspace_, PreferencesPage::General);
  settle();
  const char* names[] = {"general", "files", "ai", "appearance", "tools", "models"};
  // Indexed by page number, as are names and titles. The assertion that the list has exactly 6
  // entries keeps the loop below within all three.
  const std::vector<std::vector<QString>> expected = {
      {"model-menu", "language-select", "tldr-switch", "check-updates-switch"},
      {"file-format-select", "choose-folder", "file-timestamps-switch", "keep-audio"},
      {"ai-whisper-menu", "summary-model-menu", "grouping-model-menu", "find-local-models", "auto-tldr-switch",
       "group-library-switch", "regroup"},
      {"appearance-select", "family-Velmora", "family-Paper", "family-Forest", "family-Fjord", "family-Plum",
       "family-Graphite", "text-size-select", "margin-timestamps-switch"},
      {"tools-check-again", "tools-list"},
      {"models-list"},
  };
  auto* list = find<QListWidget>("preferences-pages");
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->count(), 6);
  const char* titles[] = {"General", "Files", "AI & summaries", "Appearance", "Tools", "Models"};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(list->item(i)->text(), titles[i]);
    EXPECT_FALSE(list->item(i)->icon().isNull()) << titles[i];
    // The page is changed through the list and not by showPage(), so this also covers the link
    // from the list's current row to the page.
    list->setCurrentRow(i);
    settle();
    QWidget* page = find(QString("preferences-page-%1").arg(i));
    ASSERT_NE(page, nullptr) << i;
    EXPECT_TRUE(page->isVisible());
    for (const QString& id : expected[i]) {
      QWidget* w = find(id);
      ASSERT_NE(w, nullptr) << titles[i] << ": " << id.toStdString();
      EXPECT_TRUE(w->isVisibleTo(page)) << id.toStdString();
    }
    // Which tools are listed is up to the engine, so one row is enough. The pattern does not match
    // "tools-list" itself, because its hyphen does not follow "tool" directly.
    if (i == 4) { EXPECT_FALSE(find("tools-list")->findChildren<QWidget*>(QRegularExpression("^tool-")).isEmpty()); }
    save_grab(app_.window.get(), QString("preferences-%1").arg(names[i]));
  }
}

TEST_F(PreferencesWindow, ModelsPageRows) {
  open_preferences(workspace_, PreferencesPage::Models);
  settle();
  // With no models the loop below would check nothing and pass.
  ASSERT_FALSE(app_.model->models().empty());
  QWidget* list = find("models-list");
  ASSERT_NE(list, nullptr);
  for (const ModelInfo& m : app_.model->models())
    EXPECT_NE(list->findChild<QWidget*>(QString::fromStdString("speech-model-" + m.alias)), nullptr) << m.alias;
}

TEST_F(PreferencesWindow, SearchNarrowsThePageList) {
  open_preferences(workspace_, PreferencesPage::Appearance);
  settle();
  auto* search = find<QLineEdit>("preferences-search");
  ASSERT_NE(search, nullptr);
  // Typed key by key, so the filter runs on "m", "mo" and so on before the full word, and the page
  // shown may change on the way. Just the state after the last letter is checked.
  QTest::keyClicks(search, "model");
  settle();
  auto* list = find<QListWidget>("preferences-pages");
  std::vector<QString> shown;
  for (int i = 0; i < list->count(); ++i)
    if (!list->item(i)->isHidden()) shown.push_back(list->item(i)->text());
  // Neither title contains "model": the search also looks at what is on the pages, not just at
  // their names.
  EXPECT_EQ(shown, (std::vector<QString>{"General", "AI & summaries"}));
  EXPECT_EQ(card()->page(), PreferencesPage::General);  // Appearance has no match: the first page that has one
  EXPECT_NE(find("model-menu"), nullptr);
  // The Transcribe page has a select of that name too: only the card counts.
  EXPECT_EQ(card()->findChild<QWidget*>("language-select"), nullptr);  // "Language" does not match
  save_grab(app_.window.get(), "preferences-search-model");
  search->clear();
  settle();
  // Clearing the field has to bring back every page, those hidden by the search included.
  for (int i = 0; i < list->count(); ++i) EXPECT_FALSE(list->item(i)->isHidden());
}

TEST_F(PreferencesWindow, SwitchingToDarkRepaintsAndWritesTheFile) {
  open_preferences(workspace_, PreferencesPage::Appearance);
  settle();
  const QColor light_window = app_.window->palette().color(QPalette::Window);
  EXPECT_EQ(light_window, QColor("#F6F6F4"));
  choose("appearance-select", "dark");
  EXPECT_EQ(current_prefs().appearance, Appearance::Dark);
  EXPECT_EQ(app_.window->palette().color(QPalette::Window), QColor("#161719"));
  EXPECT_EQ(current_kit_theme().name, "Velmora Dark");
  // The file is read directly after the choice, with no wait for a delayed save. The comma in the
  // expected text also pins that another key follows this one.
  QString text = read_file(prefs_file());
  EXPECT_TRUE(text.contains("\"appearance\": \"dark\","));
  EXPECT_FALSE(text.endsWith('\n'));
  save_grab(app_.window.get(), "preferences-appearance-dark");

  // A family card changes the family; the dialog repaints with it.
  QWidget* forest = find("family-Forest");
  ASSERT_NE(forest, nullptr);
  // The family cards are found as plain widgets, so the test sends a real mouse click to the
  // middle instead of calling click().
  QTest::mouseClick(forest, Qt::LeftButton, {}, forest->rect().center());
  settle();
  EXPECT_EQ(current_prefs().theme, "Forest");
  // The appearance chosen above stays dark, so this is Forest's dark background. Changing the
  // family must not reset the mode.
  EXPECT_EQ(app_.window->palette().color(QPalette::Window), QColor("#141A16"));
  EXPECT_TRUE(read_file(prefs_file()).contains("\"theme\": \"Forest\","));

  choose("text-size-select", "20");
  EXPECT_EQ(current_prefs().reader_size, 20.0f);
  // The size is written with a decimal even when it is whole: 20 goes into the file as 20.0.
  EXPECT_TRUE(read_file(prefs_file()).contains("\"readerSize\": 20.0,"));
}

TEST_F(PreferencesWindow, ToggleDarkModeAction) {
  // The fixture's desktop prefers light, and the toggles below count on starting from there.
  ASSERT_FALSE(theme_is_dark());
  workspace_->handleAction(ActionId::ToggleDarkMode);
  settle();
  EXPECT_TRUE(theme_is_dark());
  EXPECT_EQ(current_prefs().appearance, Appearance::Dark);
  workspace_->handleAction(ActionId::ToggleDarkMode);
  settle();
  EXPECT_FALSE(theme_is_dark());
  // Switching back stores Light as a choice of its own; it does not return to following the
  // desktop.
  EXPECT_EQ(current_prefs().appearance, Appearance::Light);
}

TEST_F(PreferencesWindow, ControlsChangeTheEffectiveSettings) {
  open_preferences(workspace_, PreferencesPage::General);
  settle();
  // Read first and compared with its opposite later, so the test holds for either default.
  const bool tldr = app_.model->effective_settings()->tldr;
  auto* sw = find<QCheckBox>("tldr-switch");
  ASSERT_NE(sw, nullptr);
  sw->click();
  settle();
  EXPECT_EQ(app_.model->effective_settings()->tldr, !tldr);
  showPage(PreferencesPage::Ai);
  // The switch on General and the one on the AI page show the same setting, so a click on the
  // first has to be seen on the second.
  EXPECT_EQ(find<QCheckBox>("auto-tldr-switch")->isChecked(), !tldr);

  showPage(PreferencesPage::Files);
  choose("file-format-select", "txt");
  EXPECT_EQ(app_.model->effective_settings()->fileFormat, "txt");
  EXPECT_TRUE(find("keep-audio")->isEnabled());
  choose("file-format-select", "");
  EXPECT_EQ(app_.model->effective_settings()->fileFormat, "");
  EXPECT_FALSE(find("keep-audio")->isEnabled());

  // The folder prompt's first answer is applied.
  workspace_->choose_folder_dialog = [](QWidget*, Workspace::FolderChoice done) {
    done({QDir::homePath() + "/Transcripts", "/tmp/other"});
  };
  find<QPushButton>("choose-folder")->click();
  settle();
  // Two folders are handed over and the second must be ignored.
  EXPECT_EQ(app_.model->effective_settings()->folder, (QDir::homePath() + "/Transcripts").toStdString());
  QWidget* row = find("item-folder-row");
  ASSERT_NE(row, nullptr);
  auto* value = row->findChild<ui::ElidedLabel*>("value");
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->fullText(), "~/Transcripts");
}

TEST_F(PreferencesWindow, CustomContextDialogStaysOpenUntilANumberInRange) {
  open_preferences(workspace_, PreferencesPage::Ai);
  settle();
  // The input starts from the setting read as a whole number, never from
  // its raw text.
  const std::pair<QString, QString> starts[] = {{"provider", "65536"}, {"", "65536"}, {"+0016384", "16384"}};
  // Text without a number, such as "provider", starts from the default 65536. "+0016384" is a
  // number with a sign and leading zeros, so it is shown as 16384. Each turn opens the dialog
  // again over the last one, and overlayInput() has to give the new field.
  for (const auto& [setting, shown] : starts) {
    card()->openCustomContextDialog(setting);
    settle();
    ASSERT_NE(card()->overlayInput(), nullptr);
    EXPECT_EQ(card()->overlayInput()->text(), shown) << setting.toStdString();
    // The text starts out selected, so typing replaces it and doesn't add to it.
    EXPECT_EQ(card()->overlayInput()->selectedText(), shown) << setting.toStdString();
    EXPECT_TRUE(card()->overlayInput()->hasFocus()) << setting.toStdString();
  }
  card()->openCustomContextDialog("abc");
  settle();
  QLineEdit* input = card()->overlayInput();
  ASSERT_NE(input, nullptr);
  EXPECT_EQ(input->placeholderText(), "65536");
  input->setText("abc");
  save_grab(app_.window.get(), "preferences-custom-context");
  // The button is looked up next to this input. Both pointers are used again after the refused
  // save, which works because a refusal keeps the same dialog open.
  QPushButton* save = input->parentWidget()->findChild<QPushButton*>("input-dialog-save");
  ASSERT_NE(save, nullptr);
  save->click();
  settle();
  ASSERT_NE(card()->overlayInput(), nullptr);  // refused, still open
  // A refused entry stays in the field and is selected, ready to be typed over.
  EXPECT_EQ(card()->overlayInput()->selectedText(), "abc");
  input->setText("0008192");
  save->click();
  settle();
  EXPECT_EQ(card()->overlayInput(), nullptr);
  // The number is stored in its plain form, not as typed: "0008192" is saved as "8192".
  EXPECT_EQ(app_.model->effective_settings()->tldrContext, "8192");

  // Escape closes only the small dialog; the Preferences stay open.
  card()->openCustomContextDialog("8192");
  settle();
  ASSERT_NE(card()->overlayInput(), nullptr);
  // The key goes to the field, and the small dialog has to use it up. If it were passed on, the
  // card behind could close as well.
  QTest::keyClick(card()->overlayInput(), Qt::Key_Escape);
  settle();
  EXPECT_EQ(card()->overlayInput(), nullptr);
  ASSERT_NE(card(), nullptr);
  EXPECT_TRUE(card()->isVisible());
  EXPECT_EQ(app_.model->effective_settings()->tldrContext, "8192");
}

// A change that can't be saved still holds, and the user hears of it once
// while saving keeps failing (through the notice start-up gave the store).
TEST_F(PreferencesWindow, SaveFailureIsToldOnce) {
  std::vector<Notice> notices;
  QObject::connect(app_.model.get(), &AppModel::notice, app_.model.get(),
                   [&](const Notice& n) { notices.push_back(n); });
  // A file where the preferences folder should be.
  const QString folder = home_.path() + "/cfg/velmora-gui";
  QDir().mkpath(home_.path() + "/cfg");
  QFile blocker(folder);
  // A plain file where a folder is needed makes saving fail whatever the user's rights are, which
  // a read-only folder would not do for root. The open would fail if the folder were already
  // there, so this also shows that nothing was saved during start-up.
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();

  PrefsStore::instance().set_theme("Plum");
  PrefsStore::instance().set_theme("Forest");
  settle();
  EXPECT_EQ(current_prefs().theme, "Forest");
  // Two saves failed and one notice came. The change itself was not taken back, as the check above
  // shows.
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].title, "Preferences not saved");
  // rfind() from position 0 can match just at the start, so this is a test for a prefix. What
  // follows the colon, the reason, is left open because it may differ between systems.
  EXPECT_EQ(notices[0].message.rfind("Couldn't save " + prefs_file().toStdString() + ": ", 0), 0u)
      << notices[0].message;
  ASSERT_NE(workspace_->toasts()->find("prefs-not-saved"), nullptr);

  // Saved again, then failing again: told again.
  ASSERT_TRUE(QFile::remove(folder));
  PrefsStore::instance().set_theme("Fjord");
  EXPECT_TRUE(read_file(prefs_file()).contains("\"theme\": \"Fjord\","));
  // The folder now holds the preferences file, so it has to go with its contents before a plain
  // file can take its name.
  ASSERT_TRUE(QDir(folder).removeRecursively());
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  PrefsStore::instance().set_theme("Paper");
  EXPECT_EQ(notices.size(), 2u);
}

TEST_F(PreferencesWindow, TextSizeKeysStepAndSave) {
  workspace_->setFocus();
  QTest::keyClick(app_.window.get(), Qt::Key_Equal, Qt::ControlModifier);
  settle();
  EXPECT_EQ(current_prefs().reader_size, 20.0f);
  EXPECT_TRUE(read_file(prefs_file()).contains("\"readerSize\": 20.0,"));
  QTest::keyClick(app_.window.get(), Qt::Key_Minus, Qt::ControlModifier);
  QTest::keyClick(app_.window.get(), Qt::Key_Minus, Qt::ControlModifier);
  settle();
  // Just the end of the two steps down is checked: from 20 they lead to 17.
  EXPECT_EQ(current_prefs().reader_size, 17.0f);
  const bool minimap = current_prefs().minimap;
  workspace_->handleAction(ActionId::ToggleMinimap);
  EXPECT_EQ(current_prefs().minimap, !minimap);
}

TEST_F(PreferencesWindow, ThemeSubmenuListsTheFamilies) {
  QMenu menu;
  // The menu belongs to the test and has no window, so this covers the entries and what they do,
  // not where the program shows them.
  fill_theme_families(&menu);
  QList<QAction*> actions = menu.actions();
  ASSERT_EQ(actions.size(), 6);
  EXPECT_EQ(actions[0]->text(), "Velmora");
  EXPECT_TRUE(actions[0]->isChecked());
  EXPECT_FALSE(actions[2]->isChecked());
  // Entry 2 is Forest, after Velmora and Paper. The theme's full name is the family with the mode
  // added, so the light start gives "Forest Light" and the change of appearance below "Forest
  // Dark".
  actions[2]->trigger();
  settle();
  EXPECT_EQ(current_prefs().theme, "Forest");
  EXPECT_EQ(current_kit_theme().name, "Forest Light");
  PrefsStore::instance().set_appearance_by_name("dark");
  settle();
  EXPECT_EQ(current_kit_theme().name, "Forest Dark");
  EXPECT_EQ(appearance_name(current_prefs().appearance), "dark");
}

// Clicks a menu button and gives back its popup's actions.
QList<QAction*> popup_actions(QWidget* root, const QString& button) {
  // A missing button and a popup that doesn't show both give an empty list, so callers check the
  // size before they index it.
  auto* b = root->findChild<QPushButton*>(button);
  if (!b) return {};
  b->click();
  QApplication::processEvents();
  // A popup menu is a window of its own, so it is looked for among the top-level widgets, by the
  // button's name with "-popup" added. It must also be visible, since a popup hidden earlier may
  // still exist under the same name.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* m = qobject_cast<QMenu*>(w); m && m->objectName() == button + "-popup" && m->isVisible()) {
      // The list holds plain pointers to actions of the menu. Callers use them at once and ask
      // again after settle(), because a changed setting may replace the menu.
      QList<QAction*> actions = m->actions();
      m->hide();
      return actions;
    }
  return {};
}

TEST_F(PreferencesWindow, ModelMenusSendTheirPatch) {
  open_preferences(workspace_, PreferencesPage::Ai);
  settle();
  QList<QAction*> speech = popup_actions(card(), "ai-whisper-menu");
  ASSERT_FALSE(speech.isEmpty());
  QAction* tiny = nullptr;
  // An entry is the alias, a spaced middle dot and more text. Matching the separator too keeps
  // "tiny" from also matching a longer alias that begins with it, such as "tiny.en".
  for (QAction* a : speech)
    if (a->text().startsWith("tiny  \u00b7  ")) tiny = a;
  ASSERT_NE(tiny, nullptr);
  tiny->trigger();
  settle();
  EXPECT_EQ(app_.model->effective_settings()->model, "tiny");
  EXPECT_EQ(find<QPushButton>("ai-whisper-menu")->text(), "tiny");

  // A local TLDR model brings the context block.
  app_.model->change_settings(text_patch(SettingField::TldrModel, "ollama:llama3"));
  settle();
  ASSERT_NE(find("context-menu"), nullptr);
  EXPECT_EQ(find<QPushButton>("context-menu")->text(), "Automatic");
  QList<QAction*> context = popup_actions(card(), "context-menu");
  // The three entries are used by position: 0 is Automatic, 1 takes the provider's own settings
  // and 2 opens the dialog for a number.
  ASSERT_EQ(context.size(), 3);
  EXPECT_TRUE(context[0]->isChecked());
  context[1]->trigger();
  settle();
  EXPECT_EQ(app_.model->effective_settings()->tldrContext, "provider");
  EXPECT_EQ(find<QPushButton>("context-menu")->text(), "Use provider settings");
  context = popup_actions(card(), "context-menu");
  ASSERT_EQ(context.size(), 3);
  context[2]->trigger();
  settle();
  ASSERT_NE(card()->overlayInput(), nullptr);
  // The setting is "provider" by now, which is no number, so the dialog starts from the default.
  EXPECT_EQ(card()->overlayInput()->selectedText(), "65536");
  save_grab(app_.window.get(), "preferences-ai-ollama");

  QList<QAction*> grouping = popup_actions(card(), "grouping-model-menu");
  ASSERT_FALSE(grouping.isEmpty());
  EXPECT_EQ(grouping[0]->text(), "Same as TLDR");
  // No grouping model has been chosen in this test, so the first entry, which follows the TLDR
  // model, has to be the ticked one.
  EXPECT_TRUE(grouping[0]->isChecked());
}

TEST_F(PreferencesWindow, SystemFollowsTheDesktop) {
  PrefsStore::instance().set_appearance(Appearance::System);
  desktop_dark_ = true;
  // Changing desktop_dark_ tells nobody, so apply() is called by hand to have the value read
  // again.
  app_.appearance->apply();
  EXPECT_EQ(current_kit_theme().name, "Velmora Dark");
  desktop_dark_ = std::nullopt;  // no answer: light
  app_.appearance->apply();
  EXPECT_EQ(current_kit_theme().name, "Velmora Light");
  {
    // Without a session bus the portal is not asked and System is light.
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    // A second object without the test's lambda, so it asks the bus as the program does and not
    // desktop_dark_.
    LiveAppearance program;
    EXPECT_FALSE(program.systemPrefersDark());
  }
}

TEST_F(PreferencesWindow, ProviderModelDialogSavesASpecTheParserReads) {
  open_preferences(workspace_, PreferencesPage::Ai);
  settle();
  card()->openProviderModelDialog(Provider::Codex, ModelRowKind::Grouping, "");
  settle();
  QLineEdit* input = card()->overlayInput();
  ASSERT_NE(input, nullptr);
  EXPECT_EQ(app_.window->findChild<QLabel*>("input-dialog-title")->text(), "Codex model");
  // A value shaped like a command-line option is refused as a model name, and the dialog stays
  // open with its error shown.
  input->setText("--yolo");
  app_.window->findChild<QPushButton*>("input-dialog-save")->click();
  settle();
  ASSERT_NE(card()->overlayInput(), nullptr);  // refused
  EXPECT_TRUE(app_.window->findChild<QLabel*>("input-dialog-error")->isVisibleTo(card()));
  card()->overlayInput()->setText("  gpt-5 ");
  QTest::keyClick(card()->overlayInput(), Qt::Key_Return);  // Return saves too
  settle();
  EXPECT_EQ(card()->overlayInput(), nullptr);
  // The spaces around the name are dropped and the provider goes in front, the same
  // "provider:model" form as "ollama:llama3".
  EXPECT_EQ(app_.model->effective_settings()->groupingModel, "codex:gpt-5");
}

// Every family in both modes, switched while the program runs.
TEST_F(PreferencesWindow, SwitchingThroughAllTwelveThemes) {
  for (const Family& family : families()) {
    for (bool dark : {false, true}) {
      PrefsStore::instance().set_theme(family.name);
      PrefsStore::instance().set_appearance(dark ? Appearance::Dark : Appearance::Light);
      settle();
      ASSERT_EQ(current_kit_theme().name, family.name + (dark ? " Dark" : " Light"));
      // The window's palette is compared with the family's own background token, so a new family
      // is covered without adding a colour here.
      EXPECT_EQ(app_.window->palette().color(QPalette::Window), to_qcolor(family.tokens(dark).bg));
    }
  }
  PrefsStore::instance().set_theme("Plum");
  PrefsStore::instance().set_appearance(Appearance::Dark);
  open_preferences(workspace_, PreferencesPage::Appearance);
  settle();
  save_grab(app_.window.get(), "preferences-appearance-plum-dark");
}

// The page switch as drawn: the open page's segment against the other
// one, measured on the pixels, in all twelve themes.
TEST_F(PreferencesWindow, PageSwitchShowsTheOpenPageInEveryTheme) {
  auto* open = workspace_->findChild<QToolButton*>("show-transcribe");
  auto* other = workspace_->findChild<QToolButton*>("show-library");
  ASSERT_NE(open, nullptr);
  ASSERT_NE(other, nullptr);
  // Which segment is open decides which colour is measured as which, so the start on the
  // Transcribe page is asserted first.
  ASSERT_TRUE(open->isChecked());
  ASSERT_FALSE(other->isChecked());
  QWidget* track = open->parentWidget();
  ASSERT_EQ(track->objectName(), "page-switch");
  // Beside the label, inside the rounded corners, as the switch draws it.
  auto segment_colour = [track](QToolButton* b) {
    // The grab is in device pixels while widget positions are logical, so the point is scaled: at
    // a ratio of 2 the logical x of 6 is read at column 12. The whole track is grabbed because a
    // segment's colour is what ends up on top of it.
    QImage img = track->grab().toImage();
    const qreal dpr = img.devicePixelRatio();
    QPoint at = b->mapTo(track, QPoint(6, b->height() / 2));
    QColor c = img.pixelColor(int(at.x() * dpr), int(at.y() * dpr));
    // A see-through pixel would have no colour of its own to compare, so the sample has to be
    // opaque.
    EXPECT_EQ(c.alpha(), 255);
    return c;
  };
  auto colour = [](const QColor& q) {
    Colour c;
    // Packs red into the top byte and alpha into the lowest, set to opaque: #161719 becomes
    // 0x161719FF.
    c.rgba = (std::uint32_t(q.red()) << 24) | (std::uint32_t(q.green()) << 16) | (std::uint32_t(q.blue()) << 8) | 0xFF;
    return c;
  };
  for (const Family& family : families()) {
    for (bool dark : {false, true}) {
      PrefsStore::instance().set_theme(family.name);
      PrefsStore::instance().set_appearance(dark ? Appearance::Dark : Appearance::Light);
      settle();
      const std::string name = family.name + (dark ? " Dark" : " Light");
      ASSERT_EQ(current_kit_theme().name, name);
      const QColor a = segment_colour(open), b = segment_colour(other);
      EXPECT_GE(contrast_ratio(colour(a), colour(b)), kSegmentContrast)
          << name << ": " << a.name().toStdString() << " against " << b.name().toStdString();
      // Keyboard focus rings either segment: its edge beside the label
      // stands apart from the segment's fill.
      for (QToolButton* button : {open, other}) {
        // The focus reason is the one the Tab key gives, since the ring is meant for keyboard
        // focus.
        button->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(button->hasFocus());
        QImage img = track->grab().toImage();
        const qreal dpr = img.devicePixelRatio();
        auto pixel = [&](int x) {
          QPoint at = button->mapTo(track, QPoint(x, button->height() / 2));
          return img.pixelColor(int(at.x() * dpr), int(at.y() * dpr));
        };
        // At half height x = 2 lies on the ring and x = 6 on the fill, the same spot
        // segment_colour() reads. If the ring's width or inset changes, these two positions have
        // to follow.
        EXPECT_GE(contrast_ratio(colour(pixel(2)), colour(pixel(6))), kSegmentContrast)
            << name << " " << button->objectName().toStdString() << ": " << pixel(2).name().toStdString() << " on "
            << pixel(6).name().toStdString();
      }
      // Takes the ring off the segments again, so that the next theme's fills are measured without
      // it.
      workspace_->setFocus();
    }
  }
  // The loop ends on the last family in dark mode, and the picture's name counts on that being
  // Graphite.
  save_grab(app_.window.get(), "page-switch-graphite-dark");
}

TEST_F(PreferencesWindow, ScenesOpenTheirPage) {
  struct Case {
    const char* scene;
    PreferencesPage page;
  };
  const Case cases[] = {{"preferences", PreferencesPage::General},
                        {"preferences-tools", PreferencesPage::Tools},
                        {"preferences-appearance", PreferencesPage::Appearance}};
  // The program's scene host.
  scene::Driver scenes;
  fill_scene_host(scenes.host);
  for (const auto& c : cases) {
    // Closes what the case before left open, so each scene has to open the dialog itself.
    workspace_->dialogLayer()->close();
    settle();
    bool done = false;
    scenes.run(
        c.scene, app_.window.get(), app_.model.get(), [] { return false; }, [&] { done = true; });
    // The callback writes to a local of this turn by reference, so the turn waits for it before it
    // goes on.
    ASSERT_TRUE(wait_until([&] { return done; })) << c.scene;
    ASSERT_NE(card(), nullptr) << c.scene;
    EXPECT_EQ(card()->page(), c.page) << c.scene;
    EXPECT_TRUE(card()->isVisible());
  }
}

// For tests that have to prepare something before the program starts. The empty SetUp leaves
// start() to the test, while TearDown is still the inherited one.
class StartOverrides : public PreferencesWindow {
 protected:
  void SetUp() override {}
};

TEST_F(StartOverrides, ThemeAndAppearanceFromTheEnvironment) {
  ScopedEnv theme("VELMORA_THEME", "forest");
  ScopedEnv appearance("VELMORA_APPEARANCE", "dark");
  start();
  // "forest" in lower case finds the family Forest, so the variable doesn't depend on case.
  EXPECT_EQ(current_kit_theme().name, "Forest Dark");
  EXPECT_EQ(app_.window->palette().color(QPalette::Window), QColor("#141A16"));
  // A stored change holds in the file, the override on screen.
  PrefsStore::instance().set_theme("Plum");
  PrefsStore::instance().set_appearance(Appearance::Light);
  settle();
  EXPECT_EQ(current_kit_theme().name, "Forest Dark");
  EXPECT_TRUE(read_file(prefs_file()).contains("\"theme\": \"Plum\","));
}

// The main window in every theme as it starts, for a person to look at.
TEST_F(StartOverrides, GrabsOfAllTwelveThemes) {
  for (const Family& family : families()) {
    for (bool dark : {false, true}) {
      // The variables are set before start() and stay in place until the turn ends, after
      // TearDown(). Each theme gets a fresh program, unlike in SwitchingThroughAllTwelveThemes.
      ScopedEnv theme("VELMORA_THEME", family.name);
      ScopedEnv appearance("VELMORA_APPEARANCE", dark ? "dark" : "light");
      start();
      ASSERT_EQ(current_kit_theme().name, family.name + (dark ? " Dark" : " Light"));
      settle();
      save_grab(app_.window.get(), QString::fromStdString("theme-" + family.name + (dark ? "-dark" : "-light")));
      // Called by hand so that the next start() finds everything empty.
      TearDown();
    }
  }
}

TEST_F(StartOverrides, MissingToolsOfferTheirCommand) {
  // Has to come before start(), which hands the mode to the engine.
  mode_ = DemoMode::Missing;
  start();
  open_preferences(workspace_, PreferencesPage::Tools);
  settle();
  QList<QPushButton*> copies = card()->findChildren<QPushButton*>(QRegularExpression("^copy-"));
  ASSERT_FALSE(copies.isEmpty());
  // Cuts off "copy-", 5 characters, which leaves the tool's name: "copy-ffmpeg" would give
  // "ffmpeg".
  QString tool = copies.front()->objectName().mid(5);
  ToolStatus status;
  for (const ToolStatus& t : app_.model->tools())
    if (QString::fromStdString(t.name) == tool) status = t;
  EXPECT_FALSE(status.found);
  copies.front()->click();
  // The clipboard must hold the command alone, not the whole hint it is taken from.
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), split_hint(status.hint).command);
  EXPECT_NE(card()->findChild<QWidget*>("tool-missing"), nullptr);
  save_grab(app_.window.get(), "preferences-tools-missing");
  app_.window->resize(360, 420);
  settle();
  expect_page_fits(card()->findChild<QScrollArea*>("preferences-scroll"), "tools, 360 x 420");
  save_grab(app_.window.get(), "preferences-tools-missing-360x420");
}

TEST_F(StartOverrides, PrefsFileAtStart) {
  // QFile doesn't create folders, so the folder is made first. The file has to be written and
  // closed before start(), which reads it.
  QDir().mkpath(home_.path() + "/cfg/velmora-gui");
  QFile f(prefs_file());
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // Holds three keys and spells two values differently from how the program writes them: the
  // family in lower case and the size as a whole number. Both have to be read all the same, as
  // Graphite and 22.0.
  f.write("{\"theme\": \"graphite\", \"appearance\": \"dark\", \"readerSize\": 22}");
  f.close();
  start();
  EXPECT_EQ(current_prefs().reader_size, 22.0f);
  EXPECT_EQ(current_kit_theme().name, "Graphite Dark");
}

}  // namespace
}  // namespace velmora
