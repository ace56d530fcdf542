// The client over real engine programs: the built velmora-engine and the
// fake engine of the tests, in its modes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/engine.h"
#include "client/process.h"
#include "client_support.h"
#include "client_support_behaviour.h"

namespace velmora_test {
namespace {

using ::testing::ElementsAre;
using velmora::CallErrorKind;
using velmora::CallResult;

// Runs the ClientBehaviour tests once against each program, so the fake engine is held to the same
// behaviour as the real one. The name becomes part of the test name, where googletest allows only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Programs, ClientBehaviour,
                         ::testing::Values(NamedConnection{"Engine", engine_program_connection},
                                           NamedConnection{"FakeEngine", [] { return fake_engine_connection(); }}),
                         [](const auto& info) { return info.param.name; });

// ---- the real engine ---------------------------------------------------------------

TEST(RealEngine, AQueuedInputIsReportedByJobEventsInOrder) {
  LinkedClient link(engine_program_connection());
  std::vector<velmora::JobState> states;  // of the job's updates, in arrival order
  std::vector<std::string> names;
  // Subscribing comes before the first request so that no job event can slip by unrecorded. names
  // collects every event, to be printed if the wait below runs out.
  link.client().subscribe([&](const velmora::EngineEvent& e) {
    names.emplace_back(velmora::event_name(e));
    if (auto* u = std::get_if<velmora::JobUpdate>(&e)) states.push_back(u->job.state);
  });
  auto hello = link.wait(velmora::handshake(link.client()));
  ASSERT_TRUE(hello && hello->ok());
  EXPECT_EQ(hello->value().protocol, 2);

  auto settings = link.wait(velmora::await_reply<velmora::Settings>(link.client().call("settings", nullptr)));
  // wait returns an optional that is empty when no answer came, and inside it a result that may be
  // an error. Both levels are checked before value(), and the message tells the two failures
  // apart.
  ASSERT_TRUE(settings && settings->ok()) << (settings ? settings->error().user_message() : "no answer");
  auto added =
      link.wait(velmora::engine::add_inputs(link.client(), {"/nonexistent/velmora/talk.mp3"}, settings->value()));
  ASSERT_TRUE(added && added->ok()) << (added ? added->error().user_message() : "no answer");
  ASSERT_EQ(added->value().size(), 1u);
  EXPECT_EQ(added->value()[0].input, "/nonexistent/velmora/talk.mp3");
  EXPECT_EQ(added->value()[0].state, velmora::JobState::Queued);

  // Without a speech recogniser the job goes from queued to waiting for it.
  ASSERT_TRUE(link.pump_until([&] { return states.size() >= 2; })) << ::testing::PrintToString(names);
  // The wait above guarantees at least two entries, so both indexes are valid. Only the first two
  // are compared, as further updates may already have arrived.
  EXPECT_EQ(states[0], velmora::JobState::Queued);
  EXPECT_EQ(states[1], velmora::JobState::Waiting);

  // The missing file does not take the job off the list: it was accepted as queued and is still
  // counted here.
  auto jobs = link.wait(velmora::await_list<velmora::Job>(link.client().call("jobs", nullptr)));
  ASSERT_TRUE(jobs && jobs->ok());
  EXPECT_EQ(jobs->value().size(), 1u);
  EXPECT_EQ(link.shut_down(), 0);
}

TEST(RealEngine, AnEngineErrorKeepsItsCodeAndMessage) {
  LinkedClient link(engine_program_connection());
  // Attempts count from 1, so 0 is the nearest value the engine refuses. Its message must reach
  // user_message() unchanged.
  auto quit = link.wait(velmora::engine::prepare_quit(link.client(), 0));
  ASSERT_TRUE(quit.has_value());
  ASSERT_FALSE(quit->ok());
  EXPECT_TRUE(quit->error().is_engine_code(velmora::ErrorCode::Invalid));
  EXPECT_EQ(quit->error().user_message(), "invalid params: attempt must be a number from 1 up");
  auto missing = link.wait(velmora::engine::transcript(link.client(), 424242));
  ASSERT_TRUE(missing.has_value());
  ASSERT_FALSE(missing->ok());
  EXPECT_TRUE(missing->error().is_engine_code(velmora::ErrorCode::NotFound));
}

// ---- the fake engine's modes ------------------------------------------------------------

TEST(FakeEngineModes, AnotherProtocolNumberStopsTheHandshakeWithTheMismatchText) {
  LinkedClient link(fake_engine_connection("wrong-protocol"));
  auto hello = link.wait(velmora::handshake(link.client()));
  ASSERT_TRUE(hello.has_value());
  ASSERT_FALSE(hello->ok());
  // mismatch() is a pointer that is null for other kinds of error, so it is checked before it is
  // followed.
  ASSERT_NE(hello->error().mismatch(), nullptr);
  EXPECT_EQ(hello->error().mismatch()->engine_protocol, 1);
  EXPECT_EQ(hello->error().user_message(),
            "This app needs engine protocol 2, but the engine speaks 1. Rebuild the engine and the app from the same "
            "checkout.");
}

TEST(FakeEngineModes, ASilentEngineLeavesTheRequestWaitingUntilTheClientCloses) {
  LinkedClient link(fake_engine_connection("silent"));
  std::optional<CallErrorKind> ended;
  velmora::handshake(link.client()).then([&](auto r) {
    // Only a failure sets ended; a successful handshake would leave it empty and show up in the
    // last check of this test.
    ended = r.ok() ? std::optional<CallErrorKind>() : r.error().call_error()->kind();
  });
  // This wait is meant to run out, so it costs the full 200 ms on each run. The request ends only
  // in shut_down, which must have delivered Stopped by the time it returns.
  EXPECT_FALSE(link.pump_until([&] { return ended.has_value(); }, std::chrono::milliseconds(200)));
  EXPECT_EQ(link.shut_down(), 0);
  EXPECT_EQ(ended, CallErrorKind::Stopped);
}

TEST(FakeEngineModes, ACrashEndsWithoutAStatusAndTheWaitingRequestStops) {
  LinkedClient link(fake_engine_connection("crash"));
  auto hello = link.wait(velmora::handshake(link.client()));
  ASSERT_TRUE(hello && hello->ok());
  std::optional<CallResult<velmora::Settings>> settings;
  velmora::await_reply<velmora::Settings>(link.client().call("settings", nullptr)).then([&](auto r) {
    settings.emplace(std::move(r));
  });
  // The handshake succeeds in this mode, so the crash comes after it. Even with the child gone and
  // its output pumped, the settings request stays open: the exit alone does not end it, shut_down
  // does.
  ASSERT_TRUE(link.connection().wait_exit(std::chrono::seconds(10)));
  link.pump();
  EXPECT_FALSE(settings.has_value());
  // The input went with the child.
  auto late = link.client().call("jobs", nullptr);
  // With the input closed the call fails at once, so the error is in the returned value and there
  // is no reply to wait for.
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error().user_message(), "The engine's input is closed.");
  // An empty optional stands for an end without an exit status, unlike the 0 of an orderly exit.
  EXPECT_EQ(link.shut_down(), std::nullopt);
  ASSERT_TRUE(settings.has_value());
  EXPECT_EQ(settings->error().kind(), CallErrorKind::Stopped);
}

TEST(FakeEngineModes, AnEngineThatIgnoresItsClosedInputIsEndedBySigterm) {
  LinkedClient link(fake_engine_connection("ignore-eof"));
  auto hello = link.wait(velmora::handshake(link.client()));
  ASSERT_TRUE(hello && hello->ok());
  link.connection().close_input();
  // The child must still be running 300 ms after its input closed; otherwise the next line would
  // not exercise the forced end. shut_down then gets a short limit of 100 ms, and a process ended
  // by a signal has no exit status to return.
  EXPECT_FALSE(link.connection().wait_exit(std::chrono::milliseconds(300)));
  EXPECT_EQ(link.shut_down(std::chrono::milliseconds(100)), std::nullopt);
}

TEST(FakeEngineModes, ALastLineWithoutALineFeedIsStillRead) {
  LinkedClient link(fake_engine_connection("no-final-newline"));
  std::vector<std::string> names;
  link.client().subscribe([&](const velmora::EngineEvent& e) { names.emplace_back(velmora::event_name(e)); });
  auto hello = link.wait(velmora::handshake(link.client()));
  ASSERT_TRUE(hello && hello->ok());
  link.connection().close_input();
  ASSERT_TRUE(link.connection().wait_exit(std::chrono::seconds(10)));
  // The exit is awaited first so that the unfinished line has been written, then pump delivers
  // what is left. One event is expected, neither lost nor repeated.
  link.pump();
  EXPECT_THAT(names, ElementsAre("library:changed"));
  EXPECT_EQ(link.shut_down(), 0);
}

// One bad byte costs neither the line nor the link.
TEST(FakeEngineModes, ALineThatIsNotUtf8IsReadWithReplacementCharacters) {
  // The capture is created before the link, so it also covers messages logged while connecting.
  LogCapture log;
  LinkedClient link(fake_engine_connection("bad-utf8"));
  std::vector<std::string> names;
  link.client().subscribe([&](const velmora::EngineEvent& e) { names.emplace_back(velmora::event_name(e)); });
  auto hello = link.wait(velmora::handshake(link.client()));
  ASSERT_TRUE(hello && hello->ok());
  // The echo shows that the link still works after the bad line. Its reply also serves as a
  // marker: the "odd" event must have been delivered by then, as no further pumping follows.
  auto echo = link.wait(velmora::await_reply<std::string>(link.client().call("echo", "after")));
  ASSERT_TRUE(echo && echo->ok());
  EXPECT_EQ(echo->value(), "after");
  EXPECT_THAT(names, ElementsAre("odd"));
  EXPECT_THAT(log.messages("velmora_core::client"), ::testing::IsEmpty());
  EXPECT_EQ(link.shut_down(), 0);
}

TEST(FakeEngineModes, TheEnginesErrorOutputIsReadOnItsOwn) {
  LinkedClient link(fake_engine_connection());
  // Shutting down first lets the child finish, so its error output is complete when error_lines is
  // read.
  EXPECT_EQ(link.shut_down(), 0);
  EXPECT_THAT(link.connection().error_lines(), ElementsAre("fake engine: started"));
}

}  // namespace
}  // namespace velmora_test
