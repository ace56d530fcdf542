// The engine link alone, without a model: driven through its script
// connector and the test's clock, and heard through a listener that writes
// down what it is told, in order.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/client.h"
#include "client/events.h"
#include "model/engine_link.h"
#include "protocol/records_json.h"
#include "scripted_engine.h"
#include "shell_support.h"

using namespace std::chrono_literals;
using velmora::EngineLink;
using velmora::Json;
using velmora::testing::LogCapture;
using velmora::testing::settle;
using Heard = std::vector<std::string>;

namespace {

const char* const kNoHelloText = "The engine didn't answer within 10 seconds of starting. The app's log may say why.";
const char* const kTooManyExitsText = "The engine stopped more than 5 times in a minute. The app's log has its errors.";

// Writes each callback as one line of text into a single list, so a test can compare what was said
// and the order across different callbacks in one step.
struct Recorder final : EngineLink::Listener {
  Heard heard;
  // Keeps the client alive after the link has let go of its own pointer, so a test can still ask
  // whether it was closed.
  std::shared_ptr<velmora::Client> ready_client;

  void engine_starting() override { heard.push_back("starting"); }
  void engine_ready(std::shared_ptr<velmora::Client> client, const velmora::Hello& hello) override {
    ready_client = std::move(client);
    heard.push_back("ready " + hello.version);
  }
  void engine_failed(const std::string& message, const std::string& engine_said) override {
    // What the engine said is added only if there is any, so the expected texts without a slash
    // also check that it was empty.
    heard.push_back("failed: " + message + (engine_said.empty() ? "" : " / " + engine_said));
  }
  void engine_said(const std::string& line) override { heard.push_back("said: " + line); }
  void engine_exited() override { heard.push_back("exited"); }
  void engine_event(const velmora::EngineEvent& event) override {
    heard.push_back("event " + std::string(velmora::event_name(event)));
  }
  void answering_changed(bool answering) override { heard.push_back(answering ? "answering" : "not answering"); }
};

// An engine link with no process behind it: requests end up in sink, and the test plays the engine
// by delivering lines and exits. link stands last because its initializer uses the members above,
// and so it is also the first to be destroyed.
struct Link {
  std::shared_ptr<velmora::testing::ManualTimers> timers = std::make_shared<velmora::testing::ManualTimers>();
  std::shared_ptr<velmora::testing::RecordingSink> sink = std::make_shared<velmora::testing::RecordingSink>();
  Recorder recorder;
  EngineLink link{{velmora::EngineSource::program(), {}, sink, {}}, timers, recorder};

  // What the listener heard since the last call.
  Heard take() { return std::exchange(recorder.heard, {}); }
  std::string last_method() const { return sink->requests.empty() ? "" : sink->requests.back()["method"]; }
  // Needs at least one recorded request, unlike last_method, which gives an empty string when
  // there is none.
  std::int64_t last_id() const { return sink->requests.back()["id"]; }
  // Answers the newest request, so it has to be called before another one goes out. The line is
  // only read by deliver_line; settle lets the result be applied.
  void answer(const Json& result) {
    link.deliver_line(Json{{"id", last_id()}, {"result", result}}.dump());
    settle();
  }
  // Start and a good hello.
  void ready() {
    link.start();
    answer({{"protocol", 2}, {"version", "t1"}});
    // Taking also empties the record, so the tests that begin with ready see only what comes after
    // the handshake.
    ASSERT_EQ(take(), (Heard{"starting", "ready t1"}));
  }
};

}  // namespace

// Every case first runs to 9,999 ms in silence, then delivers its answer, if it has one, and then
// lets the last millisecond pass. That puts the answer and the timer as close together as the
// clock allows.
TEST(EngineLink, TheHelloAnswerOrItsTenSecondsDecide) {
  struct Case {
    const char* name;
    std::optional<Json> answer;  // the line's "result" or "error" member; none: silent
    bool at_the_limit;           // read just before the timer fires, not yet applied
    Heard heard;
  };
  const Json good = {{"result", {{"protocol", 2}, {"version", "t1"}}}};
  const Case cases[] = {
      {"in time", good, false, {"ready t1"}},
      {"read as the timer fires", good, true, {"ready t1"}},
      {"another protocol",
       Json{{"result", {{"protocol", 3}, {"version", "x"}}}},
       false,
       {"failed: This app needs engine protocol 2, but the engine speaks 3. Rebuild the engine and the app from the "
        "same checkout."}},
      {"an error", Json{{"error", {{"code", "internal"}, {"message", "no library"}}}}, false, {"failed: no library"}},
      {"silent", std::nullopt, false, {std::string("failed: ") + kNoHelloText}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture logs;
    Link l;
    l.link.start();
    EXPECT_EQ(l.take(), Heard{"starting"});
    EXPECT_EQ(l.last_method(), "hello");
    l.timers->advance(9999ms);
    settle();
    EXPECT_TRUE(l.take().empty()) << "nothing before the limit";
    if (c.answer) {
      Json line = *c.answer;
      line["id"] = l.last_id();
      l.link.deliver_line(line.dump());
      // Without this settle the answer has been read but not applied when the timer fires at
      // 10,000 ms. It still has to win, or an engine that answered in time would be reported as
      // silent.
      if (!c.at_the_limit) settle();
    }
    l.timers->advance(1ms);
    settle();
    EXPECT_EQ(l.take(), c.heard);
    const bool ready = c.heard.front().rfind("ready", 0) == 0;
    EXPECT_EQ(l.link.client() != nullptr, ready);
    if (ready) {
      EXPECT_EQ(l.recorder.ready_client, l.link.client());
      EXPECT_TRUE(logs.contains("engine ready: version t1, protocol 2"));
    } else {
      // The 8 characters cut off are the recorder's own "failed: ", which leaves the bare message
      // that the log holds.
      EXPECT_TRUE(logs.contains("the engine can't be used: " + c.heard.front().substr(8)));
    }
    EXPECT_EQ(l.sink->requests.size(), 1u) << "nothing but hello went out";
    // Nothing is left to fire: a failure stays.
    l.timers->advance(60s);
    settle();
    EXPECT_TRUE(l.take().empty());
  }
}

TEST(EngineLink, AHelloForAnOlderStartIsIgnored) {
  Link l;
  l.link.start();
  // Kept because link.client() gives another client after the second start, while the closing of
  // this one is still to be checked.
  const auto first = l.link.client();
  // The first engine's answer is read, then a newer start begins before
  // the answer is applied.
  l.link.deliver_line(Json{{"id", l.last_id()}, {"result", {{"protocol", 3}, {"version", "old"}}}}.dump());
  // The waiting answer names protocol 3, which would fail the link if it were taken for the new
  // start.
  l.link.start();
  settle();
  // Two starts and nothing between them: replacing an engine isn't reported as an exit.
  EXPECT_EQ(l.take(), (Heard{"starting", "starting"}));
  EXPECT_TRUE(first->closed());
  EXPECT_EQ(l.link.generation(), 2u);
  // Nor does its 10 s run out on the new start.
  l.timers->advance(9s);
  settle();
  EXPECT_TRUE(l.take().empty());
  l.answer({{"protocol", 2}, {"version", "new"}});
  EXPECT_EQ(l.take(), Heard{"ready new"});
}

TEST(EngineLink, AnExitIsReportedAndRestartedAfterHalfASecond) {
  LogCapture logs;
  Link l;
  l.ready();
  l.link.deliver_exit(1);
  EXPECT_TRUE(logs.contains("engine 1 exited (code 1)"));
  // The listener hears of the restart at the exit, although the engine is launched half a second
  // later. A restart is thus announced twice, here and at the launch, and only the launch raises
  // the generation.
  EXPECT_EQ(l.take(), (Heard{"exited", "starting"}));
  EXPECT_EQ(l.link.client(), nullptr);
  EXPECT_TRUE(l.recorder.ready_client->closed());
  l.timers->advance(499ms);
  EXPECT_EQ(l.link.generation(), 1u);
  EXPECT_EQ(l.sink->requests.size(), 1u);
  l.timers->advance(1ms);
  EXPECT_EQ(l.link.generation(), 2u);
  EXPECT_EQ(l.take(), Heard{"starting"});
  EXPECT_EQ(l.last_method(), "hello");
  l.answer({{"protocol", 2}, {"version", "t2"}});
  EXPECT_EQ(l.take(), Heard{"ready t2"});
}

// The exits come at 0, 0.5, 1, 1.5 and 2 s, and each uses one of the five restarts, taking the
// generation from 2 to 6. The one at 2.5 s finds all five still inside the minute. After the
// first, the engines exit before answering hello, and those exits count too.
TEST(EngineLink, TheSixthExitWithinAMinuteGivesUpUntilTryAgain) {
  Link l;
  l.ready();
  for (int i = 0; i < 5; ++i) {
    l.link.deliver_exit(1);
    ASSERT_EQ(l.take(), (Heard{"exited", "starting"})) << i;
    l.timers->advance(500ms);
    ASSERT_EQ(l.take(), Heard{"starting"}) << i;
    ASSERT_EQ(l.link.generation(), static_cast<std::uint64_t>(i + 2));
  }
  l.link.deliver_exit(1);
  EXPECT_EQ(l.take(), (Heard{"exited", std::string("failed: ") + kTooManyExitsText}));
  // Twice the usual delay, so a restart that was still planned would have raised the generation.
  l.timers->advance(1s);
  EXPECT_EQ(l.link.generation(), 6u);
  EXPECT_TRUE(l.take().empty());
  // Starts at once, without the half second that follows an exit.
  l.link.restart_by_hand();
  EXPECT_EQ(l.link.generation(), 7u);
  EXPECT_EQ(l.take(), Heard{"starting"});
  // The history is empty again: the next exit restarts.
  l.link.deliver_exit(1);
  EXPECT_EQ(l.take(), (Heard{"exited", "starting"}));
}

TEST(EngineLink, WhileQuittingNothingIsReportedOrRestarted) {
  struct Case {
    const char* name;
    bool exit_first;  // the engine exits, then quitting begins before the restart
  };
  for (const Case c : {Case{"exit while quitting", false}, Case{"quitting cancels a restart", true}}) {
    SCOPED_TRACE(c.name);
    Link l;
    l.ready();
    if (c.exit_first) {
      l.link.deliver_exit(1);
      EXPECT_EQ(l.take(), (Heard{"exited", "starting"}));
    }
    // In the second case a restart is pending at this point, due at 500 ms. The second that passes
    // below would set it off if quitting hadn't cancelled it.
    l.link.set_quitting();
    EXPECT_TRUE(l.link.quitting());
    l.link.deliver_exit(0);
    l.timers->advance(1s);
    // An explicit start is refused as well, so the generation stays at 1 in both cases.
    l.link.start();
    EXPECT_TRUE(l.take().empty());
    EXPECT_EQ(l.link.generation(), 1u);
  }
}

// There is no settle before the first take, and that is the point: both events must have been
// heard by the time deliver_line returns.
TEST(EngineLink, EventsReachTheListenerInOrderAfterTheirLine) {
  Link l;
  l.ready();
  l.link.deliver_line(R"({"event":"job:removed","data":4})");
  l.link.deliver_line(R"({"event":"library:changed","data":null})");
  // The pump runs right after each line the link reads.
  EXPECT_EQ(l.take(), (Heard{"event job:removed", "event library:changed"}));
  // A line the client gets another way (the demo engine's) is pumped later.
  l.link.client()->on_line(R"({"event":"tools:changed","data":[]})");
  EXPECT_TRUE(l.take().empty());
  settle();
  EXPECT_EQ(l.take(), Heard{"event tools:changed"});
}

TEST(EngineLink, NotAnsweringIsSetPastTheLimitAndClearedByTheAnswer) {
  LogCapture logs;
  Link l;
  l.ready();
  EXPECT_TRUE(l.link.answering());
  auto tools = l.link.client()->call("tools", nullptr);
  ASSERT_TRUE(tools.ok());
  // Kept now, because last_id follows the newest request and the answer below must carry this one.
  const auto id = l.last_id();
  l.timers->advance(29s);
  EXPECT_TRUE(l.take().empty());
  // 29 s and 1 s reach the 30 s limit exactly.
  l.timers->advance(1s);
  EXPECT_EQ(l.take(), Heard{"not answering"});
  EXPECT_FALSE(l.link.answering());
  EXPECT_TRUE(logs.contains("engine 1 hasn't answered tools in 30 s"));
  // Still late later: said once.
  l.timers->advance(60s);
  EXPECT_TRUE(l.take().empty());
  // Heard without a settle, so the state clears as soon as the line is read.
  l.link.deliver_line(Json{{"id", id}, {"result", Json::array()}}.dump());
  EXPECT_EQ(l.take(), Heard{"answering"});
  EXPECT_TRUE(l.link.answering());
  EXPECT_TRUE(logs.contains("engine 1 answers again"));

  // An exit forgets the late request without a word: the restart says it.
  auto models = l.link.client()->call("models", nullptr);
  ASSERT_TRUE(models.ok());
  l.timers->advance(30s);
  ASSERT_EQ(l.take(), Heard{"not answering"});
  l.link.deliver_exit(1);
  EXPECT_TRUE(l.link.answering());
  // No "answering" comes between these two, although answering() is true again.
  EXPECT_EQ(l.take(), (Heard{"exited", "starting"}));
  l.timers->advance(500ms);
  l.answer({{"protocol", 2}, {"version", "t2"}});
  l.take();
  // Twice the limit after the new handshake, long enough for a request carried over from the old
  // engine to be reported as late.
  l.timers->advance(60s);
  EXPECT_TRUE(l.take().empty()) << "the old engine's request isn't waited for";
}
