/*
 * Pins down the text that passes between client and engine, using string literals alone, so no
 * process or client takes part. Requests are checked as the exact line write_request returns;
 * engine output goes through parse_engine_line, which yields a variant with a Response at index 0
 * and an EngineEvent at index 1. The helpers response_of and event_of check that index and unwrap
 * the value, which lets the tests look straight at payloads. Refusal texts are compared word for
 * word, so rewording one in the codec means changing it here too.
 */
#include "client/codec.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include "protocol/records_json.h"

namespace velmora {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST(WriteRequest, IsOneCompactLineWithTheKeysInOrder) {
  const std::string line = write_request(1, "hello", Json::object());
  EXPECT_EQ(line, "{\"id\":1,\"method\":\"hello\",\"params\":{}}\n");
  EXPECT_EQ(line.size(), 38u);  // 37 characters and the line feed
}

// The key z is set before a and must also be written first, so params keep insertion order; a
// sorting object type would swap them. The line feed inside the text has to leave as a backslash
// and an n, because a raw one would end the request early.
TEST(WriteRequest, KeepsParamsAsGivenAndEscapesWhatMustBe) {
  Json params = Json::object();
  params["z"] = "line\nfeed \"q\" \\ \x01";
  params["a"] = Json::array({1, -2, 2.5, nullptr, true});
  EXPECT_EQ(write_request(42, "echo", params),
            "{\"id\":42,\"method\":\"echo\",\"params\":{\"z\":\"line\\nfeed \\\"q\\\" \\\\ \\u0001\","
            "\"a\":[1,-2,2.5,null,true]}}\n");
  // Null params are written out as null, neither dropped nor turned into an empty object.
  EXPECT_EQ(write_request(7, "jobs", nullptr), "{\"id\":7,\"method\":\"jobs\",\"params\":null}\n");
}

TEST(WriteRequest, NeverFailsOnTextThatIsNotUtf8) {
  Json params = Json::object();
  // The literal is split because a \x escape takes in every hex digit that follows: "\xffb" would
  // be read as one escape that is too large for a char. The byte 0xff occurs nowhere in valid
  // UTF-8.
  params["text"] = std::string("a\xff") + "b";
  const std::string line = write_request(3, "addFromText", params);
  EXPECT_EQ(line.back(), '\n');
  // find gives the first line feed, so finding it at the last index shows that the line holds just
  // one.
  EXPECT_EQ(line.find('\n'), line.size() - 1);
  EXPECT_TRUE(parse_json(line).ok());
}

// ---- responses ----------------------------------------------------------------

Response response_of(std::string_view line) {
  // The ASSERT macros need a function returning void, so this helper records failures with EXPECT
  // and returns a default Response. The early returns keep a failed parse from being dereferenced
  // and std::get from throwing on the wrong alternative.
  auto parsed = parse_engine_line(line);
  EXPECT_TRUE(parsed.ok()) << parsed.error();
  if (!parsed.ok()) return {};
  EXPECT_EQ(parsed->index(), 0u);
  if (parsed->index() != 0) return {};
  return std::get<Response>(*parsed);
}

// "bogus" is accepted as a state here because the codec does not interpret results; turning them
// into records is left to whoever awaits the reply.
TEST(ParseEngineLine, ResponseResultIsHandedOnUnread) {
  Response r = response_of(R"({"id":3,"result":[{"id":1,"state":"bogus"},{"id":2}]})");
  EXPECT_EQ(r.id, 3);
  ASSERT_TRUE(std::holds_alternative<Json>(r.payload));
  EXPECT_EQ(dump_json(std::get<Json>(r.payload)), R"([{"id":1,"state":"bogus"},{"id":2}])");
}

TEST(ParseEngineLine, ResponseOutcomes) {
  struct Case {
    const char* line;
    int64_t id;
    const char* result;  // the result's text, or null for an error outcome
  };
  // A lone id means a null result, and a null error counts as no error. Both ends of the int64_t
  // range are accepted. In the last row the key b occurs twice: the later value 3 wins but stays
  // in the first position, giving {"b":3,"a":2}.
  const Case cases[] = {
      {R"({"id":3})", 3, "null"},
      {R"({"id":3,"error":null,"result":true})", 3, "true"},
      {R"({"id":-1,"result":1})", -1, "1"},
      {R"({"id":9223372036854775807,"result":0})", INT64_MAX, "0"},
      {R"({"id":-9223372036854775808})", INT64_MIN, "null"},
      {R"({"id":4,"event":"job:removed","data":1,"result":"r"})", 4, "\"r\""},  // id wins over event
      {" \t{\"id\":5,\"result\":{\"b\":1,\"a\":2,\"b\":3}}\r\n", 5, R"({"b":3,"a":2})"},
  };
  for (const auto& c : cases) {
    // Adds the input line to the messages of failures raised inside response_of as well, which
    // does not print it itself.
    SCOPED_TRACE(c.line);
    Response r = response_of(c.line);
    EXPECT_EQ(r.id, c.id);
    ASSERT_TRUE(std::holds_alternative<Json>(r.payload));
    EXPECT_EQ(dump_json(std::get<Json>(r.payload)), c.result);
  }
}

TEST(ParseEngineLine, AnErrorWinsOverAResult) {
  Response r = response_of(R"({"id":3,"error":{"code":"stale","message":"a newer search was started"},"result":1})");
  ASSERT_TRUE(std::holds_alternative<EngineError>(r.payload));
  EXPECT_EQ(std::get<EngineError>(r.payload), (EngineError{ErrorCode::Stale, "a newer search was started"}));
  // An error code the client does not know still makes a valid error response; it is mapped to
  // Internal instead of failing the line.
  Response unknown = response_of(R"({"id":3,"error":{"code":"teapot","message":"m"}})");
  EXPECT_EQ(std::get<EngineError>(unknown.payload).code, ErrorCode::Internal);
}

// A number's kind follows from its spelling: 5.0 and 1e2 are floats although their values are
// whole. The last element is the largest 64-bit unsigned value and must not slide into a float.
// The check on -5 has two parts because is_number_integer is true for unsigned values too.
TEST(ParseEngineLine, NumbersKeepTheirKinds) {
  Response r = response_of(R"({"id":1,"result":[5,-5,5.0,1e2,18446744073709551615]})");
  const Json& v = std::get<Json>(r.payload);
  EXPECT_TRUE(v[0].is_number_unsigned());
  EXPECT_TRUE(v[1].is_number_integer() && !v[1].is_number_unsigned());
  EXPECT_TRUE(v[2].is_number_float());
  EXPECT_TRUE(v[3].is_number_float());
  EXPECT_TRUE(v[4].is_number_unsigned());
}

// ---- events ----------------------------------------------------------------------

EngineEvent event_of(std::string_view line) {
  auto parsed = parse_engine_line(line);
  EXPECT_TRUE(parsed.ok()) << parsed.error();
  if (!parsed.ok() || parsed->index() != 1) {
    ADD_FAILURE() << "not an event: " << line;
    return OtherEvent{};
  }
  return std::get<EngineEvent>(*parsed);
}

TEST(ParseEngineLine, Events) {
  EXPECT_TRUE(std::holds_alternative<LibraryChanged>(event_of(R"({"event":"library:changed"})")));
  EXPECT_TRUE(std::holds_alternative<LibraryChanged>(event_of(R"({"event":"library:changed","data":[1]})")));

  // Null or absent data means an empty tool list, whereas an object in its place is refused, as
  // the refusal table shows.
  for (const char* line : {R"({"event":"tools:changed","data":null})", R"({"event":"tools:changed"})"}) {
    auto e = event_of(line);
    ASSERT_TRUE(std::holds_alternative<ToolsChanged>(e)) << line;
    EXPECT_TRUE(std::get<ToolsChanged>(e).tools.empty());
  }
  auto tools = event_of(
      R"({"event":"tools:changed","data":[{"name":"ffmpeg","found":true,"path":"/usr/bin/ffmpeg","hint":"h"}]})");
  EXPECT_THAT(std::get<ToolsChanged>(tools).tools, ElementsAre(ToolStatus{"ffmpeg", true, "/usr/bin/ffmpeg", "h"}));

  auto removed = event_of(R"({"event":"job:removed","data":7})");
  EXPECT_EQ(std::get<JobRemoved>(removed).id, 7);

  // Here data stands before event, so the parser may not rely on key order.
  auto update = event_of(R"({"data":{"id":12,"state":"running","title":"Talk"},"event":"job:update"})");
  ASSERT_TRUE(std::holds_alternative<JobUpdate>(update));
  EXPECT_EQ(std::get<JobUpdate>(update).job.id, 12);
  EXPECT_EQ(std::get<JobUpdate>(update).job.state, JobState::Running);
  EXPECT_EQ(std::get<JobUpdate>(update).job.title, "Talk");

  // An unknown event name is no error: it is kept as OtherEvent, and its data is not examined.
  auto other = event_of(R"({"event":"files:dropped","data":{"not":"read"}})");
  EXPECT_EQ(std::get<OtherEvent>(other).name, "files:dropped");
  EXPECT_EQ(event_name(other), "files:dropped");
  EXPECT_EQ(event_name(update), "job:update");
}

// ---- refusals ----------------------------------------------------------------------

TEST(ParseEngineLine, Refusals) {
  struct Case {
    std::string line;
    std::string text;
  };
  // Once an id key is present the line is judged as a response, so a null id is refused for its
  // type and not as a line of neither kind. 2.0 and 1e3 are floats, and 9223372036854775808 is one
  // above INT64_MAX. Absent event data is treated as null, hence "invalid type: null" for a bare
  // job:update.
  const Case cases[] = {
      {"[1,2]", "engine line is not a JSON object"},
      {"\"text\"", "engine line is not a JSON object"},
      {R"({"id":2.0})", "response id is not an integer"},
      {R"({"id":"3"})", "response id is not an integer"},
      {R"({"id":null})", "response id is not an integer"},
      {R"({"id":1e3})", "response id is not an integer"},
      {R"({"id":9223372036854775808})", "response id is not an integer"},
      {R"({"event":5})", "engine line is neither a response nor an event"},
      {R"({"result":1})", "engine line is neither a response nor an event"},
      {R"({"event":"job:update"})", "invalid type: null, expected struct Job"},
      {R"({"event":"job:removed","data":"7"})", "invalid type: string \"7\", expected i64"},
      {R"({"event":"job:removed"})", "invalid type: null, expected i64"},
      {R"({"event":"tools:changed","data":{}})", "invalid type: map, expected a sequence"},
      {R"({"id":1,"error":"boom"})", "invalid type: string \"boom\", expected struct EngineError"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_engine_line(c.line);
    ASSERT_FALSE(parsed.ok()) << c.line;
    EXPECT_EQ(parsed.error(), c.text) << c.line;
  }
}

TEST(ParseEngineLine, SyntaxErrorsCarryTheirPosition) {
  // The 200 nested arrays are well-formed JSON, so their refusal shows that the parser limits
  // nesting depth. The raw 0xff byte is refused as well, so a line with bad bytes must be repaired
  // before it gets here.
  for (const std::string& line :
       {std::string(""), std::string("{\"id\":1} x"), std::string("{\"id\":"),
        std::string(200, '[') + std::string(200, ']'), std::string("{\"event\":\"x\",\"data\":\"\xff\"}")}) {
    auto parsed = parse_engine_line(line);
    ASSERT_FALSE(parsed.ok()) << line;
    EXPECT_THAT(parsed.error(), ::testing::MatchesRegex(".+ at line [0-9]+ column [0-9]+")) << line;
  }
  EXPECT_THAT(parse_engine_line("").error(), HasSubstr("at line 1 column 0"));
}

TEST(LeadingResponseId, ReadsOnlyAnIntegerIdThatLeadsTheLine) {
  // The input may be a line cut short, so only its start counts. The digits need a character after
  // them that ends the number: {"id":12 yields nothing, since the full line might say 123. An id
  // behind another key is not searched for, even where parse_engine_line would accept it.
  const struct {
    std::string line;
    std::optional<int64_t> want;
  } cases[] = {
      {R"({"id":12,"result":")" + std::string(300, 'x'), 12},
      {" { \"id\" :\t7 ,\"error\":", 7},
      {R"({"id":0,"error":{})", 0},
      {R"({"id":-3})", -3},
      {R"({"id":9223372036854775807,)", INT64_MAX},
      {R"({"id":9223372036854775808,)", std::nullopt},
      {R"({"id":99999999999999999999999,)", std::nullopt},
      {R"({"id":12)", std::nullopt},  // the number may go on past the cut
      {R"({"id":1.5,)", std::nullopt},
      {R"({"id":1e3,)", std::nullopt},
      {R"({"id":"4",)", std::nullopt},
      {R"({"id":,)", std::nullopt},
      {R"({"event":"job:update","data":{"id":4,)", std::nullopt},
      {R"({"result":1,"id":4})", std::nullopt},
      {R"([{"id":4}])", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(leading_response_id(c.line), c.want) << c.line;
}

// The error form shows the enumerator's name and quotes the message, while a result appears as
// compact JSON inside Ok().
TEST(Diagnostic, RendersBothOutcomes) {
  EXPECT_EQ(diagnostic_text(ReplyPayload(Json::parse(R"({"a":[1]})"))), R"(Ok({"a":[1]}))");
  EXPECT_EQ(diagnostic_text(ReplyPayload(EngineError{ErrorCode::Invalid, "invalid request"})),
            R"(Err(EngineError { code: Invalid, message: "invalid request" }))");
}

}  // namespace
}  // namespace velmora
