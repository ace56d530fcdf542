// The delete cycle when the engine fails a request: the demo engine behind
// a sink that answers chosen methods with an error instead.
#include <QLabel>

#include <map>

#include "client/line_sink.h"
#include "demo/engine.h"
#include "demo/seed.h"
#include "library/library_prefs.h"
#include "library_support.h"
#include "manual_timers.h"
#include "protocol/json.h"
#include "ui/layers.h"

namespace velmora {
namespace {

using testing::wait_until;

class FaultySink : public LineSink {
 public:
  FaultySink()
      : demo_(demo::demo_seed(DemoMode::Still, std::chrono::system_clock::now()), [this](std::string_view line) {
          if (model) model->deliver_line(std::string(line));
        }) {}

  std::optional<std::string> send_line(std::string_view line) override {
    Json request = Json::parse(line);
    std::string method = request.value("method", "");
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

  AppModel* model = nullptr;
  std::map<std::string, int> failures;  // method → how many times to fail

 private:
  demo::DemoEngine demo_;
};

struct FaultyLibrary {
  explicit FaultyLibrary(std::shared_ptr<Timers> timers = nullptr) : sink(std::make_shared<FaultySink>()) {
    AppModel::Options options;
    options.source = EngineSource::program();
    options.scripted_sink = sink;
    options.timers = std::move(timers);
    window = std::make_unique<test::LibraryWindow>(std::move(options), [this](AppModel* m) { sink->model = m; });
  }
  ~FaultyLibrary() {
    window.reset();
  }
  bool toast_says(const QString& identity, const QString& text) const {
    QWidget* t = window->workspace()->toasts()->find(identity);
    if (!t) return false;
    for (QLabel* l : t->findChildren<QLabel*>())
      if (l->text() == text) return true;
    return false;
  }
  std::shared_ptr<FaultySink> sink;
  std::unique_ptr<test::LibraryWindow> window;
};

class LibraryFaults : public ::testing::Test {
 protected:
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
  f.sink->failures["undo"] = 1;
  ASSERT_TRUE(w.page()->undoNewestDelete());
  ASSERT_TRUE(wait_until([&] {
    return std::find(notices.begin(), notices.end(), "Disk full") != notices.end();
  }));
  // Still deleted, still undoable, its notice still there.
  EXPECT_NE(w.workspace()->toasts()->find(identity), nullptr);
  EXPECT_EQ(w.page()->state().undo_target(), id);
  ASSERT_TRUE(w.page()->undoNewestDelete());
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
  testing::spin(std::chrono::milliseconds(50));
  EXPECT_TRUE(w.page()->state().purge_pending());
  timers->advance(std::chrono::milliseconds(2500));
  testing::spin(std::chrono::milliseconds(50));
  EXPECT_FALSE(w.page()->state().purge_pending());
  EXPECT_EQ(f.sink->failures["purge"], 0);
  EXPECT_TRUE(notices.empty() || notices.back().find("purge") == std::string::npos);

  // A purge that keeps failing is reported once it gives up.
  const std::int64_t other = w.row_ids().front();
  w.page()->deleteTranscript(other, "Other");
  ASSERT_TRUE(wait_until([&] { return w.page()->state().purge_pending(); }));
  f.sink->failures["purge"] = 10;
  for (int i = 0; i < 6; ++i) {
    timers->advance(std::chrono::milliseconds(3000));
    testing::spin(std::chrono::milliseconds(30));
  }
  EXPECT_FALSE(w.page()->state().purge_pending());
  EXPECT_NE(std::find(notices.begin(), notices.end(), "Couldn't remove a deleted transcript for good: disk full"),
            notices.end());
}

}  // namespace
}  // namespace velmora
