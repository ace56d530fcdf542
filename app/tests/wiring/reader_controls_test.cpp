// The reader's buttons, clicked by element id, over the demo engine with
// the request lines recorded.

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "actions/key_filter.h"
#include "client/engine.h"
#include "library/reader_page.h"
#include "library/reader_pane.h"
#include "wiring_support.h"

namespace velmora {
namespace {

using velmora::testing::wait_until;

// Puts the reader alone in a plain window, without a Workspace around it. SetUp opens the first
// recent transcript and notes how many lines were sent, so each test starts with a loaded document
// and an empty count.
class ReaderControls : public ::testing::Test {
 protected:
  void SetUp() override {
    AppModel::Options o;
    o.source = EngineSource::demo_mode(DemoMode::Still);
    // The sink has to be wrapped before the engine starts, or the first requests would go
    // unrecorded. The fixture shares its ownership, so the lines stay readable.
    o.wrap_demo_sink = [this](std::shared_ptr<LineSink> inner) {
      sink_ = std::make_shared<velmora_test::RecordingSink>(std::move(inner));
      return sink_;
    };
    model_ = std::make_unique<AppModel>(std::move(o));
    model_->start_engine();
    ASSERT_TRUE(wait_until([&] { return model_->ready() && model_->settings_loaded(); }));
    window_ = std::make_unique<QWidget>();
    window_->setProperty(kKeyContextProperty, "Workspace");
    auto* v = new QVBoxLayout(window_.get());
    pane_ = make_reader(model_.get(), ReaderHost{}, window_.get());
    // pane_ and page_ point to one object, which the window owns; neither is deleted by hand.
    page_ = dynamic_cast<ReaderPage*>(pane_);
    ASSERT_NE(page_, nullptr);
    v->addWidget(page_);
    window_->resize(1100, 720);
    window_->show();
    QApplication::setActiveWindow(window_.get());

    std::optional<std::int64_t> id;
    // A failed or empty reply leaves id unset, and the wait below then fails the setup.
    engine::recent(*model_->request_client(), 0).then([&](CallResult<LibraryPage> r) {
      if (r.ok() && !r.value().items.empty()) id = r.value().items.front().id;
    });
    ASSERT_TRUE(wait_until([&] { return id.has_value(); }));
    id_ = *id;
    pane_->showTranscript(id_, {});
    ASSERT_TRUE(wait_until([&] { return page_->state().doc() && !page_->isLoading(); }));
    test::Wired::settle();
    seen_ = sink_->lines().size();
  }
  void TearDown() override {
    // The window goes first because the reader in it works with the model, which is shut down
    // before it is destroyed.
    window_.reset();
    model_->finish_shutdown(std::chrono::milliseconds(1000));
    model_.reset();
  }

  std::vector<std::string> take_methods() {
    std::vector<std::string> out;
    const auto lines = sink_->lines();
    // seen_ carries over between calls, so each call returns only the lines sent since the last
    // one.
    for (; seen_ < lines.size(); ++seen_) out.push_back(nlohmann::json::parse(lines[seen_]).value("method", ""));
    return out;
  }
  void click(const char* id) {
    auto* b = window_->findChild<QAbstractButton*>(id);
    ASSERT_NE(b, nullptr) << id;
    b->click();
    test::Wired::settle();
  }
  QString count() { return window_->findChild<QLabel*>("find-count")->text(); }

  std::shared_ptr<velmora_test::RecordingSink> sink_;
  std::unique_ptr<AppModel> model_;
  std::unique_ptr<QWidget> window_;
  ReaderPane* pane_ = nullptr;
  ReaderPage* page_ = nullptr;
  std::int64_t id_ = 0;
  std::size_t seen_ = 0;
};

// find-prev on the first match and find-next on the last pass -1 and +1;
// the reader wraps. find-close forgets the find state.
TEST_F(ReaderControls, FindButtonsStepAndClose) {
  page_->openFind();
  page_->setFindQuery("cache");
  test::Wired::settle();
  const std::size_t n = page_->state().match_count();
  // With just two matches, "2 of 2" would be both the wrapped position and the second step. With
  // 5, the clicks below read "5 of 5", "1 of 5" and "2 of 5", all different.
  ASSERT_GT(n, 2u);
  const QString total = QString::number(n);
  ASSERT_EQ(count(), "1 of " + total);
  click("find-prev");
  EXPECT_EQ(count(), total + " of " + total);
  click("find-next");
  EXPECT_EQ(count(), "1 of " + total);
  click("find-next");
  EXPECT_EQ(count(), "2 of " + total);
  click("find-close");
  EXPECT_FALSE(page_->state().find_open());
  EXPECT_FALSE(window_->findChild<QWidget*>("find-bar")->isVisible());
  // Find works on the open document: nothing went to the engine.
  EXPECT_EQ(take_methods(), std::vector<std::string>{});
}

TEST_F(ReaderControls, RetryLoadsTheTranscriptAgainAndCopyFillsTheClipboard) {
  click("retry-transcript");
  auto methods = take_methods();
  ASSERT_FALSE(methods.empty());
  // Only the first request is fixed; others may follow the reload.
  EXPECT_EQ(methods.front(), "transcript");
  // The copy needs the document back, so the reload has to finish first.
  ASSERT_TRUE(wait_until([&] { return page_->state().doc() && !page_->isLoading(); }));

  // Cleared so that any text found afterwards comes from this click.
  QApplication::clipboard()->clear();
  click("copy-main");
  EXPECT_FALSE(QApplication::clipboard()->text().isEmpty());
}

}  // namespace
}  // namespace velmora
