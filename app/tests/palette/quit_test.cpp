// The quit flow over an engine the test answers by hand, with the model's
// clock moved by the test.
#include <QLabel>
#include <QPushButton>

#include "palette_support.h"
#include "protocol/records_json.h"
#include "ui/layers.h"

namespace velmora {
namespace {

using testing::Scripted;

Json running_jobs() {
  return Json::array({Scripted::job(1, "running", "media", "transcribing"), Scripted::job(2, "queued")});
}

class QuitTest : public ::testing::Test {
 protected:
  void start(const Json& jobs, WorkspaceParts parts = workspace_parts()) {
    s_.handshake(jobs);
    win_ = std::make_unique<test::Window>(s_.model.get(), std::move(parts));
  }
  void TearDown() override {
    win_.reset();
    s_.model->set_quitting();
  }
  std::vector<Json> prepares() const {
    std::vector<Json> out;
    for (const Json& r : s_.sink->requests)
      if (r["method"] == "prepareQuit") out.push_back(r["params"]);
    return out;
  }
  QString dialog() const {
    ui::DialogCard* c = win_->ws->dialogLayer()->current();
    return c ? c->objectName() : QString();
  }
  void press(const char* button) {
    auto* b = win_->ws->dialogLayer()->current()->findChild<QPushButton*>(button);
    ASSERT_NE(b, nullptr) << button;
    b->click();
    test::settle();
  }
  Scripted s_;
  std::unique_ptr<test::Window> win_;
};

TEST_F(QuitTest, QuitTwiceSendsOneCheckAndARunningJobAsks) {
  start(running_jobs());
  win_->ws->handleAction(ActionId::Quit);
  win_->ws->handleAction(ActionId::Quit);
  EXPECT_EQ(prepares(), (std::vector<Json>{Json{{"attempt", 1}}}));
  EXPECT_TRUE(QuitFlow::of(win_->ws)->quitPending());
  s_.reply("prepareQuit", Json{{"running", true}});
  test::settle();
  ASSERT_EQ(dialog(), "quit-confirmation");
  EXPECT_EQ(win_->ws->dialogLayer()->current()->findChild<QLabel*>("dialog-title")->text(), "Stop the transcription?");
  EXPECT_EQ(win_->ws->dialogLayer()->current()->findChild<QLabel*>("quit-body")->text(),
            QString::fromUtf8("\u201cTalk 1\u201d is 0% done. Quitting stops it."));
  EXPECT_EQ(win_->quits, 0);
  press("quit-anyway");
  EXPECT_EQ(win_->quits, 1);
  EXPECT_TRUE(s_.model->quitting());
  // Once final, closing the window may go ahead at once.
  EXPECT_TRUE(QuitFlow::of(win_->ws)->requestQuit());
  EXPECT_EQ(prepares().size(), 1u);
}

TEST_F(QuitTest, KeepTranscribingResumesTheQueueAndQuitWorksAgain) {
  start(running_jobs());
  win_->ws->handleAction(ActionId::Quit);
  s_.reply("prepareQuit", Json{{"running", true}});
  test::settle();
  ASSERT_EQ(dialog(), "quit-confirmation");
  press("keep-transcribing");
  EXPECT_EQ(dialog(), "");
  EXPECT_FALSE(QuitFlow::of(win_->ws)->quitPending());
  const Json* resume = s_.last("resumeQueue");
  ASSERT_NE(resume, nullptr);
  EXPECT_EQ((*resume)["params"], (Json{{"attempt", 1}}));
  EXPECT_EQ(win_->quits, 0);
  EXPECT_FALSE(s_.model->quitting());

  // A second Quit checks again with the next attempt; Escape also keeps.
  win_->ws->handleAction(ActionId::Quit);
  EXPECT_EQ(prepares(), (std::vector<Json>{Json{{"attempt", 1}}, Json{{"attempt", 2}}}));
  s_.reply("prepareQuit", Json{{"running", true}});
  test::settle();
  ASSERT_EQ(dialog(), "quit-confirmation");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  test::settle();
  EXPECT_EQ(dialog(), "");
  win_->ws->handleAction(ActionId::Quit);
  EXPECT_EQ(prepares().back(), (Json{{"attempt", 3}}));
  s_.reply("prepareQuit", Json{{"running", false}});
  test::settle();
  EXPECT_EQ(win_->quits, 1);
}

TEST_F(QuitTest, NoRunningJobQuitsAtOnceAfterPurgingAndTheUpdateHook) {
  test::RecordingLibraryPage library;
  std::vector<bool> update_calls;
  WorkspaceParts parts = library.parts();
  parts.commands.update_on_quit = [&](bool restart) { update_calls.push_back(restart); };
  start(Json::array({Scripted::job(1, "done")}), std::move(parts));
  win_->ws->handleAction(ActionId::Quit);
  s_.reply("prepareQuit", Json{{"running", false}});
  test::settle();
  EXPECT_EQ(dialog(), "");
  EXPECT_EQ(library.page->purges, 1);
  EXPECT_EQ(update_calls, std::vector<bool>{false});
  EXPECT_TRUE(s_.model->quitting());
  EXPECT_EQ(win_->quits, 1);
}

TEST_F(QuitTest, RestartToUpdateGoesThroughTheCheckWithTheRestartFlag) {
  std::vector<bool> update_calls;
  WorkspaceParts parts = workspace_parts();
  parts.commands.update_ready = [] { return true; };
  parts.commands.update_on_quit = [&](bool restart) { update_calls.push_back(restart); };
  start(running_jobs(), std::move(parts));
  win_->ws->handleAction(ActionId::RestartToUpdate);
  EXPECT_EQ(prepares().size(), 1u);
  s_.reply("prepareQuit", Json{{"running", true}});
  test::settle();
  ASSERT_EQ(dialog(), "quit-confirmation");
  press("quit-anyway");
  EXPECT_EQ(update_calls, std::vector<bool>{true});
  EXPECT_EQ(win_->quits, 1);
}

TEST_F(QuitTest, SilenceForTwoSecondsIsLoggedAndTheJobListDecides) {
  for (bool running : {true, false}) {
    SCOPED_TRACE(running);
    win_.reset();
    if (s_.model) s_.model->set_quitting();
    s_ = Scripted();
    start(running ? running_jobs() : Json::array());
    testing::LogCapture logs;
    win_->ws->handleAction(ActionId::Quit);
    s_.timers->advance(std::chrono::milliseconds(1999));
    test::settle();
    EXPECT_TRUE(logs.of("velmora_gui::quit").empty());
    EXPECT_EQ(dialog(), "");
    s_.timers->advance(std::chrono::milliseconds(1));
    test::settle();
    EXPECT_EQ(logs.of("velmora_gui::quit"), std::vector<std::string>{"the engine didn't answer prepareQuit in 2 s"});
    EXPECT_EQ(dialog(), running ? "quit-confirmation" : "");
    EXPECT_EQ(win_->quits, running ? 0 : 1);
    // The late answer changes nothing.
    s_.reply("prepareQuit", Json{{"running", !running}});
    test::settle();
    EXPECT_EQ(win_->quits, running ? 0 : 1);
  }
}

TEST_F(QuitTest, AnEngineErrorIsLoggedAndTheJobListDecides) {
  start(running_jobs());
  testing::LogCapture logs;
  win_->ws->handleAction(ActionId::Quit);
  s_.fail("prepareQuit", "invalid", "attempt must be 1 or more");
  test::settle();
  EXPECT_EQ(logs.of("velmora_gui::quit"), std::vector<std::string>{"prepareQuit failed: attempt must be 1 or more"});
  EXPECT_EQ(dialog(), "quit-confirmation");
}

TEST_F(QuitTest, WithoutAnEngineTheJobListDecides) {
  // No handshake: no engine client, no jobs.
  win_ = std::make_unique<test::Window>(s_.model.get());
  win_->ws->handleAction(ActionId::Quit);
  test::settle();
  EXPECT_TRUE(prepares().empty());
  EXPECT_EQ(win_->quits, 1);
}

}  // namespace
}  // namespace velmora
