// Pictures of the frame's screens, saved under test-output/frame for a
// person to look at; the assertions check what each picture must show.

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "parts_support.h"
#include "actions/menus.h"
#include "frame_support.h"
#include "ui/pieces.h"
#include "workspace/workspace.h"

namespace velmora {
namespace {

class GrabTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto backend = std::make_unique<test::FakeBackend>();
    // Kept as a plain pointer because ownership moves into the workspace's parts below; tests use
    // it to change the data later.
    backend_ = backend.get();
    backend_->data.engine = workspace::EngineStatus::Running;
    backend_->data.demo = true;
    backend_->data.linked = true;
    backend_->data.unfinished = 3;
    backend_->data.running = FrameData::Running{37, "37% · 4 min left", "Transcribing · Speed 280% · Accuracy 92%"};
    // Set below the 1100 by 720 used at first, so that a test can shrink the window to exactly
    // this size.
    window_.setMinimumSize(360, 420);
    ws_ = new Workspace(nullptr, test::frame_parts(std::move(backend)), &window_);
    window_.setCentralWidget(ws_);
    build_menu_bar(window_.menuBar());
    window_.resize(1100, 720);
    window_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
    // Asks the workspace to take up the backend's data now, so the tests start from a frame that
    // shows it.
    ws_->refresh();
  }
  test::FakeBackend* backend_;
  QMainWindow window_;
  Workspace* ws_;
};

TEST_F(GrabTest, FrameWithQueue) {
  // The 3 is the unfinished count set in SetUp.
  EXPECT_EQ(ws_->findChild<QAbstractButton*>("show-transcribe")->text(), "Transcribe · 3");
  EXPECT_EQ(ws_->findChild<ui::ElidedLabel*>("engine-status")->fullText(), "Demo engine");
  test::save_grab(&window_, "frame-transcribe");
  ws_->setPage(Workspace::Page::Library);
  // The running job must stay in view through the activity area when the Transcribe page is not
  // the one shown.
  EXPECT_TRUE(ws_->findChild<QWidget*>("activity")->isVisible());
  test::save_grab(&window_, "frame-library");
  window_.resize(760, 600);
  // Lets the resize reach the layouts before the picture is taken.
  QApplication::processEvents();
  test::save_grab(&window_, "frame-library-narrow");
}

TEST_F(GrabTest, SmallestWindowKeepsTheTitleBarInside) {
  window_.resize(360, 420);
  ws_->setPage(Workspace::Page::Library);
  QApplication::processEvents();
  // If the content asked for more than 360, the window could not be relied on to fit at its
  // smallest width.
  EXPECT_LE(window_.minimumSizeHint().width(), 360);
  EXPECT_EQ(window_.width(), 360);
  for (const char* id : {"page-switch", "open-palette", "main-menu"}) {
    QWidget* w = ws_->findChild<QWidget*>(id);
    // Maps the widget's corner into workspace coordinates, as its own geometry is relative to its
    // direct parent and could not be compared with the workspace's rectangle.
    QRect r(w->mapTo(ws_, QPoint(0, 0)), w->size());
    EXPECT_TRUE(ws_->rect().contains(r)) << id;
  }
  test::save_grab(&window_, "frame-smallest");
}

TEST_F(GrabTest, AboutDialog) {
  ws_->handleAction(ActionId::ShowAbout);
  QApplication::processEvents();
  QWidget* about = ws_->findChild<QWidget*>("about");
  ASSERT_NE(about, nullptr);
  EXPECT_TRUE(about->isVisible());
  EXPECT_EQ(about->findChild<QLabel*>("about-engine")->text(), "Demo (built in)");
  // geometry() is enough here only while the card is a direct child of the workspace.
  EXPECT_TRUE(ws_->rect().contains(about->geometry()));
  test::save_grab(&window_, "about");
}

TEST_F(GrabTest, ShortcutsDialog) {
  ws_->handleAction(ActionId::ShowShortcuts);
  QApplication::processEvents();
  QWidget* card = ws_->findChild<QWidget*>("shortcuts");
  ASSERT_NE(card, nullptr);
  // A fixed count: adding or removing a row in the shortcuts card means changing this number too.
  EXPECT_EQ(card->findChildren<QWidget*>("shortcut-row").size(), 28);
  // Every row is inside the card, and the card inside the window.
  EXPECT_TRUE(ws_->rect().contains(card->geometry()));
  for (QWidget* row : card->findChildren<QWidget*>("shortcut-row")) {
    QRect r(row->mapTo(card, QPoint(0, 0)), row->size());
    EXPECT_TRUE(card->rect().contains(r)) << row->findChild<QLabel*>()->text().toStdString();
    // A row squeezed below its size hint could still lie inside the card yet cut off its text,
    // which the rectangle check alone would miss.
    EXPECT_GE(row->height(), row->sizeHint().height());
  }
  test::save_grab(&window_, "shortcuts");
}

TEST_F(GrabTest, EngineNotFound) {
  // Clears everything SetUp filled in, the demo flag and the running job included, so that only
  // the failure is left to show.
  backend_->data = {};
  backend_->data.engine = workspace::EngineStatus::Failed;
  backend_->data.error = "Can't find velmora-engine";
  // Changing the data alone does not redraw the frame; the workspace has to be told.
  ws_->refresh();
  EXPECT_EQ(ws_->findChild<QLabel*>("engine-down-heading")->text(), "Can't find velmora-engine");
  EXPECT_TRUE(ws_->findChild<QWidget*>("try-again")->isVisible());
  test::save_grab(&window_, "engine-not-found");
}

TEST_F(GrabTest, DropVeilAndToasts) {
  ws_->setDropVeil(true);
  ws_->pushToast({"Talk is transcribed", "", "Show Transcript", "show-transcript", nullptr, "job-4", true});
  // Pushed second to show a toast without a title or action beside one that has both. Only the
  // veil is asserted; the toasts are left to the picture.
  ws_->pushToast({"", "No links on the clipboard", "", "", nullptr, "", true});
  QApplication::processEvents();
  EXPECT_TRUE(ws_->findChild<QWidget*>("drop-veil")->isVisible());
  test::save_grab(&window_, "drop-veil");
}

}  // namespace
}  // namespace velmora
