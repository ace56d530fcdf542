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
#include <QTimer>

#include <gtest/gtest.h>

#include "startup/app_start.h"
#include "../shell/scripted_engine.h"
#include "actions/menus.h"
#include "frame_support.h"
#include "model/app_model.h"
#include "protocol/records_json.h"
#include "shell_support.h"
#include "ui/pieces.h"
#include "workspace/workspace.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;

// Holds a real model and the window that shows it. Tests with a window go through open(); the one
// without builds the model and workspace itself, leaving window_ null.
class ModelFrameTest : public ::testing::Test {
 protected:
  // The engine starts last, once the workspace is attached and on screen, so the frame is there to
  // show every state from the first one on.
  void open(AppModel::Options options) {
    model_ = std::make_unique<AppModel>(std::move(options));
    window_ = std::make_unique<QMainWindow>();
    ws_ = test::show_workspace(window_.get(), model_.get());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    model_->start_engine();
  }
  // The window goes while the model it shows still exists, and only then is the engine given up to
  // 500 ms to finish. The model is told first that the end is intended. The null checks cover a
  // test that stopped before making a model.
  void TearDown() override {
    if (model_) model_->set_quitting();
    window_.reset();
    if (model_) model_->finish_shutdown(std::chrono::milliseconds(500));
  }
  // Finds the text by object name, whatever kind of widget carries it. The elided label is tried
  // first because fullText() gives the string before it is shortened to fit. The last lookup is
  // used unchecked, so the name has to belong to an existing widget.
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
  // Only the start is compared, so whatever the button shows after the word does not matter.
  EXPECT_TRUE(text("show-transcribe").startsWith("Transcribe")) << text("show-transcribe").toStdString();
  test::save_grab(window_.get(), "demo-frame");
  ws_->handleAction(ActionId::ShowAbout);
  QApplication::processEvents();
  EXPECT_EQ(ws_->findChild<QLabel*>("about-engine")->text(), "Demo (built in)");
  test::save_grab(window_.get(), "demo-about");
  ws_->dialogLayer()->close();
  ws_->handleAction(ActionId::ShowShortcuts);
  QApplication::processEvents();
  // The number of rows is pinned: adding a shortcut to the card, or taking one away, means
  // changing it here.
  EXPECT_EQ(ws_->findChild<QWidget*>("shortcuts")->findChildren<QWidget*>("shortcut-row").size(), 28);
  test::save_grab(window_.get(), "demo-shortcuts");
}

TEST_F(ModelFrameTest, MissingEngineAndTryAgain) {
  QTemporaryDir empty;
  // The variable is unset, PATH holds only an empty folder, and the program path given below lies
  // in that folder too, so an engine installed on the test machine can't be picked up.
  testing::ScopedEnv engine("VELMORA_ENGINE", std::nullopt);
  testing::ScopedEnv path("PATH", empty.path().toStdString());
  open({EngineSource::program(), nullptr, empty.filePath("bin/velmora").toStdString(), nullptr});
  ASSERT_TRUE(testing::wait_until([&] { return text("engine-status") == "The engine can't be used"; }));
  EXPECT_EQ(text("engine-down-heading"), "Can't find velmora-engine");
  EXPECT_EQ(text("engine-down-detail"), "Build it with make gui, or set VELMORA_ENGINE to its path.");
  test::save_grab(window_.get(), "engine-missing");
  // The status reads the same before and after a failed retry, so the text alone can't show that
  // the click did anything. The generation is noted before the click, and its growth proves that a
  // new start was tried.
  std::uint64_t before = model_->generation();
  QTest::mouseClick(ws_->findChild<QPushButton*>("try-again"), Qt::LeftButton);
  ASSERT_TRUE(testing::wait_until([&] { return model_->generation() > before; }));
  ASSERT_TRUE(testing::wait_until([&] { return text("engine-status") == "The engine can't be used"; }));
}

TEST_F(ModelFrameTest, UserCommandsWithoutAnEngineAreReported) {
  QTemporaryDir empty;
  testing::ScopedEnv engine("VELMORA_ENGINE", std::nullopt);
  testing::ScopedEnv path("PATH", empty.path().toStdString());
  // start_engine() is not called here, so each command below meets a model without an engine.
  model_ = std::make_unique<AppModel>(AppModel::Options{EngineSource::program(), nullptr, {}, nullptr});
  auto ws = std::make_unique<Workspace>(model_.get(), workspace_parts());
  ws_ = ws.get();
  std::vector<std::string> notices;
  QObject::connect(model_.get(), &AppModel::notice, ws_, [&](const Notice& n) { notices.push_back(n.message); });
  // A regroup the user asks for before the engine is up says why nothing happens.
  ws_->handleAction(ActionId::RegroupLibrary);
  // The size is asserted before the element is read, since indexing an empty vector is undefined.
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0], "The engine stopped. Starting it again…");
  // Pasted text without links says so; links wait for the engine.
  QApplication::clipboard()->setText("hello");
  ws_->handleAction(ActionId::PasteLinks);
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[1], "No links on the clipboard");
  QApplication::clipboard()->setText("https://a.example/talk");
  ws_->handleAction(ActionId::PasteLinks);
  // The link is held back without a word: one deferred request, and still the two notices from
  // before.
  EXPECT_EQ(model_->deferred_count(), 1u);
  EXPECT_EQ(notices.size(), 2u);
}

// The frame over a model whose engine the test answers by hand.
class ScriptedFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = std::make_unique<QMainWindow>();
    ws_ = test::show_workspace(window_.get(), s_.model.get());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  }
  // The window shows the model inside s_, so it is destroyed while that model is still alive.
  void TearDown() override { window_.reset(); }
  // Finds a toast by its exact message and returns the label's parent, on which the caller can
  // look for timers and buttons. A toast that is hidden or gone gives null, which is how the tests
  // see that one was dismissed.
  QWidget* toast_with(const QString& message) {
    for (auto* l : ws_->toasts()->findChildren<QLabel*>("notification-message"))
      if (l->text() == message && l->parentWidget()->isVisible()) return l->parentWidget();
    return nullptr;
  }
  // Looks at QTimer objects below the widget, so a toast counts as hiding on its own only while
  // such a child timer is active.
  static bool has_running_timer(QWidget* w) {
    for (QTimer* t : w->findChildren<QTimer*>())
      if (t->isActive()) return true;
    return false;
  }
  testing::Scripted s_;
  std::unique_ptr<QMainWindow> window_;
  Workspace* ws_ = nullptr;
};

TEST_F(ScriptedFrameTest, TheLossNoticeStaysAndItsReAddAlwaysActs) {
  // One job is queued, one running and one done. Only the first two are lost with the engine,
  // hence "2 jobs" in the notice and the inputs v1 and v2, without v3, in the request at the end.
  s_.handshake(Json::array(
      {testing::Scripted::job(1, "queued"), testing::Scripted::job(2, "running"), testing::Scripted::job(3, "done")}));
  s_.model->notify_plain("No links on the clipboard");
  s_.model->deliver_exit(std::nullopt);
  testing::settle();
  QWidget* plain = toast_with("No links on the clipboard");
  QWidget* loss = toast_with("The engine stopped. 2 jobs were lost; add them again.");
  ASSERT_TRUE(plain && loss);
  EXPECT_TRUE(has_running_timer(plain)) << "an ordinary notice hides on its own";
  EXPECT_FALSE(has_running_timer(loss)) << "the loss notice waits for the user";
  test::save_grab(window_.get(), "loss-notice");
  // The click comes while the new engine is still starting: the inputs wait
  // for it and go out once it is ready.
  s_.timers->advance(500ms);
  auto* readd = loss->findChild<QPushButton*>("toast-action");
  ASSERT_TRUE(readd);
  EXPECT_EQ(readd->text(), "Re-add");
  QTest::mouseClick(readd, Qt::LeftButton);
  testing::settle();
  EXPECT_FALSE(toast_with("The engine stopped. 2 jobs were lost; add them again."));
  s_.take_methods();
  // Answers the new engine's opening requests in turn; the held inputs are looked for only after
  // the last of them.
  s_.reply("hello", Json{{"protocol", 2}, {"version", "t1"}});
  s_.reply("jobs", Json::array());
  s_.reply("tools", testing::Scripted::tools());
  s_.reply("models", Json::array());
  s_.reply("reloadSettings", testing::Scripted::settings());
  const Json* add = s_.last("addInputs");
  ASSERT_TRUE(add);
  EXPECT_EQ(add->at("params").at("inputs"), Json::array({"https://example.com/v1", "https://example.com/v2"}));
}

TEST_F(ScriptedFrameTest, ComingBackToTheWindowReadsSettingsToolsAndModelsAgain) {
  s_.handshake();
  // The list's first read is answered, so the next change reads it at once.
  s_.reply("recent", Json{{"total", 0}, {"items", Json::array()}});
  // Clears the requests made so far, so that the exact list compared below holds just what the
  // activation causes.
  s_.take_methods();
  // sendEvent delivers before it returns and does not take the event over, so an event on the
  // stack will do.
  auto send = [&](QEvent::Type type) {
    QEvent e(type);
    QApplication::sendEvent(window_.get(), &e);
  };
  send(QEvent::WindowDeactivate);
  send(QEvent::WindowActivate);
  // The library list reads itself again too.
  EXPECT_EQ(s_.take_methods(), (std::vector<std::string>{"reloadSettings", "tools", "models", "recent"}));
  // A tool installed meanwhile shows as found.
  s_.reply("reloadSettings", testing::Scripted::settings());
  s_.reply("tools", testing::Scripted::tools(true));
  s_.reply("models", Json::array());
  EXPECT_TRUE(s_.model->tools().back().found);
}

TEST_F(ScriptedFrameTest, AHungEngineIsSaidInTheStatusLine) {
  s_.handshake();
  // This request is left unanswered on purpose. The test's own timers then move 30 seconds on,
  // with no real waiting.
  s_.model->load_models();
  s_.timers->advance(30s);
  testing::settle();
  EXPECT_EQ(ws_->findChild<ui::ElidedLabel*>("engine-status")->fullText(), "The engine isn't answering");
  s_.reply("models", Json::array());
  // The library page's first read waits too; it is late as well.
  EXPECT_EQ(ws_->findChild<ui::ElidedLabel*>("engine-status")->fullText(), "The engine isn't answering");
  // Two requests were late, models and recent. The status returns to the engine's version only
  // when the second is answered as well.
  s_.reply("recent", Json{{"total", 0}, {"items", Json::array()}});
  EXPECT_EQ(ws_->findChild<ui::ElidedLabel*>("engine-status")->fullText(), "Engine t1");
}

}  // namespace
}  // namespace velmora
