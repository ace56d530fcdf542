// The palette's scenes: in this process over the demo engine's still
// library (with a picture of each), and in the real program.
#include <QLabel>
#include <QLineEdit>
#include "palette/palette_view.h"
#include "palette_support.h"
#include "scene_support.h"
#include "scene/scene.h"
#include "startup/app_start.h"
#include "workspace/window_setup.h"
#include "ui/layers.h"

namespace velmora {
namespace {

class SceneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::install_keys_once();
    AppModel::Options o;
    o.source = EngineSource::demo_mode(DemoMode::Still);
    model_ = std::make_unique<AppModel>(std::move(o));
    window_ = std::make_unique<QMainWindow>();
    // The program's own workspace and scene host.
    window_->setCentralWidget(create_workspace(model_.get(), window_.get()));
    fill_scene_host(scenes_.host);
    ws_ = Workspace::of(window_.get());
    ASSERT_NE(ws_, nullptr);
    QuitFlow::of(ws_)->quit_application = [this] { ++quits_; };
    window_->resize(1100, 720);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    model_->start_engine();
    ASSERT_TRUE(testing::wait_until([&] { return model_->ready() && !model_->jobs().empty(); }));
  }
  void TearDown() override {
    model_->set_quitting();
    window_.reset();
    model_->finish_shutdown(std::chrono::milliseconds(500));
  }
  void run(const std::string& name) {
    bool done = false;
    scenes_.run(
        name, window_.get(), model_.get(), [this] { return model_->quitting(); }, [&] { done = true; });
    ASSERT_TRUE(testing::wait_until([&] { return done; }, std::chrono::seconds(20)));
    test::save_grab(window_.get(), QString::fromStdString("scene-" + name));
  }
  std::unique_ptr<AppModel> model_;
  std::unique_ptr<QMainWindow> window_;
  Workspace* ws_ = nullptr;
  scene::Driver scenes_;
  int quits_ = 0;
};

TEST_F(SceneTest, PaletteScenes) {
  testing::LogCapture logs;
  run("palette");
  PaletteCard* card = open_palette_card(ws_);
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->groupTitles(), (QStringList{"Recent transcripts", "Actions"}));
  ws_->dialogLayer()->close();
  run("palette-query");
  card = open_palette_card(ws_);
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->input()->text(), "the");
  EXPECT_TRUE(card->groupTitles().contains("Transcripts"));
  EXPECT_TRUE(card->groupTitles().contains("Appearance"));
  EXPECT_EQ(logs.of("velmora_gui::scene"),
            (std::vector<std::string>{"scene ready: palette", "scene ready: palette-query"}));
}

TEST_F(SceneTest, QuitAndNotificationScenes) {
  run("quit");
  ASSERT_TRUE(ws_->dialogLayer()->isOpen());
  EXPECT_EQ(ws_->dialogLayer()->current()->objectName(), "quit-confirmation");
  EXPECT_EQ(quits_, 0);
  ws_->dialogLayer()->close();
  run("notification");
  EXPECT_GE(ws_->toasts()->count(), 1);
}

std::string run_program_scene(const char* scene) {
  return testing::run_program_scene(scene,
                                    qEnvironmentVariableIsSet("PALETTE_PROGRAM")
                                        ? qEnvironmentVariable("PALETTE_PROGRAM")
                                        : QString::fromUtf8(VELMORA_APP_PROGRAM),
                                    150);
}

TEST(ProgramScenes, PaletteAndQuitScenesSettleInTheProgram) {
  for (const char* scene : {"palette", "palette-query", "notification", "quit"}) {
    std::string err = run_program_scene(scene);
    EXPECT_NE(err.find(std::string("scene ready: ") + scene), std::string::npos) << err;
    EXPECT_EQ(err.find(std::string("scene ") + scene + ":"), std::string::npos) << err;
    EXPECT_EQ(err.find("the program ended"), std::string::npos) << err;
  }
}

}  // namespace
}  // namespace velmora
