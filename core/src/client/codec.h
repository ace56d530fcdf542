// The engine's lines as the app reads and writes them: one request line per
// call, and every output line of the engine classified as a response to a
// request or one of the events, or refused with a text. Holds no state and
// does no input or output.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "client/events.h"
#include "protocol/records.h"
#include "protocol/records_json.h"
#include "protocol/result.h"

namespace velmora {

// "Ok({...})" or "Err(EngineError { code: Invalid, message: \"...\" })".
std::string diagnostic_text(const ReplyPayload& payload);

struct Response {
  int64_t id = 0;
  ReplyPayload payload;
};

using EngineLine = std::variant<Response, EngineEvent>;

// {"id":N,"method":"...","params":...} without white space, and a line
// feed. Invalid UTF-8 in a text is replaced, so this never fails.
std::string write_request(uint64_t id, std::string_view method, const Json& params);

// One line of engine output (its line feed may be left on). The error is
// the refusal text: the JSON parser's message with its line and column,
// "engine line is not a JSON object", "response id is not an integer",
// "engine line is neither a response nor an event", or a record reader's
// message for an error or event data that doesn't read.
Result<EngineLine> parse_engine_line(std::string_view line);

// The id of a response read from the start of a line alone ({"id":N, with
// JSON white space allowed around the tokens), for a line too long to be
// parsed whole. None when the line doesn't start that way.
std::optional<int64_t> leading_response_id(std::string_view line);

}  // namespace velmora
