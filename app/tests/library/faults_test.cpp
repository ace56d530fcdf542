// The delete cycle when the engine fails a request: the demo engine behind
// a sink that answers chosen methods with an error instead.
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include <functional>
#include <map>

#include "client/line_sink.h"
#include "demo/engine.h"
#include "demo/seed.h"
#include "library/library_prefs.h"
#include "library_support.h"
#include "manual_timers.h"
#include "protocol/json.h"
#include "ui/layers.h"
#include "protocol/records_json.h"

namespace velmora {
namespace {

using testing::wait_until;

// Each request is counted, then either answered here or passed to the demo engine. The maps are
// countdowns: a value of 1 spoils just the next request of that method, while 10 keeps spoiling
// the page's repeats too. When a method is in several maps, garbage goes first, then stale, then
// failures, one per request.
class FaultySink : public LineSink {
 public:
  // The demo engine hands its lines to this callback, which drops them while no model is set. The
  // line is copied into a string because rewrite takes and returns a whole line.
  FaultySink()
      : demo_(demo::demo_seed(DemoMode::Still, std::chrono::system_clock::now()), [this](std::string_view line) {
          if (model) model->deliver_line(rewrite ? rewrite(std::string(line)) : std::string(line));
        }) {}

  std::optional<std::string> send_line(std::string_view line) override {
    Json request = Json::parse(line);
    std::string method = request.value("method", "");
    ++sent[method];
    // Uses up one count for this method. A method that isn't in the map, or whose count has
    // reached zero, is left alone and goes on to the next check.
    auto take = [&](std::map<std::string, int>& counts) {
      auto it = counts.find(method);
      if (it == counts.end() || it->second <= 0) return false;
      --it->second;
      return true;
    };
    const bool bad = take(garbage);
    // The short circuit keeps the stale count whole when a garbage answer is given, so one request
    // uses up one fault.
    if (bad || take(stale)) {
      Json reply = Json::object();
      // The reply carries the request's own id, so it is taken as the answer to that request.
      reply["id"] = request["id"];
      // Valid JSON of the wrong shape: the line itself parses, and the failure comes only when the
      // result is read as a listing.
      if (bad)
        reply["result"] = "oops";
      else
        reply["error"] = write_json(EngineError{ErrorCode::Stale, "a newer search was started"});
      if (model) model->deliver_line(reply.dump());
      return std::nullopt;
    }
    // A failed request doesn't reach the demo engine, so its library stays as it was: after a
    // failed undo the transcript is still deleted there, and a second undo can succeed.
    if (auto it = failures.find(method); it != failures.end() && it->second > 0) {
      --it->second;
      Json reply = Json::object();
      reply["id"] = request["id"];
      reply["error"] = write_json(EngineError{ErrorCode::Internal, "disk full"});
      if (model) model->deliver_line(reply.dump());
      return std::nullopt;
    }
    return demo_.send_line(line);
  }

  // Not owned. FaultyLibrary sets it while the window is being built; until then replies are
  // dropped.
  AppModel* model = nullptr;
  std::map<std::string, int> failures;              // method → how many times to fail
  std::map<std::string, int> garbage;               // … to answer with a result that doesn't read
  std::map<std::string, int> stale;                 // … to answer "stale"
  std::map<std::string, int> sent;                  // method → requests seen
  // When empty, lines pass unchanged. The faulty replies made in send_line go straight to the
  // model and skip it.
  std::function<std::string(std::string)> rewrite;  // of the engine's lines

 private:
  // Declared last, so that model and rewrite, which its callback reads, are built before it and
  // destroyed after it.
  demo::DemoEngine demo_;
};

// Opens a library window whose model talks to a FaultySink, and keeps the text of each notice the
// model gives. Tests set faults through sink, either before open() to spoil the first listing or
// later to spoil one step.
struct FaultyLibrary {
  explicit FaultyLibrary(std::shared_ptr<Timers> timers = nullptr) : sink(std::make_shared<FaultySink>()) {
    AppModel::Options options;
    options.source = EngineSource::program();
    options.scripted_sink = sink;
    options.timers = std::move(timers);
    // The sink needs the model before it can deliver a reply, and the notices are recorded from
    // the same moment, so those given while the page opens are kept as well.
    window = std::make_unique<test::LibraryWindow>(std::move(options), [this](AppModel* m) {
      sink->model = m;
      QObject::connect(m, &AppModel::notice, [this](const Notice& n) { notices.push_back(n.message); });
    });
  }
  // The window goes first, while the sink and the notices list that its handlers write to still
  // exist.
  ~FaultyLibrary() { window.reset(); }
  // Wants a label whose whole text matches; a missing toast gives false, so it can be polled while
  // waiting for one.
  bool toast_says(const QString& identity, const QString& text) const {
    QWidget* t = window->workspace()->toasts()->find(identity);
    if (!t) return false;
    for (QLabel* l : t->findChildren<QLabel*>())
      if (l->text() == text) return true;
    return false;
  }
  // Looks for a part of the text in all notices since the window was built; the list isn't cleared
  // between steps.
  bool noticed(const std::string& part) const {
    return std::any_of(notices.begin(), notices.end(),
                       [&](const std::string& n) { return n.find(part) != std::string::npos; });
  }
  std::shared_ptr<FaultySink> sink;
  std::vector<std::string> notices;
  std::unique_ptr<test::LibraryWindow> window;
};

class LibraryFaults : public ::testing::Test {
 protected:
  // Preferences are shared by the whole process, so each test gets its own in-memory ones and a
  // grouping or width set by one doesn't reach the next.
  void SetUp() override { set_library_prefs(std::make_unique<MemoryLibraryPrefs>()); }
};

TEST_F(LibraryFaults, AFailedUndoKeepsTheTranscriptRecoverable) {
  FaultyLibrary f;
  test::LibraryWindow& w = *f.window;
  ASSERT_TRUE(w.open());
  std::vector<std::string> notices;
  QObject::connect(w.model.get(), &AppModel::notice, [&](const Notice& n) { notices.push_back(n.message); });
  const std::int64_t id = w.row_ids().front();
  w.page()->deleteTranscript(id, "Talk");
  const QString identity = QString("undo-%1").arg(id);
  ASSERT_TRUE(wait_until([&] { return f.toast_says(identity, "Deleted “Talk”"); }));
  // Set only after the delete has shown its toast, so the fault meets the undo and nothing before
  // it.
  f.sink->failures["undo"] = 1;
  // True means there was a delete to undo and the request went out, not that it succeeded; the
  // failure comes later as a notice.
  ASSERT_TRUE(w.page()->undoNewestDelete());
  ASSERT_TRUE(wait_until([&] { return std::find(notices.begin(), notices.end(), "Disk full") != notices.end(); }));
  // Still deleted, still undoable, its notice still there.
  EXPECT_NE(w.workspace()->toasts()->find(identity), nullptr);
  EXPECT_EQ(w.page()->state().undo_target(), id);
  ASSERT_TRUE(w.page()->undoNewestDelete());
  // The single fault is used up, so this undo reaches the demo engine and brings the list from
  // eight rows back to nine.
  ASSERT_TRUE(wait_until([&] { return w.row_ids().size() == 9; }));
  EXPECT_EQ(w.page()->state().selected, id);
  EXPECT_EQ(w.workspace()->toasts()->find(identity), nullptr);
}

TEST_F(LibraryFaults, AFailedPurgeIsTriedAgainThenReported) {
  auto timers = std::make_shared<testing::ManualTimers>();
  FaultyLibrary f(timers);
  test::LibraryWindow& w = *f.window;
  ASSERT_TRUE(w.open());
  std::vector<std::string> notices;
  QObject::connect(w.model.get(), &AppModel::notice, [&](const Notice& n) { notices.push_back(n.message); });
  const std::int64_t id = w.row_ids().front();
  w.page()->deleteTranscript(id, "Talk");
  ASSERT_TRUE(wait_until([&] { return w.page()->state().purge_pending(); }));
  f.sink->failures["purge"] = 1;
  // The first purge fails; the second, two seconds on, goes through.
  timers->advance(std::chrono::milliseconds(8500));
  // Manual timers move only in advance(), but replies still need the real event loop, hence a
  // short spin after each step.
  testing::spin(std::chrono::milliseconds(50));
  EXPECT_TRUE(w.page()->state().purge_pending());
  timers->advance(std::chrono::milliseconds(2500));
  testing::spin(std::chrono::milliseconds(50));
  EXPECT_FALSE(w.page()->state().purge_pending());
  // Shows that a purge really was asked for and failed; without this the test would also pass if
  // the first one had gone through.
  EXPECT_EQ(f.sink->failures["purge"], 0);
  EXPECT_TRUE(notices.empty() || notices.back().find("purge") == std::string::npos);

  // A purge that keeps failing is reported once it gives up.
  const std::int64_t other = w.row_ids().front();
  w.page()->deleteTranscript(other, "Other");
  ASSERT_TRUE(wait_until([&] { return w.page()->state().purge_pending(); }));
  f.sink->failures["purge"] = 10;
  // Six steps make 18 seconds. The grace time of about eight runs out in the third step, and the
  // rest is for the retries. One big step wouldn't do as well, since the failed reply has to be
  // handled before the next try can be set up.
  for (int i = 0; i < 6; ++i) {
    timers->advance(std::chrono::milliseconds(3000));
    testing::spin(std::chrono::milliseconds(30));
  }
  // Nothing pending could also mean success; the notice checked next tells that the page gave up.
  EXPECT_FALSE(w.page()->state().purge_pending());
  EXPECT_NE(std::find(notices.begin(), notices.end(), "Couldn't remove a deleted transcript for good: disk full"),
            notices.end());
}

TEST_F(LibraryFaults, LongLabelsAreCutAndThePageKeepsToItsWindow) {
  FaultyLibrary f;
  // All three come to 200 characters: 8 + 192 for the channel and 9 + 191 for the source.
  const std::string long_title(200, 'T'), long_channel = "Channel " + std::string(192, 'c'),
                                          long_source = "/home/me/" + std::string(191, 'f');
  // Set before open(), because the first listing is the reply to change.
  f.sink->rewrite = [&](std::string line) {
    Json j = Json::parse(line);
    // Errors, events and results that aren't objects pass through as they are. The object check
    // has to come before looking for items inside the result.
    if (!j.contains("result") || !j["result"].is_object() || !j["result"].contains("items")) return line;
    Json& items = j["result"]["items"];
    if (items.empty()) return line;
    items[0]["title"] = long_title;
    items[0]["channel"] = long_channel;
    items[0]["source"] = long_source;
    return j.dump();
  };
  test::LibraryWindow& w = *f.window;
  ASSERT_TRUE(w.open());
  // The row's tooltip has the whole title and source.
  const QString tip = w.rows()->rowsModel()->index(0).data(Qt::ToolTipRole).toString();
  EXPECT_TRUE(tip.contains(QString::fromStdString(long_title))) << tip.toStdString();
  EXPECT_TRUE(tip.contains(QString::fromStdString(long_channel)));
  // A long query: its summary is cut to the panel, in full in the tooltip.
  const QString query = QString("zq") + QString(198, 'x');
  w.page()->setSearchText(query);
  ASSERT_TRUE(w.settle());
  auto* summary = w.find<QLabel>("library-summary");
  const QString full = QString("Nothing mentions “%1”").arg(query);
  EXPECT_EQ(summary->toolTip(), full);
  EXPECT_TRUE(summary->text().endsWith(QString("…")));
  auto* panel = w.find<QWidget>("library-list");
  for (int width : {1100, 859, 699}) {
    SCOPED_TRACE(width);
    w.window->resize(width, 720);
    testing::spin(std::chrono::milliseconds(30));
    // A minimum wider than the window would stop the window from shrinking to that width, so the
    // long labels must not add to it.
    EXPECT_LE(w.page()->minimumSizeHint().width(), width);
    EXPECT_LE(w.page()->width(), width);
    EXPECT_LE(summary->geometry().right(), panel->width());
    test::save_grab(w.window.get(), QString("library-long-labels-%1").arg(width));
  }
}

TEST_F(LibraryFaults, AFailedListingOffersRetryWithoutTheDecodersText) {
  FaultyLibrary f;
  // Set before open(), which still succeeds below: a listing that failed counts as settled too.
  f.sink->garbage["recent"] = 1;
  test::LibraryWindow& w = *f.window;
  ASSERT_TRUE(w.open());
  auto* retry = w.find<QPushButton>("retry-search");
  EXPECT_EQ(w.summary(), "Couldn't load the library");
  EXPECT_TRUE(retry->isVisible());
  EXPECT_TRUE(f.noticed("Couldn't load the library: the engine's answer couldn't be read."));
  // Neither the raw value nor the name of the type being read may show up in what the user is
  // told.
  EXPECT_FALSE(f.noticed("oops"));
  EXPECT_FALSE(f.noticed("LibraryPage"));
  retry->click();
  ASSERT_TRUE(wait_until([&] { return w.row_ids().size() == 9 && w.page()->isReady(); }));
  EXPECT_EQ(w.summary(), "9 transcripts · Newest first");
  EXPECT_FALSE(retry->isVisible());
}

TEST_F(LibraryFaults, AStaleCurrentSearchIsAskedAgainThenFailsQuietly) {
  FaultyLibrary f;
  test::LibraryWindow& w = *f.window;
  ASSERT_TRUE(w.open());
  // Dropped once: asked again, and the answer shows.
  f.sink->stale["search"] = 1;
  // Drops the counts from opening the window, so the 2 below is the dropped search and its repeat.
  f.sink->sent.clear();
  w.page()->setSearchText("cache");
  ASSERT_TRUE(wait_until([&] { return w.page()->state().view().kind == ListKind::Results; }));
  EXPECT_EQ(f.sink->sent["search"], 2);
  // Dropped every time: the search fails, with Retry, and says nothing of
  // the engine's reasons.
  f.sink->stale["search"] = 10;
  w.page()->setSearchText("river");
  ASSERT_TRUE(wait_until([&] { return w.page()->state().view().kind == ListKind::Failed; }));
  EXPECT_EQ(w.summary(), "Search failed");
  EXPECT_TRUE(w.find<QPushButton>("retry-search")->isVisible());
  EXPECT_TRUE(w.page()->isReady());
  EXPECT_FALSE(f.noticed("newer search"));
  // The list covers the whole test, so the search that recovered was silent as well.
  EXPECT_TRUE(f.notices.empty());
}

TEST_F(LibraryFaults, ABurstOfLibraryChangesReloadsOnceMore) {
  FaultyLibrary f;
  test::LibraryWindow& w = *f.window;
  ASSERT_TRUE(w.open());
  f.sink->sent.clear();
  // The signals come in one go with no event loop between them, so the first reload is still
  // waiting for its reply when the other 999 arrive.
  for (int i = 0; i < 1000; ++i) emit w.model->libraryChanged();
  ASSERT_TRUE(w.settle());
  // The follow-up reload starts only after the first one's reply. The spin and the second settle
  // catch it if the first settle returned between the two.
  testing::spin(std::chrono::milliseconds(100));
  ASSERT_TRUE(w.settle());
  // The first one runs; the rest make one more, after it.
  EXPECT_EQ(f.sink->sent["recent"], 2);
  EXPECT_EQ(w.row_ids().size(), 9u);
}

TEST_F(LibraryFaults, HoldingOrDoublePressingDeleteDeletesOne) {
  FaultyLibrary f;
  test::LibraryWindow& w = *f.window;
  ASSERT_TRUE(w.open());
  w.window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(w.window.get()));
  w.page()->focusList();
  QApplication::processEvents();
  ASSERT_EQ(QApplication::focusWidget(), w.rows());
  f.sink->sent.clear();
  // Builds the key event by hand because it needs the auto-repeat flag. It goes to whatever has
  // the focus at that moment, as a real key would.
  auto press = [&](bool repeat) {
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier, QString(), repeat);
    QApplication::sendEvent(QApplication::focusWidget(), &key);
  };
  // Held: the first press and its repeats, the replies coming in between.
  press(false);
  for (int i = 0; i < 5; ++i) {
    // Time for the delete's reply to arrive and the selection to move on, so a repeat that was
    // obeyed would delete the next row.
    testing::spin(std::chrono::milliseconds(40));
    press(true);
  }
  // Pressed again at once.
  press(false);
  testing::spin(std::chrono::milliseconds(100));
  EXPECT_EQ(f.sink->sent["delete"], 1);
  EXPECT_EQ(w.row_ids().size(), 9u - 1);
  // A deliberate press a moment later deletes the next one.
  testing::spin(std::chrono::milliseconds(700));
  press(false);
  ASSERT_TRUE(wait_until([&] { return f.sink->sent["delete"] == 2; }));
}

}  // namespace
}  // namespace velmora
