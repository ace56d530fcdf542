/*
 * Drives the client without an engine process: a sink records or answers the request lines it is
 * given, and the tests feed replies and events back through on_line. The fixture makes a new
 * client for each test and ids count from one, which is why literal replies can name id 1 or 2 in
 * advance. A log capture on the client's target tells lines dropped with a warning from those
 * passed over in silence. The typed replies, the handshake and the quit check are then run over
 * the same path.
 */
#include "client/client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/replies.h"
#include "client_support.h"
#include "protocol/records_json.h"

namespace velmora {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using velmora_test::LogCapture;
using velmora_test::RecordingSink;

constexpr std::string_view kTarget = "velmora_core::client";

// A client over a sink that keeps the lines; the test plays the engine by
// feeding lines to on_line.
class ClientTest : public ::testing::Test {
 protected:
  // Has to stay above client_: members are initialised in the order they are declared, and client_
  // is created from this pointer.
  std::shared_ptr<RecordingSink> sink_ = std::make_shared<RecordingSink>();
  std::shared_ptr<Client> client_ = Client::create(sink_);
  LogCapture log_;

  std::vector<std::string> warnings() const { return log_.messages(std::string(kTarget)); }

  // Runs a reply to its end; the outcome must be known by then.
  template <class T, class E>
  Outcome<T, E> finish(Reply<T, E> reply) {
    std::optional<Outcome<T, E>> got;
    // `then` calls back before it returns when the outcome is already known, which is what makes
    // it right to capture the local `got` by reference.
    std::move(reply).then([&](Outcome<T, E> o) { got.emplace(std::move(o)); });
    EXPECT_TRUE(got.has_value()) << "the reply is not finished";
    // EXPECT_TRUE records the failure but lets the function go on, so a value is still needed
    // here. Building E from a CallError fits both CallError itself and HandshakeError.
    if (!got) return E(CallError::stopped());
    return std::move(*got);
  }
};

TEST_F(ClientTest, NumbersFromOneAndWritesEachLineAtOnce) {
  auto a = client_->call("hello", Json::object());
  auto b = client_->call("jobs", nullptr);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(a->id(), 1);
  EXPECT_EQ(b->id(), 2);
  // The line feed is part of what the sink receives, and null params are written out as null, not
  // left out.
  EXPECT_THAT(sink_->lines(), ElementsAre("{\"id\":1,\"method\":\"hello\",\"params\":{}}\n",
                                          "{\"id\":2,\"method\":\"jobs\",\"params\":null}\n"));
  EXPECT_EQ(client_->pending_count(), 2u);
}

TEST_F(ClientTest, AFailedWriteUsesItsIdAndLeavesNoSlot) {
  (void)client_->call("a", nullptr);
  sink_->fail_next("The engine's input is closed.");
  auto failed = client_->call("b", nullptr);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), CallError::write("The engine's input is closed."));
  auto third = client_->call("c", nullptr);
  // Id 2 was used up by the failed write and isn't given out again.
  EXPECT_EQ(third->id(), 3);
  // The slots of ids 1 and 3. The first stays although its PendingReply was thrown away at once;
  // only the failed write took its slot back.
  EXPECT_EQ(client_->pending_count(), 2u);
  // A reply to the failed id finds no slot.
  client_->on_line(R"({"id":2,"result":null})");
  EXPECT_THAT(warnings(), ElementsAre("engine response to unknown request 2"));
}

TEST_F(ClientTest, AClosedClientNumbersNothingAndWritesNothing) {
  client_->close();
  auto call = client_->call("hello", Json::object());
  ASSERT_FALSE(call.ok());
  EXPECT_EQ(call.error().kind(), CallErrorKind::Stopped);
  // The call is refused before a line reaches the sink, so closing needs no help from the sink to
  // stop later requests.
  EXPECT_THAT(sink_->lines(), IsEmpty());
  EXPECT_TRUE(client_->closed());
}

TEST_F(ClientTest, ARepliesCompleteTheirOwnSlots) {
  auto a = await_reply<int64_t>(client_->call("a", nullptr));
  auto b = await_reply<std::string>(client_->call("b", nullptr));
  // The answers come in the opposite order to the calls, and only this one ends in a line feed:
  // replies are matched by id, and the line feed is optional.
  client_->on_line("{\"id\":2,\"result\":\"two\"}\n");
  client_->on_line(R"({"id":1,"result":1})");
  EXPECT_EQ(finish(std::move(b)).value(), "two");
  EXPECT_EQ(finish(std::move(a)).value(), 1);
  EXPECT_THAT(warnings(), IsEmpty());
}

TEST_F(ClientTest, ResponsesWithoutASlotAreLogged) {
  auto a = client_->call("a", nullptr);
  client_->on_line(R"({"id":7,"result":1})");
  // This one fills the slot of `a` and logs nothing. It also uses the slot up, so the next line
  // with the same id is as unknown as id 7.
  client_->on_line(R"({"id":1,"result":1})");
  client_->on_line(R"({"id":1,"result":2})");  // a second reply to 1
  // Numbering starts at one, so id 0 belongs to no call. The client reports it as a request the
  // engine couldn't read, whether the line carries an error or a result.
  client_->on_line(R"({"id":0,"error":{"code":"invalid","message":"invalid request: bad"}})");
  client_->on_line(R"({"id":0,"result":{"x":[1]}})");
  EXPECT_THAT(warnings(), ElementsAre("engine response to unknown request 7", "engine response to unknown request 1",
                                      "the engine couldn't read a request: Err(EngineError { code: Invalid, message: "
                                      "\"invalid request: bad\" })",
                                      "the engine couldn't read a request: Ok({\"x\":[1]})"));
}

TEST_F(ClientTest, AReplyWhoseCallerStoppedWaitingIsDiscardedSilently) {
  { auto dropped = client_->call("a", nullptr); }
  {
    // A reply that was dropped after it was started.
    auto reply = await_reply<int64_t>(client_->call("b", nullptr));
  }
  // Dropping the caller's end leaves the slot in place, marked by nobody waiting. The reply
  // therefore still finds its id and is discarded without the "unknown request" warning, and the
  // count falls to 0.
  client_->on_line(R"({"id":1,"result":1})");
  client_->on_line(R"({"id":2,"result":2})");
  EXPECT_THAT(warnings(), IsEmpty());
  EXPECT_EQ(client_->pending_count(), 0u);
}

TEST_F(ClientTest, BlankLinesAreIgnoredAndUnreadableOnesLoggedCut) {
  bool heard = false;
  client_->subscribe([&](const EngineEvent&) { heard = true; });
  client_->on_line("");
  client_->on_line(" \t  \r\n");
  // Blank is judged by Unicode white space, not only by the ASCII characters of the line before.
  client_->on_line("\xE2\x80\xA8\xC2\xA0");  // U+2028, U+00A0
  EXPECT_THAT(warnings(), IsEmpty());

  const std::string long_line = "x" + std::string(249, 'y');  // 250 characters, not JSON
  const std::string exact = "z" + std::string(199, 'q');      // 200 characters
  client_->on_line(long_line);
  client_->on_line(exact + "\n");
  // The byte FF can't occur in UTF-8, so the line is refused; the warning shows it as U+FFFD, the
  // bytes EF BF BD.
  client_->on_line("{\"event\":\"x\",\"data\":\"\xff\"}");
  // Sound JSON with a known event name, but the data is a string where an integer is expected. It
  // is dropped like the unreadable lines, and no listener hears of it.
  client_->on_line(R"({"event":"job:removed","data":"7"})");
  EXPECT_FALSE(heard);
  const auto w = warnings();
  ASSERT_EQ(w.size(), 4u);
  EXPECT_THAT(w[0], ::testing::StartsWith("dropped an engine line ("));
  // Of the 250 characters the first 200 are kept: the x and 199 of the 249 y's. The parser's own
  // message stands between the two parts checked, so its wording isn't tied down here.
  EXPECT_THAT(w[0], ::testing::EndsWith("): x" + std::string(199, 'y')));
  EXPECT_THAT(w[1], ::testing::EndsWith("): " + exact));
  EXPECT_THAT(w[2], ::testing::EndsWith("): {\"event\":\"x\",\"data\":\"\xEF\xBF\xBD\"}"));
  EXPECT_EQ(w[3],
            "dropped an engine line (invalid type: string \"7\", expected i64): "
            "{\"event\":\"job:removed\",\"data\":\"7\"}");
}

TEST_F(ClientTest, TheCutCountsCharactersNotBytes) {
  std::string e_acute;
  // 250 characters make 500 bytes. The cut keeps 200 characters, which is 400 bytes; a cut at 200
  // bytes would leave only 100 of them.
  for (int i = 0; i < 250; ++i) e_acute += "\xC3\xA9";  // é, two bytes each
  client_->on_line(e_acute);
  std::string want;
  for (int i = 0; i < 200; ++i) want += "\xC3\xA9";
  ASSERT_EQ(warnings().size(), 1u);
  EXPECT_THAT(warnings()[0], ::testing::EndsWith("): " + want));
}

TEST_F(ClientTest, WarningsAreOnlyFormattedWhenEnabled) {
  set_log_level(LogLevel::Error);
  client_->on_line("nonsense");
  client_->on_line(R"({"id":9,"result":1})");
  // Raising the level again brings nothing back: what was dropped under Error is not logged later.
  set_log_level(LogLevel::Trace);
  EXPECT_THAT(log_.entries(), IsEmpty());
}

TEST_F(ClientTest, ListenersAreCalledInSubscriptionOrderAndMayCallBack) {
  client_->on_line(R"({"event":"library:changed"})");  // nobody listens: dropped
  std::vector<std::string> calls;
  std::optional<CallResult<PendingReply>> inner;
  client_->subscribe([&](const EngineEvent& e) { calls.push_back("a " + std::string(event_name(e))); });
  client_->subscribe([&](const EngineEvent& e) {
    calls.push_back("b " + std::string(event_name(e)));
    // Only the first event gets in here; without the check the second event would send another
    // request and add another listener.
    if (!inner) {
      inner.emplace(client_->call("jobs", nullptr));
      // A listener added during dispatch misses the event being handed out and hears the next one,
      // so the expected calls hold "c files:dropped" but no "c job:removed".
      client_->subscribe([&](const EngineEvent& e2) { calls.push_back("c " + std::string(event_name(e2))); });
    }
  });
  client_->on_line(R"({"event":"job:removed","data":3})");
  client_->on_line(R"({"event":"files:dropped","data":[]})");
  EXPECT_THAT(calls,
              ElementsAre("a job:removed", "b job:removed", "a files:dropped", "b files:dropped", "c files:dropped"));
  ASSERT_TRUE(inner.has_value() && inner->ok());
  EXPECT_EQ(inner->value().id(), 1);
}

TEST_F(ClientTest, AListenerMayCloseTheClientDuringDispatch) {
  auto pending = await_reply<Unit>(client_->call("x", nullptr));
  int heard = 0;
  client_->subscribe([&](const EngineEvent&) {
    ++heard;
    client_->close();
  });
  client_->subscribe([&](const EngineEvent&) { ++heard; });
  client_->on_line(R"({"event":"library:changed"})");
  // Closing doesn't cut the dispatch short: the second listener still gets the event during which
  // the first one closed the client.
  EXPECT_EQ(heard, 2);
  EXPECT_EQ(finish(std::move(pending)).error().kind(), CallErrorKind::Stopped);
}

TEST_F(ClientTest, CloseFailsEveryWaitingRequestAndContinuationsMayCallBack) {
  std::vector<std::string> ended;
  for (const char* m : {"a", "b", "c"}) {
    await_reply<Unit>(client_->call(m, nullptr)).then([&, m](CallResult<Unit> r) {
      ended.push_back(std::string(m) + ":" + std::string(call_error_kind_name(r.error().kind())));
      // Calling from a continuation that close runs: the client is closed.
      EXPECT_FALSE(client_->call("again", nullptr).ok());
    });
  }
  client_->close();
  // The slots end in the order the requests were made, not in an arbitrary one.
  EXPECT_THAT(ended, ElementsAre("a:Stopped", "b:Stopped", "c:Stopped"));
  // Only a, b and c were written; the calls made from the continuations were refused without
  // reaching the sink.
  EXPECT_EQ(sink_->lines().size(), 3u);
  // A late reply finds nothing.
  client_->on_line(R"({"id":1,"result":null})");
  EXPECT_THAT(warnings(), ElementsAre("engine response to unknown request 1"));
}

TEST_F(ClientTest, DestroyingTheClientEndsWaitingRequests) {
  std::optional<CallErrorKind> kind;
  await_reply<Unit>(client_->call("a", nullptr)).then([&](CallResult<Unit> r) { kind = r.error().kind(); });
  // This drops the fixture's reference and so destroys the client. The continuation has run by the
  // time reset returns, which is why `kind` can be read straight after it.
  client_.reset();
  EXPECT_EQ(kind, CallErrorKind::Stopped);
}

// A sink that answers inside send_line, as the in-process engine does.
class AnsweringSink : public LineSink {
 public:
  // Weak, because the client is created over this sink: a shared pointer back could keep both
  // alive for good.
  std::weak_ptr<Client> client;
  std::optional<std::string> send_line(std::string_view line) override {
    auto request = parse_json(line);
    const int64_t id = (*request)["id"].get<int64_t>();
    if (auto c = client.lock()) {
      // The event goes out while send_line is still running, so a listener can start another call
      // from inside this one. The reply after it needs its slot to exist already, which means the
      // client must add the slot before it writes the line.
      c->on_line(R"({"event":"library:changed"})");
      c->on_line("{\"id\":" + std::to_string(id) + ",\"result\":" + std::to_string(id * 10) + "}");
    }
    return std::nullopt;
  }
};

TEST(ClientInProcess, AReplyDeliveredInsideTheSinkCompletesItsSlot) {
  auto sink = std::make_shared<AnsweringSink>();
  auto client = Client::create(sink);
  sink->client = client;
  int events = 0;
  client->subscribe([&](const EngineEvent&) {
    // A listener that calls during the sink's own delivery.
    if (++events == 1) (void)client->call("inner", nullptr);
  });
  auto reply = await_reply<int64_t>(client->call("outer", nullptr));
  EXPECT_TRUE(reply.ready());
  std::optional<int64_t> got;
  std::move(reply).then([&](CallResult<int64_t> r) { got = r.value(); });
  // Ten times the outer id of 1; a mix-up with the inner reply would give 20.
  EXPECT_EQ(got, 10);
  EXPECT_EQ(events, 2);
  EXPECT_EQ(client->pending_count(), 0u);
}

TEST(ClientLongLines, ALineOverTheCapIsNotParsed) {
  LogCapture log;
  auto client = Client::create(std::make_shared<RecordingSink>());
  // The x's alone are as long as the cap, so the text around them takes the line over it.
  std::string line = R"({"event":"library:changed","data":")" + std::string(kMaxClientLine, 'x') + "\"}";
  bool heard = false;
  client->subscribe([&](const EngineEvent&) { heard = true; });
  client->on_line(line);
  EXPECT_FALSE(heard);
  const auto w = log.messages(std::string(kTarget));
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0], "dropped an engine line (longer than 67108864 bytes): " + line.substr(0, 200));
}

TEST_F(ClientTest, AReplyOverTheCapFailsItsRequest) {
  auto first = await_reply<std::string>(client_->call("indexEntries", nullptr));
  auto second = await_reply<std::string>(client_->call("echo", "x"));
  std::optional<CallResult<std::string>> got;
  std::move(first).then([&](CallResult<std::string> r) { got.emplace(std::move(r)); });
  // Over the cap in the same way, but here the id stands at the start of the line, where the
  // client can find it without parsing the whole.
  client_->on_line(R"({"id":1,"result":")" + std::string(kMaxClientLine, 'x') + "\"}\n");
  ASSERT_TRUE(got.has_value()) << "the request is still waiting";
  ASSERT_FALSE(got->ok());
  // The engine sent no error; the client makes one up with the code Internal, so the caller sees a
  // failed request instead of waiting on.
  EXPECT_EQ(got->error().kind(), CallErrorKind::Engine);
  EXPECT_TRUE(got->error().is_engine_code(ErrorCode::Internal));
  EXPECT_EQ(got->error().user_message(), "The engine's reply was too long to read (over 64 MiB).");
  // Only its own request fails; the next reply is read as usual.
  EXPECT_EQ(client_->pending_count(), 1u);
  client_->on_line(R"({"id":2,"result":"x"})");
  EXPECT_EQ(finish(std::move(second)).value(), "x");
  EXPECT_THAT(warnings(), ElementsAre(::testing::StartsWith("dropped an engine line (longer than 67108864 bytes): "),
                                      "the engine's reply to request 1 was too long to read"));
}

TEST_F(ClientTest, TheStartOfAnOverlongLineFailsOnlyAWaitingRequest) {
  auto waiting = await_reply<std::string>(client_->call("echo", "x"));
  client_->on_overlong_line(R"({"event":"job:update","data":{"id":1,)");  // an event: no request
  client_->on_overlong_line(R"({"id":5,"result":)");                      // no such request
  EXPECT_EQ(client_->pending_count(), 1u);
  EXPECT_THAT(warnings(), IsEmpty());
  // The text breaks off in the middle of the object, so the id has to be found without a complete
  // JSON value.
  client_->on_overlong_line(R"({"id":1,"result":)");
  EXPECT_EQ(client_->pending_count(), 0u);
  EXPECT_EQ(finish(std::move(waiting)).error().user_message(), kReplyTooLongText);
}

// ---- typed replies -------------------------------------------------------------------

TEST_F(ClientTest, ListReplies) {
  struct Case {
    const char* result;
    bool ok;
    size_t size;
    const char* error;
  };
  // The last case has a good first element and a bad second one: the whole reply fails, and no
  // shortened list is returned.
  const Case cases[] = {
      {"null", true, 0, ""},
      {"[]", true, 0, ""},
      {R"([{"name":"ffmpeg","found":true}])", true, 1, ""},
      {"{}", false, 0, "invalid type: map, expected a sequence"},
      {R"([{"name":"a"},{"name":5}])", false, 0, "invalid type: integer `5`, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    auto reply = await_list<ToolStatus>(client_->call("tools", nullptr));
    // One client serves all the cases, so the id grows with each round and is taken from the
    // reply, not written as a literal.
    client_->on_line("{\"id\":" + std::to_string(*reply.id()) + ",\"result\":" + c.result + "}");
    auto got = finish(std::move(reply));
    ASSERT_EQ(got.ok(), c.ok);
    if (c.ok) {
      EXPECT_EQ(got->size(), c.size);
    } else {
      EXPECT_EQ(got.error(), CallError::decode(c.error));
    }
  }
}

TEST_F(ClientTest, EmptyRecordReplies) {
  auto null_reply = await_reply<Unit>(client_->call("cancel", nullptr));
  auto object_reply = await_reply<Unit>(client_->call("cancel", nullptr));
  client_->on_line(R"({"id":1,"result":null})");
  // Unit accepts null alone; even an empty object counts as an unexpected answer.
  client_->on_line(R"({"id":2,"result":{}})");
  EXPECT_TRUE(finish(std::move(null_reply)).ok());
  auto bad = finish(std::move(object_reply));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().kind(), CallErrorKind::Decode);
  EXPECT_EQ(bad.error().user_message(), "invalid type: map, expected unit");
}

TEST_F(ClientTest, EngineErrorsKeepTheirCode) {
  auto reply = await_reply<SearchPage>(client_->call("search", nullptr));
  client_->on_line(R"({"id":1,"error":{"code":"stale","message":"a newer search was started"}})");
  auto got = finish(std::move(reply));
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().kind(), CallErrorKind::Engine);
  EXPECT_TRUE(got.error().is_engine_code(ErrorCode::Stale));
  EXPECT_EQ(got.error().user_message(), "a newer search was started");
  EXPECT_EQ(got.error().engine_error(), (EngineError{ErrorCode::Stale, "a newer search was started"}));
}

TEST_F(ClientTest, AWriteFailureFinishesAtOnce) {
  sink_->fail_next("Couldn't write to the engine: Broken pipe");
  auto reply = await_reply<Settings>(client_->call("settings", nullptr));
  // Ready although no line was fed in: the failed write is itself the outcome, and no slot waits
  // for an answer.
  EXPECT_TRUE(reply.ready());
  EXPECT_EQ(finish(std::move(reply)).error(), CallError::write("Couldn't write to the engine: Broken pipe"));
}

TEST_F(ClientTest, Handshakes) {
  struct Case {
    const char* result;
    std::optional<int64_t> mismatch;  // none: success
    const char* decode_error;         // else a Decode failure
  };
  // A missing protocol reads as 0 and so ends as a mismatch, not a Decode error. A missing version
  // does no harm to the reading, and an array gives the fields by position.
  const Case cases[] = {
      {R"({"protocol":2,"version":"v0.6.0"})", std::nullopt, nullptr},
      {R"({"protocol":2,"version":""})", std::nullopt, nullptr},
      {R"({"protocol":1,"version":"old"})", 1, nullptr},
      {R"({"protocol":3})", 3, nullptr},
      {R"({"version":"no protocol"})", 0, nullptr},
      {R"([2,"positional"])", std::nullopt, nullptr},
      {R"("two")", std::nullopt, "invalid type: string \"two\", expected struct Hello"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    auto reply = handshake(*client_);
    client_->on_line("{\"id\":" + std::to_string(*reply.id()) + ",\"result\":" + c.result + "}");
    auto got = finish(std::move(reply));
    // Tested first because a decode case has no mismatch either, and would otherwise be taken for
    // a success.
    if (c.decode_error) {
      ASSERT_FALSE(got.ok());
      ASSERT_NE(got.error().call_error(), nullptr);
      EXPECT_EQ(*got.error().call_error(), CallError::decode(c.decode_error));
    } else if (c.mismatch) {
      ASSERT_FALSE(got.ok());
      ASSERT_NE(got.error().mismatch(), nullptr);
      EXPECT_EQ(got.error().mismatch()->engine_protocol, *c.mismatch);
    } else {
      ASSERT_TRUE(got.ok()) << got.error().user_message();
      EXPECT_EQ(got->protocol, 2);
    }
  }
}

TEST(HandshakeText, NamesBothProtocols) {
  EXPECT_EQ(HandshakeError(ProtocolMismatch{3}).user_message(),
            "This app needs engine protocol 2, but the engine speaks 3. Rebuild the engine and the app from the same "
            "checkout.");
  EXPECT_EQ(HandshakeError(CallError::stopped()).user_message(), "The engine stopped. Starting it again…");
}

TEST_F(ClientTest, QuitChecks) {
  struct Case {
    const char* result;
    std::optional<bool> running;
    const char* error;
  };
  // Unlike the protocol in hello, `running` has no default: an empty object is a Decode error, and
  // so is a bare true.
  const Case cases[] = {
      {R"({"running":true})", true, nullptr},
      {R"({"running":false})", false, nullptr},
      {R"({})", std::nullopt, "missing field `running`"},
      {R"(true)", std::nullopt, "invalid type: boolean `true`, expected struct QuitCheck"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    auto reply = await_quit_check(client_->call("prepareQuit", nullptr));
    client_->on_line("{\"id\":" + std::to_string(*reply.id()) + ",\"result\":" + c.result + "}");
    auto got = finish(std::move(reply));
    // Asks whether an answer is expected, not what it is: the case with running false comes
    // through here too.
    if (c.running) {
      ASSERT_TRUE(got.ok()) << got.error().user_message();
      EXPECT_EQ(got.value(), *c.running);
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error(), CallError::decode(c.error));
    }
  }
}

}  // namespace
}  // namespace velmora
