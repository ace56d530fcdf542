/*
 * Gives each test a running model and a shown reader, with helpers to open transcripts, send keys
 * and look up child widgets. SetUp starts the engine, waits for its client, then builds the window
 * around the reader; the helpers rely on all of that. The host callbacks only record what the
 * reader asks for, so tests check the counters and the failure list.
 */
#pragma once

// The fixture the reader's widget tests share.

#include <QApplication>
#include <QDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "actions/key_filter.h"
#include "appearance/appearance.h"
#include "client/engine.h"
#include "library/reader_page.h"
#include "model/app_model.h"
#include "keys_support.h"
#include "shell_support.h"

namespace velmora {

// The demo engine in still mode, behind the real application model, and a
// reader made through the registered factory in a window of its own.
class ReaderFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::install_keys_once(); }

  void SetUp() override {
    model_ = std::make_unique<AppModel>(EngineSource::demo_mode(DemoMode::Still));
    model_->start_engine();
    ASSERT_TRUE(testing::wait_until([&] { return model_->ready() && model_->request_client(); }));
    window_ = std::make_unique<QWidget>();
    window_->setProperty(kKeyContextProperty, "Workspace");  // as the frame sets it
    auto* v = new QVBoxLayout(window_.get());
    v->setContentsMargins(0, 0, 0, 0);
    ReaderHost host;
    // These callbacks capture the fixture, so the reader must be gone before the fixture is;
    // TearDown sees to that. The error text is dropped and only the id and flag are kept.
    host.open_failed = [this](std::int64_t id, bool nf, const std::string&) { failures_.push_back({id, nf}); };
    host.back = [this] { ++backs_; };
    host.delete_requested = [this](std::int64_t) { ++deletes_; };
    pane_ = make_reader(model_.get(), host, window_.get());
    page_ = dynamic_cast<ReaderPage*>(pane_);
    ASSERT_NE(page_, nullptr);
    v->addWidget(page_);
    window_->resize(1100, 720);
    window_->show();
    window_->activateWindow();
    // key() sends to the focus widget, which Qt reports only while a window is active.
    QApplication::setActiveWindow(window_.get());
  }

  void TearDown() override {
    // The window goes first because its reader was given a raw pointer to the model. pane_ and
    // page_ dangle from here on.
    window_.reset();
    model_.reset();
    appearance_.apply(true);  // back to the light default for the next test
  }

  std::vector<SummaryView> recent() {
    std::vector<SummaryView> items;
    engine::recent(*model_->request_client(), 0).then([&](CallResult<LibraryPage> r) {
      if (r.ok()) items = r.value().items;
    });
    EXPECT_TRUE(testing::wait_until([&] { return !items.empty(); }));
    return items;
  }

  // Waits for the requested id, not just for a document, so a transcript shown earlier cannot end
  // the wait. A failed ASSERT leaves only this helper, and the calling test runs on.
  void open(std::int64_t id, std::vector<TermView> terms = {}) {
    pane_->showTranscript(id, terms);
    ASSERT_TRUE(testing::wait_until(
        [&] { return page_->state().doc() && page_->state().doc()->transcript->id == id && !page_->isLoading(); }));
    QApplication::processEvents();
  }

  // A missing widget is recorded as a failure but still returned as null.
  template <class T>
  T* child(const char* name) {
    T* w = window_->findChild<T*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
  }

  QString find_count() { return child<QLabel>("find-count")->text(); }

  void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    // Falls back to the page when nothing has the focus.
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : page_;
    QTest::keyClick(target, static_cast<Qt::Key>(k), mods);
    QApplication::processEvents();
  }

  void grab(const char* name) {
    QApplication::processEvents();
    const QString dir = QStringLiteral(VELMORA_TEST_BINARY_DIR "/reader-grabs");
    QDir().mkpath(dir);
    EXPECT_TRUE(window_->grab().save(dir + "/" + name + ".png")) << name;
  }

  LiveAppearance appearance_;
  std::unique_ptr<AppModel> model_;
  std::unique_ptr<QWidget> window_;
  // The same reader through two types; window_ owns it as its Qt parent.
  ReaderPane* pane_ = nullptr;
  ReaderPage* page_ = nullptr;
  std::vector<std::pair<std::int64_t, bool>> failures_;
  int backs_ = 0;
  int deletes_ = 0;
};

}  // namespace velmora
