// The client's behaviour over any engine connection, as one parametrised
// test suite (the fixture is ClientBehaviour in client_support.h). Include
// this header in exactly one source file of a test program, and instantiate
// the suite, in that file or another, with the connections to test:
//
//   INSTANTIATE_TEST_SUITE_P(Demo, ClientBehaviour,
//       ::testing::Values(velmora_test::NamedConnection{"Demo", make_demo_connection}),
//       [](const auto& info) { return info.param.name; });
//
// The connection should present an idle engine (no running job).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/client.h"
#include "client/engine.h"
#include "client/replies.h"
#include "client_support.h"
#include "protocol/records_json.h"

namespace velmora_test {

// The sink must hold exactly this one line after the handshake, so the test fixes three things at
// once: the id starts at 1, empty params are written as {}, and the line ends in a newline.
TEST_P(ClientBehaviour, HandshakeSpeaksProtocolTwo) {
  auto hello = link().wait(velmora::handshake(client()));
  ASSERT_TRUE(hello.has_value()) << "no answer to hello";
  ASSERT_TRUE(hello->ok()) << hello->error().user_message();
  EXPECT_EQ(hello->value().protocol, 2);
  EXPECT_FALSE(hello->value().version.empty());
  EXPECT_THAT(sink().lines(), ::testing::ElementsAre("{\"id\":1,\"method\":\"hello\",\"params\":{}}\n"));
}

// A refused write ends its own request with a Write error but still spends its id, so the calls
// before and after it get 1 and 3. The neighbours must be answered as usual.
TEST_P(ClientBehaviour, IdsCountFromOneAndAFailedWriteUsesItsId) {
  auto first = velmora::await_reply<velmora::Settings>(client().call("settings", nullptr));
  EXPECT_EQ(first.id(), 1);
  // Must come after the first call, because only the next line handed to the sink is refused.
  sink().fail_next("Couldn't write to the engine: Broken pipe");
  auto failed = link().wait(velmora::await_reply<velmora::Settings>(client().call("settings", nullptr)));
  ASSERT_TRUE(failed.has_value());
  ASSERT_FALSE(failed->ok());
  EXPECT_EQ(failed->error().kind(), velmora::CallErrorKind::Write);
  EXPECT_EQ(failed->error().user_message(), "Couldn't write to the engine: Broken pipe");
  auto third = velmora::await_reply<velmora::Settings>(client().call("settings", nullptr));
  EXPECT_EQ(third.id(), 3);

  auto a = link().wait(std::move(first));
  auto c = link().wait(std::move(third));
  ASSERT_TRUE(a && c);
  EXPECT_TRUE(a->ok()) << a->error().user_message();
  EXPECT_TRUE(c->ok()) << c->error().user_message();
  // The sink records refused lines too, so id 2 is listed although the engine never got it.
  EXPECT_THAT(sink().ids(), ::testing::ElementsAre(1, 2, 3));
  EXPECT_EQ(client().pending_count(), 0u);
}

// All four requests are sent before any is awaited, then awaited in reverse. Waiting for the last
// one pumps the earlier answers as well, so each reply has to keep its outcome until it is asked
// for, and answers must be matched by id rather than by arrival.
TEST_P(ClientBehaviour, RequestsAreAnsweredWithTheirRecordsWhateverOrderTheyAreAwaitedIn) {
  auto settings = velmora::await_reply<velmora::Settings>(client().call("settings", nullptr));
  auto jobs = velmora::await_list<velmora::Job>(client().call("jobs", nullptr));
  auto quit = velmora::engine::prepare_quit(client(), 1);
  auto unknown = velmora::await_reply<velmora::Unit>(client().call("noSuchMethod", velmora::Json::object()));

  auto u = link().wait(std::move(unknown));
  auto q = link().wait(std::move(quit));
  auto j = link().wait(std::move(jobs));
  auto s = link().wait(std::move(settings));
  ASSERT_TRUE(u && q && j && s);
  ASSERT_TRUE(s->ok()) << s->error().user_message();
  EXPECT_FALSE(s->value().model.empty());
  ASSERT_TRUE(j->ok()) << j->error().user_message();
  ASSERT_TRUE(q->ok()) << q->error().user_message();
  EXPECT_FALSE(q->value());  // an idle engine
  ASSERT_FALSE(u->ok());
  EXPECT_EQ(u->error().kind(), velmora::CallErrorKind::Engine);
  EXPECT_TRUE(u->error().is_engine_code(velmora::ErrorCode::UnknownMethod));
  EXPECT_FALSE(u->error().user_message().empty());
}

// After close(), call() fails at once with Stopped, and a wrapper such as cancel() gives a reply
// that is already finished and has no id.
TEST_P(ClientBehaviour, ACallOnAClosedClientSendsNothing) {
  client().close();
  auto call = client().call("settings", nullptr);
  ASSERT_FALSE(call.ok());
  EXPECT_EQ(call.error().kind(), velmora::CallErrorKind::Stopped);
  EXPECT_EQ(call.error().user_message(), "The engine stopped. Starting it again…");

  auto cancel = velmora::engine::cancel(client(), 4);
  EXPECT_TRUE(cancel.ready());
  EXPECT_EQ(cancel.id(), std::nullopt);
  bool stopped = false;
  // The callback runs inside then() because the reply is already finished; nothing is pumped
  // before the check of `stopped`.
  std::move(cancel).then([&](velmora::CallResult<velmora::Unit> r) {
    stopped = !r.ok() && r.error().kind() == velmora::CallErrorKind::Stopped;
  });
  EXPECT_TRUE(stopped);
  // Refused lines would be listed as well, so an empty list shows that the client never tried to
  // write.
  EXPECT_THAT(sink().lines(), ::testing::IsEmpty());
}

TEST_P(ClientBehaviour, EveryPendingRequestEndsStoppedOnClose) {
  sink().set_swallow(true);  // the engine never sees them, so they stay pending
  std::vector<std::string> ended;
  // The inner lambda is generic because the three replies have different outcome types. It keeps
  // `name` by value and writes to `ended` by reference.
  auto record = [&](const char* name) {
    return [&ended, name](auto outcome) {
      ended.push_back(std::string(name) + (outcome.ok() ? " ok" : " " + outcome.error().user_message()));
    };
  };
  velmora::engine::search(client(), "cache", 4).then(record("search"));
  velmora::engine::recent(client(), 0).then(record("recent"));
  velmora::engine::prepare_quit(client(), 1).then(record("prepareQuit"));
  link().pump();
  EXPECT_THAT(ended, ::testing::IsEmpty());
  EXPECT_EQ(client().pending_count(), 3u);

  // close() itself must run the callbacks, in the order the requests were sent: the list is
  // checked straight afterwards with no pump in between.
  client().close();
  EXPECT_THAT(ended, ::testing::ElementsAre("search The engine stopped. Starting it again…",
                                            "recent The engine stopped. Starting it again…",
                                            "prepareQuit The engine stopped. Starting it again…"));
  EXPECT_EQ(client().pending_count(), 0u);
}

// Two listeners must each hear every event in subscription order, while the second one calls the
// client and adds a third listener from inside the dispatch.
TEST_P(ClientBehaviour, ListenersHearEventsInOrderAndMayCallTheClient) {
  std::vector<std::string> heard;  // "first:<event>" / "second:<event>"
  std::optional<int64_t> inner_id;
  std::optional<bool> inner_ok;
  bool late_heard_first = false;
  client().subscribe(
      [&](const velmora::EngineEvent& e) { heard.push_back("first:" + std::string(velmora::event_name(e))); });
  client().subscribe([&](const velmora::EngineEvent& e) {
    heard.push_back("second:" + std::string(velmora::event_name(e)));
    // Only the first event makes the inner call and adds the late listener; otherwise every event
    // would send another request and add another listener.
    if (inner_id) return;
    // Back into the client from inside the dispatch.
    auto reply = velmora::await_reply<velmora::Settings>(client().call("settings", nullptr));
    inner_id = reply.id();
    std::move(reply).then([&](velmora::CallResult<velmora::Settings> r) { inner_ok = r.ok(); });
    // `first` is the length of `heard` once both listeners have noted the current event, say 2.
    // Were the new listener called for that same event, it would still see 2 and set the flag; by
    // the next event the other two have made it 4. So a listener added during a dispatch must not
    // hear the event being dispatched.
    client().subscribe([&, first = heard.size()](const velmora::EngineEvent&) {
      late_heard_first = late_heard_first || heard.size() == first;
    });
  });

  auto handshake = link().wait(velmora::handshake(client()));
  ASSERT_TRUE(handshake && handshake->ok());
  link().connection().provoke_events(client());
  ASSERT_TRUE(link().pump_until([&] { return inner_ok.has_value(); })) << "no event, or no answer to the inner call";

  EXPECT_TRUE(*inner_ok);
  ASSERT_TRUE(inner_id.has_value());
  // The handshake took id 1. Provoking events may send requests of its own, so only a lower bound
  // is certain.
  EXPECT_GE(*inner_id, 2);
  EXPECT_FALSE(late_heard_first);
  // Entries must come in pairs, "first:x" then "second:x", with the same event name; an odd count
  // or a mixed pair means a listener missed an event or ran out of turn.
  ASSERT_EQ(heard.size() % 2, 0u);
  for (size_t i = 0; i < heard.size(); i += 2) {
    const std::string name = heard[i].substr(heard[i].find(':') + 1);
    EXPECT_EQ(heard[i], "first:" + name);
    EXPECT_EQ(heard[i + 1], "second:" + name);
  }
}

TEST_P(ClientBehaviour, ClosingTheInputEndsTheEngineWithStatusZero) {
  auto hello = link().wait(velmora::handshake(client()));
  ASSERT_TRUE(hello && hello->ok());
  // The status is optional and empty when a signal ended the engine, so a forced end fails this
  // check just as a non-zero status does.
  EXPECT_EQ(link().shut_down(), 0);
}

}  // namespace velmora_test
