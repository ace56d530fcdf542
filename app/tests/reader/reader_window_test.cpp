// The reader inside the whole window: the Library page hosts it, the
// workspace routes the keys. Skipped while no Library page is registered.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QTest>

#include <gtest/gtest.h>

#include "startup/app_start.h"
#include "actions/key_filter.h"
#include "client/engine.h"
#include "library/minimap_view.h"
#include "library/reader_page.h"
#include "model/app_model.h"
#include "reader/document.h"
#include "keys_support.h"
#include "shell_support.h"
#include "workspace/pages.h"
#include "workspace/workspace.h"

namespace velmora {
namespace {

using testing::wait_until;

// Drives find in the reader with real key events through a whole window over the demo engine, so
// the page, the focus and the key routing are tested together. Each step rests on a wait: the
// engine is ready, a transcript id arrives, then the reader has that transcript loaded.
TEST(ReaderWindow, FindFromTheLibraryPageThroughTheWorkspaceKeys) {
  testing::install_keys_once();
  AppModel model(EngineSource::demo_mode(DemoMode::Still));
  model.start_engine();
  ASSERT_TRUE(wait_until([&] { return model.ready() && model.request_client(); }));
  QMainWindow window;
  auto* ws = new Workspace(&model, workspace_parts());
  window.setCentralWidget(ws);
  window.resize(1100, 720);
  window.show();
  ws->setPage(Workspace::Page::Library);

  std::int64_t first = 0;
  // The reply comes later through the event loop, and 0 stands for no id yet, so a failed or empty
  // reply ends in the assert below.
  engine::recent(*model.request_client(), 0).then([&](CallResult<LibraryPage> r) {
    if (r.ok() && !r.value().items.empty()) first = r.value().items.front().id;
  });
  ASSERT_TRUE(wait_until([&] { return first != 0; }));
  ASSERT_NE(ws->libraryApi(), nullptr);
  ws->libraryApi()->openTranscript(first);
  ReaderPage* reader = nullptr;
  // The reader is looked up again on every pass because it may not exist yet, and the id check
  // rules out a different document.
  ASSERT_TRUE(wait_until([&] {
    reader = window.findChild<ReaderPage*>("reader");
    return reader && reader->state().doc() && reader->state().doc()->transcript->id == first && !reader->isLoading();
  }));
  const TranscriptView view = *reader->state().doc()->transcript;
  // The expected count comes from the same transcript; with a single match, stepping could not
  // show 2.
  const std::size_t n = document_with_query(*document_from_transcript(view, {}, true), "cache")->match_count;
  ASSERT_GT(n, 1u);

  reader->takeFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::ControlModifier);
  auto* input = window.findChild<QLineEdit*>("find-input");
  ASSERT_TRUE(wait_until([&] { return input->hasFocus(); }));
  QTest::keyClicks(input, "cache");
  auto* count = window.findChild<QLabel*>("find-count");
  EXPECT_EQ(count->text(), QString("1 of %1").arg(n));
  QTest::keyClick(input, Qt::Key_Return);
  // Typing already shows match 1 and the two Returns together are expected to reach 2, so one of
  // them doesn't advance.
  QTest::keyClick(input, Qt::Key_Return);
  EXPECT_EQ(count->text(), QString("2 of %1").arg(n));
  QTest::keyClick(input, Qt::Key_Return, Qt::ShiftModifier);
  EXPECT_EQ(count->text(), QString("1 of %1").arg(n));
  // Ctrl+G works from anywhere in the window.
  QTest::keyClick(input, Qt::Key_G, Qt::ControlModifier);
  EXPECT_EQ(count->text(), QString("2 of %1").arg(n));
  EXPECT_TRUE(window.findChild<MinimapView*>("minimap")->isVisible());
}

}  // namespace
}  // namespace velmora
