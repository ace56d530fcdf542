// The real window over the demo engine made narrow: the title bar gives
// way and the pages take their narrow layouts, with nothing overlapping.

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QMainWindow>
#include <QMenuBar>
#include <QTest>

#include <gtest/gtest.h>

#include "actions/menus.h"
#include "frame_support.h"
#include "library/library_page.h"
#include "library/minimap_view.h"
#include "library/reader_page.h"
#include "model/app_model.h"
#include "shell_support.h"
#include "transcribe/transcribe_page.h"
#include "workspace/workspace.h"

namespace velmora {
namespace {

// Every visible child lies inside its parent, and visible siblings of one
// layout don't cover each other.
void expect_laid_out(QWidget* w, const std::string& where) {
  // Checks one level only; a caller that cares about deeper widgets passes them in themselves, as
  // is done with the title bar.
  const QList<QWidget*> kids = w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  std::vector<QWidget*> shown;
  // Keeps visible children that the parent's layout places directly. Hidden widgets have no say in
  // the layout, and indexOf() gives -1 for those placed by hand, such as overlays, and for those
  // inside a nested layout.
  for (QWidget* c : kids)
    if (c->isVisible() && !c->isWindow() && c->parentWidget()->layout() && c->parentWidget()->layout()->indexOf(c) >= 0)
      shown.push_back(c);
  for (QWidget* c : shown) {
    QRect g = c->geometry();
    EXPECT_TRUE(w->rect().contains(g)) << where << ": " << c->objectName().toStdString() << " " << g.x() << "," << g.y()
                                       << " " << g.width() << "x" << g.height() << " outside " << w->width() << "x"
                                       << w->height();
  }
  // Starting j at i + 1 takes each pair once: three widgets give three comparisons. Neighbours
  // that merely touch pass, since a QRect from x 0 with width 10 doesn't intersect one starting at
  // x 10.
  for (std::size_t i = 0; i < shown.size(); ++i)
    for (std::size_t j = i + 1; j < shown.size(); ++j)
      EXPECT_FALSE(shown[i]->geometry().intersects(shown[j]->geometry()))
          << where << ": " << shown[i]->objectName().toStdString() << " over " << shown[j]->objectName().toStdString();
}

class NarrowWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AppModel::Options options;
    options.source = EngineSource::demo_mode(DemoMode::Still);
    model_ = std::make_unique<AppModel>(std::move(options));
    window_ = std::make_unique<QMainWindow>();
    // An explicit minimum replaces the one the window's layout would set, which could otherwise
    // stop the resize before 360.
    window_->setMinimumSize(360, 420);
    ws_ = test::show_workspace(window_.get(), model_.get());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    model_->start_engine();
    ASSERT_TRUE(testing::wait_until([&] { return model_->ready(); }));
  }
  // The window points to the model, so it is destroyed before the engine is shut down and the
  // model released.
  void TearDown() override {
    model_->set_quitting();
    window_.reset();
    model_->finish_shutdown(std::chrono::milliseconds(500));
  }
  // The event loop runs for a moment after the resize, so that layouts have settled before a test
  // reads any geometry.
  void resize(int width) {
    window_->resize(width, 720);
    testing::spin(std::chrono::milliseconds(150));
  }
  std::unique_ptr<AppModel> model_;
  std::unique_ptr<QMainWindow> window_;
  Workspace* ws_ = nullptr;
};

TEST_F(NarrowWindowTest, PagesTakeTheirNarrowLayoutsDownTo360) {
  auto* transcribe = ws_->findChild<transcribe::TranscribePage*>();
  auto* library = ws_->findChild<LibraryPageView*>();
  ASSERT_TRUE(transcribe && library);
  // The transcribe page is narrow at all four widths, the library only below 700. So 859 checks
  // the two pages in different layouts, and 699 sits just under the library's limit.
  for (int width : {859, 699, 640, 360}) {
    SCOPED_TRACE(width);
    ws_->setPage(Workspace::Page::Transcribe);
    resize(width);
    EXPECT_EQ(window_->width(), width);
    // Content that can't shrink would push the window or the workspace wider than asked, so both
    // widths are compared exactly.
    EXPECT_EQ(ws_->width(), width);
    EXPECT_TRUE(transcribe->narrow());
    QWidget* bar = ws_->findChild<QWidget*>("title-bar");
    EXPECT_LE(bar->width(), width);
    expect_laid_out(bar, "title bar, transcribe");
    expect_laid_out(ws_, "workspace");
    test::save_grab(window_.get(), QString("narrow-transcribe-%1").arg(width));

    ws_->setPage(Workspace::Page::Library);
    // The library fills in after the page is shown; measuring it before it is ready would check a
    // page without its content.
    ASSERT_TRUE(testing::wait_until([&] { return library->isReady(); }));
    testing::spin(std::chrono::milliseconds(150));
    EXPECT_EQ(library->narrow(), width < 700);
    EXPECT_LE(library->width(), width);
    expect_laid_out(bar, "title bar, library");
    test::save_grab(window_.get(), QString("narrow-library-%1").arg(width));
    // A reader or minimap may not exist, and then there is nothing to check. At 859 nothing is
    // asked of the minimap.
    if (auto* reader = ws_->findChild<ReaderPage*>(); reader && reader->minimap())
      if (width < 700) { EXPECT_FALSE(reader->minimap()->isVisible()); }
  }
}

// Dialog cards ask for a width; a narrower window gets them narrower, whole.
TEST_F(NarrowWindowTest, DialogCardsFitTheNarrowWindow) {
  // The card is opened once and stays open through every resize, so this covers refitting a card
  // already on screen.
  ws_->handleAction(ActionId::ShowShortcuts);
  for (int width : {699, 360}) {
    SCOPED_TRACE(width);
    resize(width);
    QWidget* layer = ws_->dialogLayer();
    ASSERT_TRUE(layer->isVisible());
    auto* card = layer->findChild<QWidget*>("shortcuts");
    ASSERT_TRUE(card);
    EXPECT_TRUE(layer->rect().contains(card->geometry()))
        << card->geometry().x() << " " << card->geometry().width() << " in " << layer->width();
    test::save_grab(window_.get(), QString("narrow-shortcuts-%1").arg(width));
  }
  resize(1100);
  // A card that kept the width it was squeezed to at 360 would fail here; it has to widen again
  // with the window.
  EXPECT_GT(ws_->dialogLayer()->findChild<QWidget*>("shortcuts")->width(), 360);
}

}  // namespace
}  // namespace velmora
