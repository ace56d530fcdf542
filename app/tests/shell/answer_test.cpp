// Requests the engine leaves unanswered: the model notices a hung engine and
// says so until the answers come again. Also the hand-over of replies to the
// user-interface thread.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>

#include <memory>
#include <thread>
#include <vector>

#include "engine_link/answer_watch.h"
#include "model/calls.h"
#include "model/on_ui_thread.h"
#include "protocol/records_json.h"
#include "scripted_engine.h"
#include "shell_support.h"

using namespace std::chrono_literals;
using velmora::AnswerWatch;
using velmora::Json;
using velmora::testing::LogCapture;
using velmora::testing::Scripted;

TEST(AnswerWatch, EachKindHasItsLimit) {
  struct Case {
    const char* method;
    // Empty for a request that may take as long as it likes.
    std::optional<std::chrono::seconds> limit;
  } cases[] = {
      {"tools", 30s},           {"recent", 30s},
      {"transcript", 30s},      {"updateSettings", 30s},
      {"addInputs", 120s},      {"addFromText", 120s},
      {"localProviders", 120s}, {"categorize", std::nullopt},
      {"hello", std::nullopt},  {"prepareQuit", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(AnswerWatch::limit_for(c.method), c.limit) << c.method;
}

TEST(AnswerWatch, LateOnlyPastTheLimitAndUntilAnswered) {
  AnswerWatch w;
  // An arbitrary starting point. The watch is handed the time with each call, so the test moves
  // through two minutes without waiting.
  const AnswerWatch::Instant t0{std::chrono::hours(5)};
  w.sent(4, "recent", t0);
  w.sent(5, "addInputs", t0);
  w.sent(6, "categorize", t0);
  EXPECT_EQ(w.waiting(), 2u) << "a grouping has no limit and isn't watched";
  // The earliest deadline wins: 30 s for "recent" comes before 120 s for "addInputs".
  EXPECT_EQ(w.next_due(t0), t0 + 30s);
  EXPECT_FALSE(w.late(t0 + 29s));
  // The limit itself counts as late: nothing at 29 s, the request at exactly 30 s.
  auto late = w.late(t0 + 30s);
  ASSERT_TRUE(late);
  EXPECT_EQ(late->id, 4);
  EXPECT_EQ(late->method, "recent");
  EXPECT_EQ(late->waited, 30s);
  // A deadline that has been reached isn't offered again, or a timer set from it would fire at
  // once and over and over. The next one is that of "addInputs".
  EXPECT_EQ(w.next_due(t0 + 30s), t0 + 120s);
  w.answered(4);
  EXPECT_FALSE(w.late(t0 + 119s));
  EXPECT_EQ(w.late(t0 + 120s)->method, "addInputs");
  w.answered(5);
  // Only the grouping is left, and it isn't watched, so no timer is needed.
  EXPECT_FALSE(w.next_due(t0));
}

TEST(AnswerWatch, ResponseIdsFromTheLineHead) {
  struct Case {
    std::string line;
    // Only a whole number under the outermost "id" counts. The id 4 inside an event's data belongs
    // to a job, "12" is text, and a line that is cut off gives nothing.
    std::optional<std::int64_t> id;
  } cases[] = {
      {R"({"id":12,"result":{"protocol":2}})", 12},
      {R"({"id":7})", 7},
      {R"({"id":3,"error":{"code":"internal","message":"x"}})", 3},
      // Another writer's key order is read whole.
      {R"({"error":{"code":"invalid","message":"x"},"id":9})", 9},
      {R"({"event":"job:update","data":{"id":4}})", std::nullopt},
      {R"({"data":null,"event":"library:changed"})", std::nullopt},
      {R"({"id":"12","result":null})", std::nullopt},
      {R"({"id":12)", std::nullopt},
      {"not json", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(velmora::response_id(c.line), c.id) << c.line;
  auto head = velmora::request_head(R"({"id":5,"method":"tools","params":null})");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->id, 5);
  EXPECT_EQ(head->method, "tools");
  // An event has neither id nor method, so it isn't taken for a request.
  EXPECT_FALSE(velmora::request_head(R"({"event":"x"})"));
}

TEST(ModelAnswers, AReadLeftUnansweredFor30sSaysTheEngineIsntAnsweringUntilItIs) {
  Scripted s;
  LogCapture logs;
  s.handshake();
  EXPECT_TRUE(s.model->engine_answering());
  s.model->refresh_tools(false);
  // Moves the scripted clock, not the real one; settle() then lets the work this set off run
  // before the state is read. The limit is approached from below: 29 s is still fine, one more
  // second isn't.
  s.timers->advance(29s);
  velmora::testing::settle();
  EXPECT_TRUE(s.model->engine_answering());
  s.timers->advance(1s);
  velmora::testing::settle();
  EXPECT_FALSE(s.model->engine_answering());
  EXPECT_TRUE(logs.contains("engine 1 hasn't answered tools in 30 s"));
  // Not answering is a state apart from engine failure: the status stays Ready, and no error takes
  // its place.
  EXPECT_EQ(s.model->engine_error().status, velmora::EngineStatus::Ready);
  // The engine comes back: its answer is applied and the state clears.
  s.reply("tools", Scripted::tools(false));
  EXPECT_TRUE(s.model->engine_answering());
  EXPECT_EQ(s.model->tools().size(), 3u);
}

TEST(ModelAnswers, LongKindsGetLongerAndAGroupingNeverCounts) {
  Scripted s;
  s.handshake();
  // Sent first and left open to the end, so that a grouping counted by mistake would show in one
  // of the checks below.
  s.model->group_new();
  s.model->add_inputs({"https://a.example/1"});
  s.timers->advance(119s);
  velmora::testing::settle();
  EXPECT_TRUE(s.model->engine_answering());
  // Makes it 120 s in all, the limit for adding inputs.
  s.timers->advance(1s);
  velmora::testing::settle();
  EXPECT_FALSE(s.model->engine_answering());
  s.reply("addInputs", Json::array());
  EXPECT_TRUE(s.model->engine_answering()) << "the grouping still runs, and may";
  // By now the grouping has been open for 720 s of scripted time, still without a complaint.
  s.timers->advance(600s);
  velmora::testing::settle();
  EXPECT_TRUE(s.model->engine_answering());
}

TEST(ModelAnswers, ARestartStartsAfresh) {
  Scripted s;
  s.handshake();
  s.model->load_models();
  s.timers->advance(30s);
  velmora::testing::settle();
  // Makes sure the state was set at all; otherwise the check after the exit would prove nothing.
  ASSERT_FALSE(s.model->engine_answering());
  // The exit clears the state at once, before a new engine has come up.
  s.model->deliver_exit(1);
  EXPECT_TRUE(s.model->engine_answering());
  // Lets the restart fall due on the scripted timers, so that the second handshake meets a new
  // engine.
  s.timers->advance(500ms);
  s.handshake();
  // Twice the 30 s limit: a request carried over from the old engine would have been reported by
  // now.
  s.timers->advance(60s);
  velmora::testing::settle();
  EXPECT_TRUE(s.model->engine_answering()) << "the old engine's request isn't waited for";
}

// A reply is applied after the current event, on the UI thread, and not at
// all once its receiver is gone; a move-only outcome gets through.
TEST(OnUiThread, LaterAndOnlyWhileTheReceiverExists) {
  struct Seen {
    std::vector<int> values;
  } seen;
  // Both are plain heap objects, so that one can be deleted while a call to it is still waiting.
  auto* alive = new QObject;
  auto* gone = new QObject;
  // The handler takes a unique_ptr, so this compiles only if the value is moved all the way
  // through and not copied.
  auto keep = velmora::on_ui_thread(alive, [&seen](QObject&, std::unique_ptr<int> v) { seen.values.push_back(*v); });
  auto drop = velmora::on_ui_thread(gone, [&seen](QObject&, std::unique_ptr<int> v) { seen.values.push_back(*v); });
  keep(std::make_unique<int>(1));
  drop(std::make_unique<int>(2));
  // From another thread, as the client's reader calls it.
  std::thread([&keep] { keep(std::make_unique<int>(3)); }).join();
  // The join above makes sure that the call from the other thread has been queued too, which fixes
  // the order checked below as 1, then 3.
  EXPECT_TRUE(seen.values.empty()) << "nothing runs inside the call";
  // Deleted after its call was queued but before the queue is worked through, the moment at which
  // a late reply could reach a dead receiver.
  delete gone;
  QCoreApplication::processEvents();
  EXPECT_EQ(seen.values, (std::vector<int>{1, 3}));
  delete alive;
}
