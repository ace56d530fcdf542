// The menu bar of the real program: items that turn something on and off
// show whether it is on.

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "model/app_model.h"
#include "base/prefs_store.h"
#include "shell_support.h"
#include "startup/app_start.h"

namespace velmora {
namespace {

using testing::ScopedEnv;
using testing::wait_until;

class MenuChecks : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home_.isValid());
    app_ = start_app(EngineSource::demo_mode(DemoMode::Still));
    ASSERT_TRUE(app_.window);
    ASSERT_TRUE(wait_until([&] { return app_.model->ready(); }));
  }
  void TearDown() override {
    app_.window.reset();
    AppModel::set_instance(nullptr);
    app_.model.reset();
  }
  QAction* item(const char* name) const {
    auto* a = app_.window->menuBar()->findChild<QAction*>(name);
    EXPECT_NE(a, nullptr) << name;
    return a;
  }

  QTemporaryDir home_;
  ScopedEnv home_env_{"HOME", home_.path().toStdString()};
  ScopedEnv xdg_env_{"XDG_CONFIG_HOME", home_.path().toStdString() + "/cfg"};
  ScopedEnv scene_env_{"VELMORA_SCENE", std::nullopt};
  Started app_;
};

TEST_F(MenuChecks, TimestampsMinimapAndListShowTheirState) {
  struct Case {
    const char* action;
    bool Prefs::*pref;
  };
  const Case cases[] = {{"velmora::ToggleTimestamps", &Prefs::timestamps},
                        {"velmora::ToggleMinimap", &Prefs::minimap},
                        {"velmora::ToggleSidebar", &Prefs::list_open}};
  for (const Case& c : cases) {
    QAction* a = item(c.action);
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->isCheckable()) << c.action;
    const bool before = current_prefs().*c.pref;
    EXPECT_EQ(a->isChecked(), before) << c.action;
    // Chosen from the menu: the preference flips and the mark with it.
    a->trigger();
    QApplication::processEvents();
    EXPECT_EQ(current_prefs().*c.pref, !before) << c.action;
    EXPECT_EQ(a->isChecked(), !before) << c.action;
    // Flipped elsewhere (a key, the reader's button): the mark follows.
    Prefs p = current_prefs();
    p.*c.pref = before;
    PrefsStore::instance().replace(p);
    EXPECT_EQ(a->isChecked(), before) << c.action;
  }
  // Items that only do something carry no mark.
  for (const char* name : {"velmora::ReaderLarger", "velmora::ShowLibrary", "velmora::ToggleDarkMode"}) {
    QAction* a = item(name);
    ASSERT_TRUE(a);
    EXPECT_FALSE(a->isCheckable()) << name;
  }
}

}  // namespace
}  // namespace velmora
