// The start callback: its order, the window it opens and the engine link
// that starts only once the window is open.
#include <gtest/gtest.h>

#include <QLabel>
#include <QMainWindow>

#include "model/app_model.h"
#include "shell_support.h"
#include "startup/app_start.h"
#include "base/startup_hooks.h"

using velmora::testing::ScopedEnv;
using velmora::testing::wait_until;

namespace {

// Replaces the registered hooks with recorders for one test.
struct RecordedHooks {
  velmora::startup::Hooks saved = velmora::startup::hooks();
  std::vector<std::string> calls;
  RecordedHooks() {
    auto& h = velmora::startup::hooks();
    h = {};
    h.load_prefs = [this] { calls.push_back("prefs"); };
    h.install_themes = [this] { calls.push_back("themes"); };
    h.apply_appearance = [this](QWidget* w) { calls.push_back(w ? "appearance window" : "appearance"); };
    h.register_key_bindings = [this] { calls.push_back("keys"); };
    h.setup_updates = [this] { calls.push_back("updates"); };
    h.store_empty_updates = [this] { calls.push_back("no updates"); };
    h.create_workspace = [this](velmora::AppModel* model, QMainWindow*) -> QWidget* {
      calls.push_back(model ? "workspace on the model" : "workspace");
      return new QLabel("root");
    };
    h.set_menu_bar = [this](QMainWindow*) { calls.push_back("menu bar"); };
  }
  ~RecordedHooks() { velmora::startup::hooks() = saved; }
};

}  // namespace

TEST(AppStart, InstallsTheAppStateInOrderAndOpensOneWindow) {
  ScopedEnv engine("VELMORA_ENGINE", velmora::testing::fake_engine_path());
  ScopedEnv mode("VELMORA_FAKE_ENGINE_MODE", "");
  RecordedHooks hooks;
  velmora::Started s = velmora::start_app(velmora::EngineSource::program());
  ASSERT_TRUE(s.window);
  ASSERT_TRUE(s.model);
  EXPECT_EQ(velmora::AppModel::instance(), s.model.get());
  EXPECT_EQ(hooks.calls, (std::vector<std::string>{"prefs", "themes", "appearance", "keys", "updates",
                                                   "workspace on the model", "menu bar", "appearance window"}));
  EXPECT_EQ(s.window->size(), QSize(1100, 720));
  EXPECT_EQ(s.window->minimumSize(), QSize(360, 420));
  EXPECT_TRUE(s.window->isVisible());
  // The engine link starts from the event loop, after the window is up.
  EXPECT_EQ(s.model->generation(), 0u);
  ASSERT_TRUE(wait_until([&] { return s.model->ready(); }));
  EXPECT_EQ(s.model->generation(), 1u);
  s.model->finish_shutdown(std::chrono::seconds(2));
  s.window.reset();
  velmora::AppModel::set_instance(nullptr);
}

TEST(AppStart, DemoModeStoresAnEmptyUpdateManager) {
  RecordedHooks hooks;
  velmora::Started s = velmora::start_app(velmora::EngineSource::demo_mode(velmora::DemoMode::Still));
  ASSERT_TRUE(s.window);
  EXPECT_NE(std::find(hooks.calls.begin(), hooks.calls.end(), "no updates"), hooks.calls.end());
  EXPECT_EQ(std::find(hooks.calls.begin(), hooks.calls.end(), "updates"), hooks.calls.end());
  ASSERT_TRUE(wait_until([&] { return s.model->ready(); }));
  EXPECT_TRUE(s.model->is_demo());
  s.window.reset();
  velmora::AppModel::set_instance(nullptr);
}
