// The frame over the real application model: the demo engine's still
// library, and an engine program that can't be found.

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "actions/menus.h"
#include "frame_support.h"
#include "model/app_model.h"
#include "shell_support.h"
#include "ui/pieces.h"
#include "workspace/workspace.h"

namespace velmora {
namespace {

class ModelFrameTest : public ::testing::Test {
 protected:
  void open(AppModel::Options options) {
    model_ = std::make_unique<AppModel>(std::move(options));
    window_ = std::make_unique<QMainWindow>();
    ws_ = test::show_workspace(window_.get(), model_.get());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    model_->start_engine();
  }
  void TearDown() override {
    if (model_) model_->set_quitting();
    window_.reset();
    if (model_) model_->finish_shutdown(std::chrono::milliseconds(500));
  }
  QString text(const char* name) {
    if (auto* l = ws_->findChild<ui::ElidedLabel*>(name)) return l->fullText();
    if (auto* b = ws_->findChild<QAbstractButton*>(name)) return b->text();
    return ws_->findChild<QLabel*>(name)->text();
  }
  std::unique_ptr<AppModel> model_;
  std::unique_ptr<QMainWindow> window_;
  Workspace* ws_ = nullptr;
};

TEST_F(ModelFrameTest, DemoEngineFrameAboutAndShortcuts) {
  open({EngineSource::demo_mode(DemoMode::Still), nullptr, {}, nullptr});
  ASSERT_TRUE(testing::wait_until([&] { return text("engine-status") == "Demo engine"; }));
  testing::spin(std::chrono::milliseconds(200));
  EXPECT_TRUE(text("show-transcribe").startsWith("Transcribe")) << text("show-transcribe").toStdString();
  test::save_grab(window_.get(), "demo-frame");
  ws_->handleAction(ActionId::ShowAbout);
  QApplication::processEvents();
  EXPECT_EQ(ws_->findChild<QLabel*>("about-engine")->text(), "Demo (built in)");
  test::save_grab(window_.get(), "demo-about");
  ws_->dialogLayer()->close();
  ws_->handleAction(ActionId::ShowShortcuts);
  QApplication::processEvents();
  EXPECT_EQ(ws_->findChild<QWidget*>("shortcuts")->findChildren<QWidget*>("shortcut-row").size(), 28);
  test::save_grab(window_.get(), "demo-shortcuts");
}

TEST_F(ModelFrameTest, MissingEngineAndTryAgain) {
  QTemporaryDir empty;
  testing::ScopedEnv engine("VELMORA_ENGINE", std::nullopt);
  testing::ScopedEnv path("PATH", empty.path().toStdString());
  open({EngineSource::program(), nullptr, empty.filePath("bin/velmora").toStdString(), nullptr});
  ASSERT_TRUE(testing::wait_until([&] { return text("engine-status") == "The engine can't be used"; }));
  EXPECT_EQ(text("engine-down-heading"), "Can't find velmora-engine");
  EXPECT_EQ(text("engine-down-detail"), "Build it with make gui, or set VELMORA_ENGINE to its path.");
  test::save_grab(window_.get(), "engine-missing");
  std::uint64_t before = model_->generation();
  QTest::mouseClick(ws_->findChild<QPushButton*>("try-again"), Qt::LeftButton);
  ASSERT_TRUE(testing::wait_until([&] { return model_->generation() > before; }));
  ASSERT_TRUE(testing::wait_until([&] { return text("engine-status") == "The engine can't be used"; }));
}

TEST_F(ModelFrameTest, UserCommandsWithoutAnEngineAreReported) {
  QTemporaryDir empty;
  testing::ScopedEnv engine("VELMORA_ENGINE", std::nullopt);
  testing::ScopedEnv path("PATH", empty.path().toStdString());
  model_ = std::make_unique<AppModel>(AppModel::Options{EngineSource::program(), nullptr, {}, nullptr});
  auto ws = std::make_unique<Workspace>(model_.get(), nullptr);
  ws_ = ws.get();
  std::vector<std::string> notices;
  QObject::connect(model_.get(), &AppModel::notice, ws_, [&](const Notice& n) { notices.push_back(n.message); });
  // A regroup the user asks for before the engine is up says why nothing happens.
  ws_->handleAction(ActionId::RegroupLibrary);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0], "The engine stopped. Starting it again…");
  // Pasted text without links says so; links wait for the engine.
  QApplication::clipboard()->setText("hello");
  ws_->handleAction(ActionId::PasteLinks);
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[1], "No links on the clipboard");
  QApplication::clipboard()->setText("https://a.example/talk");
  ws_->handleAction(ActionId::PasteLinks);
  EXPECT_EQ(model_->deferred_count(), 1u);
  EXPECT_EQ(notices.size(), 2u);
}

}  // namespace
}  // namespace velmora
