/*
 * Puts a Workspace into a shown and active main window with its menu bar, then checks that clicks,
 * menu items, key presses and dispatched actions arrive there as page changes, open dialogs or
 * clipboard text. Window activation comes before the test bodies because the focused widget
 * decides where actions and keys go. Tests that press shortcuts install a KeyFilter on the
 * application for as long as they need it. The scene tests drive the same window through a Driver
 * and wait for its done callback before they look at the result.
 */
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "actions/dispatch.h"
#include "actions/key_filter.h"
#include "actions/menus.h"
#include "scene/scene.h"
#include "base/prefs_store.h"
#include "parts_support.h"
#include "shell_support.h"
#include "workspace/main_window.h"
#include "workspace/window_setup.h"
#include "workspace/workspace.h"

namespace velmora {
namespace {

// The window owns the workspace once it is the central widget, so ws_ is a plain pointer and must
// not be deleted here. scenes_ is declared last and is therefore destroyed before the window it
// ran on.
class WiringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fill_frame_scene_host(scenes_.host);
    ws_ = new Workspace(nullptr, test::frame_parts(), &window_);
    ASSERT_NE(ws_, nullptr);
    window_.setCentralWidget(ws_);
    set_menu_bar(&window_);
    window_.resize(1100, 720);
    window_.show();
    window_.activateWindow();
    // Until the window is active there is no application focus widget, and the focus checks below
    // would compare against null.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
  }
  // Finds an item by menu title and label. The part of the text after a tab is the key hint and is
  // cut off before comparing, so "Command Palette" matches "Command Palette\tCtrl+K". Returns null
  // when nothing matches.
  QAction* menu_item(const QString& menu, const QString& label) {
    for (QAction* m : window_.menuBar()->actions()) {
      if (m->text() != menu || !m->menu()) continue;
      for (QAction* a : m->menu()->actions())
        if (a->text().section('\t', 0, 0) == label) return a;
    }
    return nullptr;
  }
  QMainWindow window_;
  Workspace* ws_ = nullptr;
  scene::Driver scenes_;
};

TEST(StartupWiring, TheMainWindowGetsOneWorkspaceAndOneMenuBar) {
  MainWindow window;
  EXPECT_EQ(window.size(), QSize(1100, 720));
  EXPECT_EQ(window.minimumSize(), QSize(360, 420));
  window.setCentralWidget(new Workspace(nullptr, test::frame_parts(), &window));
  set_menu_bar(&window);
  // The search goes through all descendants, so a second workspace nested deeper would be counted
  // too.
  EXPECT_EQ(window.findChildren<Workspace*>().size(), 1);
  EXPECT_EQ(window.workspace(), window.centralWidget());
  EXPECT_EQ(window.menuBar()->actions().size(), 5);
}

TEST(AppMenu, ItemsSeparatorsAndTheThemeSubmenu) {
  QMenu menu;
  bool filled = false;
  // The menu is never opened here, so the callback has to run while the menu is being built for
  // the flag to be set.
  build_app_menu(&menu, nullptr, [&](QMenu* theme) {
    filled = true;
    theme->addAction("Appearance: Dark");
  });
  QStringList labels;
  for (QAction* a : menu.actions()) labels << (a->isSeparator() ? QString("-") : a->text().section('\t', 0, 0));
  EXPECT_EQ(labels,
            (QStringList{QString::fromUtf8("Add Files…"), "Command Palette", "-", "Preferences", "Keyboard Shortcuts",
                         "Theme", "Switch Light and Dark", "Check for Updates", "About Velmora", "-", "Quit"}));
  EXPECT_TRUE(filled);
  EXPECT_EQ(menu.actions()[1]->text(), "Command Palette\tCtrl+K");
}

TEST_F(WiringTest, MainMenuThemeHoldsTheAppearanceItems) {
  // The choice is saved: into a folder of this test's own.
  QTemporaryDir config;
  // Declared after the folder, so it goes out of scope first, while the folder still exists.
  testing::ScopedEnv config_home("XDG_CONFIG_HOME", config.path().toStdString());
  // The preferences store is one instance for the whole process; the old value is kept here and
  // put back at the end so that later tests don't start in Dark.
  const Appearance before = current_prefs().appearance;
  QTest::mouseClick(ws_->findChild<QToolButton*>("main-menu"), Qt::LeftButton);
  QMenu* menu = ws_->findChild<QMenu*>("app-menu");
  ASSERT_NE(menu, nullptr);
  QMenu* theme = menu->findChild<QMenu*>("theme-menu");
  ASSERT_NE(theme, nullptr);
  // The theme families (when the appearance module fills them) come first;
  // the three appearance items always end the submenu.
  QStringList items;
  for (QAction* a : theme->actions()) items << a->text();
  ASSERT_GE(items.size(), 3);
  EXPECT_EQ(items.mid(items.size() - 3), (QStringList{"Appearance: System", "Appearance: Light", "Appearance: Dark"}));
  // The check above has just shown that the last item is Dark.
  theme->actions().back()->trigger();
  EXPECT_EQ(current_prefs().appearance, Appearance::Dark);
  menu->close();
  PrefsStore::instance().set_appearance(before);
}

TEST_F(WiringTest, TheWorkspaceHasTheFocusFromTheStart) {
  EXPECT_EQ(QApplication::focusWidget(), ws_);
  KeyFilter filter(workspace::default_keymap());
  qApp->installEventFilter(&filter);
  // The key goes to the window, not to the focused workspace; the filter sits on the application
  // and sees the event before the window does.
  QTest::keyClick(&window_, Qt::Key_2, Qt::ControlModifier);
  EXPECT_EQ(ws_->page(), Workspace::Page::Library);
  qApp->removeEventFilter(&filter);
}

TEST_F(WiringTest, MenuBarFromTheTable) {
  QStringList titles;
  for (QAction* m : window_.menuBar()->actions()) titles << m->text();
  EXPECT_EQ(titles, (QStringList{"Velmora", "File", "Edit", "View", "Help"}));
  QAction* palette = menu_item("View", "Command Palette");
  ASSERT_NE(palette, nullptr);
  EXPECT_EQ(palette->text(), "Command Palette\tCtrl+K");  // display only
  // With no shortcut on the QAction, Qt doesn't trigger it by key itself, so the hint in the text
  // can't fire the action a second time beside the key filter.
  EXPECT_TRUE(palette->shortcut().isEmpty());
  menu_item("View", "Library")->trigger();
  EXPECT_EQ(ws_->page(), Workspace::Page::Library);
}

TEST_F(WiringTest, EditCopyCopiesTheFocusedInputsSelection) {
  auto* link = ws_->findChild<QLineEdit*>("link-input");
  ws_->setPage(Workspace::Page::Transcribe);
  link->setText("https://a.example/talk");
  link->setFocus();
  link->setSelection(8, 9);
  QApplication::clipboard()->setText("before");
  menu_item("Edit", "Copy")->trigger();
  EXPECT_EQ(QApplication::clipboard()->text(), "a.example");
}

TEST_F(WiringTest, ChainReachesTheWorkspaceFromAFocusedInput) {
  auto* link = ws_->findChild<QLineEdit*>("link-input");
  // Focus sits in the input, so the action has to get past it to the workspace.
  link->setFocus();
  dispatch_action(ActionId::ShowLibrary);
  EXPECT_EQ(ws_->page(), Workspace::Page::Library);
  dispatch_action(ActionId::FocusLink);
  EXPECT_EQ(ws_->page(), Workspace::Page::Transcribe);
  EXPECT_EQ(QApplication::focusWidget(), link);
  dispatch_action(ActionId::ShowShortcuts);
  EXPECT_TRUE(ws_->dialogLayer()->isOpen());
  // Keys in the dialog are the dialog's: the workspace's bindings wait.
  KeyFilter filter(workspace::default_keymap());
  qApp->installEventFilter(&filter);
  ASSERT_TRUE(ws_->dialogLayer()->current()->isAncestorOf(QApplication::focusWidget()));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_2, Qt::ControlModifier);
  // Ctrl+2 would have shown the Library if the binding had fired, as it does when the workspace
  // has the focus.
  EXPECT_EQ(ws_->page(), Workspace::Page::Transcribe);
  EXPECT_TRUE(ws_->dialogLayer()->isOpen());
  qApp->removeEventFilter(&filter);
  // What its buttons dispatch still reaches the workspace through the chain.
  dispatch_action(ActionId::ShowLibrary);
  EXPECT_EQ(ws_->page(), Workspace::Page::Library);
}

TEST_F(WiringTest, DropVeilScene) {
  bool done = false;
  scenes_.timing = {10, 1000};
  scenes_.run(
      "drop-veil", &window_, nullptr, [] { return false; }, [&] { done = true; });
  // The scene finishes through the event loop, which this wait keeps turning for up to five
  // seconds; done is captured by reference and must outlive the run.
  ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));
  EXPECT_TRUE(ws_->dropVeilShown());
  EXPECT_EQ(ws_->page(), Workspace::Page::Transcribe);
}

TEST_F(WiringTest, AboutAndShortcutsScenesOpenTheirDialogs) {
  for (const char* name : {"about", "shortcuts"}) {
    bool done = false;
    scenes_.run(
        name, &window_, nullptr, [] { return false; }, [&] { done = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 5000)) << name;
    ASSERT_TRUE(ws_->dialogLayer()->isOpen()) << name;
    EXPECT_EQ(ws_->dialogLayer()->current()->objectName(), name);
    // Closed before the next round, or the open check there could pass on this round's dialog.
    ws_->dialogLayer()->close();
  }
}

}  // namespace
}  // namespace velmora
