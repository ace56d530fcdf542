// The reader against an engine the test answers by hand: loading, errors,
// Retry, stale replies and the exact requests it sends.
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "../shell/scripted_engine.h"
#include "library/reader_body.h"
#include "library/reader_page.h"
#include "protocol/records_json.h"

namespace velmora {
namespace {

using testing::settle;

// The start seconds 0 and 60 are filled in even when timed is false, so only the flag tells a
// timed transcript from an untimed one.
TranscriptView view_of(std::int64_t id, bool timed) {
  TranscriptView v;
  v.id = id;
  v.title = "Talk " + std::to_string(id);
  v.timed = timed;
  v.durationS = 120;
  v.paragraphs = {{0, "First words."}, {60, "Last words."}};
  return v;
}

// Holds one page over a scripted engine. Nothing answers a request by itself: a test acts, lets
// settle() run the events, reads the request that went out, then replies or fails it by hand.
class ReaderStatesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    s_.handshake();
    window_ = std::make_unique<QWidget>();
    auto* v = new QVBoxLayout(window_.get());
    ReaderHost host;
    // The host callback is recorded rather than acted on, so a test can tell a failure handed to
    // the host from one the page shows itself.
    host.open_failed = [this](std::int64_t id, bool nf, const std::string&) { failures_.push_back({id, nf}); };
    page_ = static_cast<ReaderPage*>(make_reader(s_.model.get(), host, window_.get()));
    v->addWidget(page_);
    window_->resize(1000, 700);
    window_->show();
    settle();
  }
  // The window owns the page, so page_ dangles after this. Destroying it here, while the fixture's
  // members still live, keeps the page from outliving failures_ and the model that it uses.
  void TearDown() override { window_.reset(); }

  // A name that matches no widget gives false, just as a hidden widget does. isVisible() also
  // needs every parent shown, hence the show() in SetUp.
  bool visible(const char* name) {
    QWidget* w = window_->findChild<QWidget*>(name);
    return w && w->isVisible();
  }
  // Answers one request by its id.
  void answer(std::int64_t id, const Json& result) {
    // The line is built with an explicit id because reply() picks a request by method name, which
    // can't choose between two open "transcript" requests.
    s_.model->deliver_line(Json{{"id", id}, {"result", result}}.dump());
    settle();
  }

  testing::Scripted s_;
  std::unique_ptr<QWidget> window_;
  ReaderPage* page_ = nullptr;
  std::vector<std::pair<std::int64_t, bool>> failures_;
};

TEST_F(ReaderStatesTest, AFailedLoadShowsTheErrorAndRetryLoadsAgain) {
  EXPECT_TRUE(visible("reader-empty"));
  page_->showTranscript(5, {});
  settle();
  // take_methods() also empties the record, so the same check after Retry sees the second request
  // alone.
  ASSERT_EQ(s_.take_methods(), std::vector<std::string>{"transcript"});
  EXPECT_EQ((*s_.last("transcript"))["params"], (Json{{"id", 5}}));
  EXPECT_TRUE(visible("reader-loading"));
  EXPECT_TRUE(page_->isLoading());

  s_.fail("transcript", "internal", "disk on fire");
  EXPECT_TRUE(visible("load-error"));
  EXPECT_EQ(window_->findChild<QLabel*>("load-error")->text(), "Couldn't open the transcript: disk on fire");
  EXPECT_FALSE(visible("reader-bar"));  // no header bar in the error state
  // An "internal" error stays on the page with its Retry button. The host's open_failed is left
  // for cases such as not_found.
  EXPECT_TRUE(failures_.empty());

  QTest::mouseClick(window_->findChild<QPushButton*>("retry-transcript"), Qt::LeftButton);
  settle();
  ASSERT_EQ(s_.take_methods(), std::vector<std::string>{"transcript"});
  s_.reply("transcript", write_json(view_of(5, true)));
  EXPECT_TRUE(visible("reader-bar"));
  EXPECT_FALSE(page_->isLoading());
  ASSERT_TRUE(page_->state().doc());
  EXPECT_EQ(page_->state().doc()->transcript->id, 5);
}

TEST_F(ReaderStatesTest, AReplyForAnEarlierSelectionIsIgnored) {
  page_->showTranscript(7, {});
  settle();
  // The id has to be read before the second selection, because the lookup goes by method name and
  // both requests are "transcript".
  const std::int64_t first = s_.id_of("transcript");
  page_->showTranscript(8, {});
  settle();
  const std::int64_t second = s_.id_of("transcript");
  ASSERT_NE(first, second);
  // The replies arrive in the order asked, 7 then 8. The one for 7 is stale by now, so it must
  // neither show a document nor end the loading state.
  answer(first, write_json(view_of(7, true)));
  EXPECT_TRUE(visible("reader-loading"));
  EXPECT_FALSE(page_->state().doc());
  answer(second, write_json(view_of(8, true)));
  ASSERT_TRUE(page_->state().doc());
  EXPECT_EQ(page_->state().doc()->transcript->id, 8);
}

TEST_F(ReaderStatesTest, NotFoundHandsTheIdToTheLibrary) {
  page_->showTranscript(9, {});
  settle();
  s_.fail("transcript", "not_found", "no transcript 9");
  settle();
  ASSERT_EQ(failures_.size(), 1u);
  // The pair is the id and the not-found flag. The page then falls back to its empty state, unlike
  // the "internal" case, which shows load-error.
  EXPECT_EQ(failures_[0], (std::pair<std::int64_t, bool>{9, true}));
  EXPECT_TRUE(visible("reader-empty"));
}

TEST_F(ReaderStatesTest, ExportAsksForTimestampsOnlyForTimedTranscripts) {
  std::vector<std::string> notices;
  // Title and message are joined so that the final check covers both: "No space left" is the whole
  // notice, with the engine's first letter made a capital.
  QObject::connect(s_.model.get(), &AppModel::notice, window_.get(),
                   [&](const Notice& n) { notices.push_back(n.title + n.message); });
  for (bool timed : {true, false}) {
    page_->showTranscript(timed ? 1 : 2, {});
    settle();
    s_.reply("transcript", write_json(view_of(timed ? 1 : 2, timed)));
    // Drops the "transcript" request, so the exact comparison below sees the export request only.
    s_.take_methods();
    page_->exportAs("txt");
    settle();
    ASSERT_EQ(s_.take_methods(), std::vector<std::string>{"exportText"});
    EXPECT_EQ((*s_.last("exportText"))["params"],
              (Json{{"id", timed ? 1 : 2}, {"format", "txt"}, {"timestamps", timed}}));
  }
  // An engine error goes to the model's error notice.
  s_.fail("exportText", "internal", "no space left");
  // Neither export got a reply inside the loop, so no save dialog was reached, and this failure is
  // what produces the notice.
  ASSERT_FALSE(notices.empty());
  EXPECT_EQ(notices.back(), "No space left");
}

TEST_F(ReaderStatesTest, OpenSourceSendsTheSecond) {
  page_->showTranscript(3, {});
  settle();
  s_.reply("transcript", write_json(view_of(3, true)));
  s_.take_methods();
  std::vector<QUrl> opened;
  // The hook is shared by the whole process and this lambda refers to a local vector, so it is
  // cleared at the end of the test.
  reader_desktop().open_url = [&](const QUrl& u) { opened.push_back(u); };
  page_->openSource();
  settle();
  ASSERT_EQ(s_.take_methods(), std::vector<std::string>{"sourceTarget"});
  // Nothing has been scrolled or clicked, so the second sent along is 0.
  EXPECT_EQ((*s_.last("sourceTarget"))["params"], (Json{{"id", 3}, {"atSeconds", 0}}));
  // The engine's answer isn't opened as it stands: the scheme is checked first, and a javascript:
  // value is dropped.
  s_.reply("sourceTarget", Json{{"kind", "url"}, {"value", "javascript:alert(1)"}});
  EXPECT_TRUE(opened.empty());  // not an http or https link
  page_->openSource();
  settle();
  s_.reply("sourceTarget", Json{{"kind", "url"}, {"value", "https://example.com/v?t=0"}});
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].toString(), "https://example.com/v?t=0");
  reader_desktop().open_url = nullptr;
}

TEST_F(ReaderStatesTest, AWebLinkTimecodeCopiesItsTime) {
  TranscriptView v = view_of(4, true);
  v.source = "https://example.com/talks/4";
  v.sourceKind = "url";
  // 307 seconds is 5 * 60 + 7, which gives the "5:07" expected on the clipboard.
  v.paragraphs = {{307, "Five minutes in."}, {400, "Later."}};
  v.durationS = 600;
  page_->showTranscript(4, {});
  settle();
  s_.reply("transcript", write_json(v));
  std::vector<std::string> notices;
  QObject::connect(s_.model.get(), &AppModel::notice, window_.get(),
                   [&](const Notice& n) { notices.push_back(n.title); });
  // Item 0 of the body is the header, so item 1 is the first paragraph.
  auto rect = page_->body()->itemRect(1);
  ASSERT_TRUE(rect);
  QWidget* vp = page_->body()->viewport();
  // The text column starts 350 pixels left of the centre. Another 40 pixels to the left lands on
  // the timecode beside it, and 12 pixels down is within the first line.
  QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier, QPoint(vp->width() / 2 - 350 - 40, rect->top() + 12));
  settle();
  EXPECT_EQ(QApplication::clipboard()->text(), "5:07");
  ASSERT_FALSE(notices.empty());
  EXPECT_EQ(notices.back(), "Copied 5:07");
  EXPECT_EQ(s_.last("sourceTarget"), nullptr);  // nothing is opened
}

}  // namespace
}  // namespace velmora
