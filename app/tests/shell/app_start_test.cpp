// The start callback: its order, the window it opens and the engine link
// that starts only once the window is open.
#include <gtest/gtest.h>

#include <QLabel>
#include <QMainWindow>
#include <QTemporaryDir>

#include "model/app_model.h"
#include "shell_support.h"
#include "startup/app_start.h"
#include "workspace/workspace.h"

using velmora::testing::ScopedEnv;
using velmora::testing::wait_until;

namespace {

// Start-up steps that only record that they ran.
struct RecordedSteps {
  // Written by the steps in the order start-up calls them, with the text showing which arguments
  // were there.
  std::vector<std::string> calls;
  velmora::StartSteps steps;
  // The lambdas hold this object's address, so it must not be copied or moved once built, and has
  // to outlive the start_app call that uses its steps.
  RecordedSteps() {
    auto& s = steps;
    s.load_prefs = [this] { calls.push_back("prefs"); };
    s.install_themes = [this] { calls.push_back("themes"); };
    // Leaves no entry of its own, so the expected list goes straight from the themes to applying
    // the appearance.
    s.make_appearance = [] { return nullptr; };
    // Start-up calls this twice, first without a window and later with the one it made; the two
    // entries keep these apart.
    s.apply_appearance = [this](velmora::LiveAppearance*, QWidget* w) {
      calls.push_back(w ? "appearance window" : "appearance");
    };
    s.register_key_bindings = [this] { calls.push_back("keys"); };
    s.start_updates = [this] {
      calls.push_back("updates");
      return nullptr;
    };
    // Takes the place of start_updates in demo mode. Both return null here, so no test with these
    // steps gets an update object.
    s.start_without_updates = [this] {
      calls.push_back("no updates");
      return nullptr;
    };
    // Records whether the model was there already, as the workspace is built on it. A plain label
    // is enough of a root for the window.
    s.create_workspace = [this](velmora::AppModel* model, QMainWindow*, velmora::Updates*) -> QWidget* {
      calls.push_back(model ? "workspace on the model" : "workspace");
      return new QLabel("root");
    };
    s.set_menu_bar = [this](QMainWindow*) { calls.push_back("menu bar"); };
    s.fill_scene_host = [this](velmora::scene::Host&) { calls.push_back("scene host"); };
  }
};

}  // namespace

TEST(AppStart, InstallsTheAppStateInOrderAndOpensOneWindow) {
  ScopedEnv engine("VELMORA_ENGINE", velmora::testing::fake_engine_path());
  ScopedEnv mode("VELMORA_FAKE_ENGINE_MODE", "");
  RecordedSteps recorded;
  velmora::Started s = velmora::start_app(velmora::EngineSource::program(), recorded.steps);
  ASSERT_TRUE(s.window);
  ASSERT_TRUE(s.model);
  EXPECT_EQ(velmora::AppModel::instance(), s.model.get());
  // The whole list is compared, so a step that is missing, repeated or moved fails. The appearance
  // is applied before the workspace exists and again once the window has its content.
  EXPECT_EQ(recorded.calls,
            (std::vector<std::string>{"prefs", "themes", "appearance", "keys", "updates", "workspace on the model",
                                      "menu bar", "appearance window", "scene host"}));
  EXPECT_EQ(s.window->size(), QSize(1100, 720));
  EXPECT_EQ(s.window->minimumSize(), QSize(360, 420));
  EXPECT_TRUE(s.window->isVisible());
  // The engine link starts from the event loop, after the window is up.
  EXPECT_EQ(s.model->generation(), 0u);
  // Waiting runs the event loop, which starts the link; the generation then goes from 0 to 1 with
  // this first engine.
  ASSERT_TRUE(wait_until([&] { return s.model->ready(); }));
  EXPECT_EQ(s.model->generation(), 1u);
  // The link ends first, then the window goes, and last the global pointer is cleared, because the
  // model dies with `s` and a later test must not find its address there.
  s.model->finish_shutdown(std::chrono::seconds(2));
  s.window.reset();
  velmora::AppModel::set_instance(nullptr);
}

TEST(AppStart, DemoModeStoresAnEmptyUpdateManager) {
  RecordedSteps recorded;
  velmora::Started s = velmora::start_app(velmora::EngineSource::demo_mode(velmora::DemoMode::Still), recorded.steps);
  ASSERT_TRUE(s.window);
  // Only presence and absence matter here, as the order is covered by the test above.
  EXPECT_NE(std::find(recorded.calls.begin(), recorded.calls.end(), "no updates"), recorded.calls.end());
  EXPECT_EQ(std::find(recorded.calls.begin(), recorded.calls.end(), "updates"), recorded.calls.end());
  ASSERT_TRUE(wait_until([&] { return s.model->ready(); }));
  EXPECT_TRUE(s.model->is_demo());
  s.window.reset();
  velmora::AppModel::set_instance(nullptr);
}

// With the program's own steps the window's About and its update commands
// reach the entity of start-up's updates step: in demo mode an empty one,
// which explains where updates come from.
TEST(AppStart, TheWindowReachesTheUpdateEntityStartUpMade) {
  // The program's own steps run here, so the home and the settings folder point to an empty place
  // and not to the user's files. Being declared first, the folder outlives the variables that name
  // it.
  QTemporaryDir home;
  ScopedEnv home_env("HOME", home.path().toStdString());
  ScopedEnv config_env("XDG_CONFIG_HOME", home.path().toStdString() + "/cfg");
  ScopedEnv scene("VELMORA_SCENE", std::nullopt);
  velmora::Started s = velmora::start_app(velmora::EngineSource::demo_mode(velmora::DemoMode::Still));
  ASSERT_TRUE(s.window);
  ASSERT_TRUE(s.updates);
  // The object exists but has no updater behind it, which is why the window can still ask it for a
  // text.
  EXPECT_FALSE(s.updates->hasUpdater());
  std::vector<std::string> notices;
  // Connected before the actions, so that no notice is missed.
  QObject::connect(s.model.get(), &velmora::AppModel::notice, s.model.get(),
                   [&](const velmora::Notice& n) { notices.push_back(n.title); });
  velmora::Workspace* ws = velmora::Workspace::of(s.window.get());
  ASSERT_NE(ws, nullptr);
  // The label is looked up right after this without running the event loop, so the About page has
  // to be built within the call.
  ws->handleAction(velmora::ActionId::ShowAbout);
  auto* label = ws->findChild<QLabel*>("about-updates");
  ASSERT_NE(label, nullptr);
  // First ties the label to the object start-up made, then pins the wording, so that a change in
  // either shows up separately.
  EXPECT_EQ(label->text(), s.updates->statusText());
  EXPECT_EQ(label->text(), "Updates come with the installed app (Setup, .pkg or AppImage).");
  ws->handleAction(velmora::ActionId::CheckForUpdates);
  // Exactly one notice, with the About text as its title: opening About sent none, and both places
  // explain the matter in the same words.
  EXPECT_EQ(notices, std::vector<std::string>{label->text().toStdString()});
  s.model->finish_shutdown(std::chrono::seconds(2));
  s.window.reset();
  velmora::AppModel::set_instance(nullptr);
}
