// The quit question follows the running job while it is asked, over an
// engine the test answers by hand.

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QTest>

#include <gtest/gtest.h>

#include "../shell/scripted_engine.h"
#include "frame_support.h"
#include "protocol/records_json.h"
#include "quit/quit_flow.h"
#include "ui/layers.h"
#include "workspace/workspace.h"

namespace velmora {
namespace {

using testing::Scripted;

// Sets pct and title over the stock record, so every call describes the same job 1 at another
// point of its run.
Json running(int pct, const std::string& title = "Talk 1") {
  Json j = Scripted::job(1, "running", "media", "transcribing");
  j["pct"] = pct;
  j["title"] = title;
  return j;
}

TEST(ModalQuitTest, TheQuestionFollowsTheJobWhileItIsShown) {
  Scripted s;
  // The model must know a running job before quit is asked, as the question names the job and its
  // progress.
  s.handshake(Json::array({running(10)}));
  QMainWindow window;
  Workspace* ws = test::show_workspace(&window, s.model.get(), /*menu_bar=*/false);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  int quits = 0;
  // Counts quits in place of ending the application, which would end the test program too.
  QuitFlow::of(ws)->quit_application = [&] { ++quits; };

  ws->handleAction(ActionId::Quit);
  // The card is looked up only after this answer, which says that a job is still running.
  s.reply("prepareQuit", Json{{"running", true}});
  ui::DialogCard* card = ws->dialogLayer()->current();
  ASSERT_NE(card, nullptr);
  auto* body = card->findChild<QLabel*>("quit-body");
  ASSERT_NE(body, nullptr);
  const int height = card->height();

  struct Step {
    Json job;
    QString says;
  };
  const Step steps[] = {
      {running(10), QString::fromUtf8("\u201cTalk 1\u201d is 10% done. Quitting stops it.")},
      {running(55), QString::fromUtf8("\u201cTalk 1\u201d is 55% done. Quitting stops it.")},
      {running(85), QString::fromUtf8("\u201cTalk 1\u201d is 85% done. Quitting stops it.")},
      // A longer title wraps; the card grows to hold it.
      {running(86, "A much longer title of a talk that certainly needs a second line in the card"),
       QString::fromUtf8("\u201cA much longer title of a talk that certainly needs a second line in the card\u201d is "
                         "86% done. Quitting stops it.")},
  };
  // The label found before the loop is read at each step, so progress has to change the text in
  // place; a card rebuilt for each update would leave this pointer dangling.
  for (const Step& step : steps) {
    s.event("job:update", step.job);
    EXPECT_EQ(body->text(), step.says);
  }
  // The first height was taken with the short title, so the growth comes from the wrapped one.
  EXPECT_GT(card->height(), height);
  EXPECT_TRUE(card->rect().contains(body->geometry()));

  // Once the card is gone, later progress touches nothing.
  QTest::keyClick(body, Qt::Key_Escape);
  testing::settle();
  EXPECT_EQ(ws->dialogLayer()->current(), nullptr);
  s.event("job:update", running(90));
  // Neither Escape nor the late progress may count as a yes to the question.
  EXPECT_EQ(quits, 0);
  window.close();
  s.model->set_quitting();
}

}  // namespace
}  // namespace velmora
