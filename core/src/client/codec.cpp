/*
 * Writes each request as one JSON line and sorts each incoming line by its keys: an `id` makes it
 * a response, otherwise a string `event` makes it an event. parse_engine_line parses the whole
 * text first and passes a reader's refusal up as its own error, so a caller gets a complete value
 * or a text, not a half-filled record. leading_response_id stays apart from that path and scans
 * the characters itself, since a cut-off line would not parse.
 */
#include "client/codec.h"

#include <utility>
#include "protocol/records_json.h"

namespace velmora {

std::string diagnostic_text(const ReplyPayload& payload) {
  if (const auto* result = std::get_if<Json>(&payload)) return "Ok(" + dump_json(*result) + ")";
  // Needs the overload for EngineError: without it the error would convert back to a ReplyPayload
  // and this call would recurse without end.
  return "Err(" + diagnostic_text(std::get<EngineError>(payload)) + ")";
}

// For an OtherEvent the view points into the event's own string, so it must not outlive the event.
std::string_view event_name(const EngineEvent& event) {
  struct Name {
    std::string_view operator()(const JobUpdate&) const { return "job:update"; }
    std::string_view operator()(const JobRemoved&) const { return "job:removed"; }
    std::string_view operator()(const LibraryChanged&) const { return "library:changed"; }
    std::string_view operator()(const ToolsChanged&) const { return "tools:changed"; }
    std::string_view operator()(const OtherEvent& e) const { return e.name; }
  };
  return std::visit(Name{}, event);
}

std::string write_request(uint64_t id, std::string_view method, const Json& params) {
  Json line = Json::object();
  line["id"] = id;
  line["method"] = std::string(method);
  line["params"] = params;
  std::string out = dump_json(line);
  out += '\n';
  return out;
}

namespace {

Result<EngineLine> event_line(EngineEvent event) {
  Result<EngineLine> out(EngineLine(std::in_place_index<1>));
  std::get<1>(*out) = std::move(event);
  return out;
}

}  // namespace

Result<EngineLine> parse_engine_line(std::string_view line) {
  Result<Json> parsed = parse_json(line);
  if (!parsed.ok()) return fail(parsed.error());
  Json& value = *parsed;
  if (!value.is_object()) return fail("engine line is not a JSON object");

  // The id is looked for first, so a line with both keys is a response and its event is ignored.
  if (auto id_it = value.find("id"); id_it != value.end()) {
    Response response;
    Result<int64_t> id = read_i64(*id_it);
    if (!id.ok()) return fail("response id is not an integer");
    response.id = *id;
    // A null error counts as none: {"id":4,"error":null,"result":true} succeeds with true. When
    // there is a real error, a result beside it is ignored.
    if (auto err = value.find("error"); err != value.end() && !err->is_null()) {
      Result<EngineError> error = read_engine_error(*err);
      if (!error.ok()) return fail(error.error());
      response.payload = std::move(*error);
    } else if (auto result = value.find("result"); result != value.end()) {
      response.payload = std::move(*result);
    } else {
      response.payload = Json();
    }
    return EngineLine(std::in_place_index<0>, std::move(response));
  }

  auto event_it = value.find("event");
  if (event_it == value.end() || !event_it->is_string()) return fail("engine line is neither a response nor an event");
  std::string name = event_it->get<std::string>();
  Json data;
  if (auto d = value.find("data"); d != value.end()) data = std::move(*d);

  if (name == "job:update") {
    Result<Job> job = read_job(data);
    if (!job.ok()) return fail(job.error());
    return event_line(JobUpdate{std::move(*job)});
  }
  if (name == "job:removed") {
    Result<int64_t> id = read_i64(data);
    if (!id.ok()) return fail(id.error());
    return event_line(JobRemoved{*id});
  }
  if (name == "library:changed") return event_line(LibraryChanged{});
  if (name == "tools:changed") {
    Result<std::vector<ToolStatus>> tools = read_list<ToolStatus>(data, true);
    if (!tools.ok()) return fail(tools.error());
    return event_line(ToolsChanged{std::move(*tools)});
  }
  // An unknown name is still a valid line, so a new kind of engine event is not refused.
  return event_line(OtherEvent{std::move(name)});
}

// For {"id":42,"result":"ab this gives 42. For {"id":42 it gives none, because the cut may have
// taken further digits.
std::optional<int64_t> leading_response_id(std::string_view line) {
  size_t pos = 0;
  auto skip_blanks = [&] {
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t' || line[pos] == '\n' || line[pos] == '\r')) {
      ++pos;
    }
  };
  auto take = [&](std::string_view token) {
    skip_blanks();
    if (line.substr(pos, token.size()) != token) return false;
    pos += token.size();
    return true;
  };
  if (!take("{") || !take("\"id\"") || !take(":")) return std::nullopt;
  skip_blanks();
  const bool negative = pos < line.size() && line[pos] == '-';
  if (negative) ++pos;
  const size_t digits = pos;
  uint64_t value = 0;
  while (pos < line.size() && line[pos] >= '0' && line[pos] <= '9') {
    value = value * 10 + static_cast<uint64_t>(line[pos] - '0');
    if (value > uint64_t{1} << 63) return std::nullopt;
    ++pos;
  }
  if (pos == digits) return std::nullopt;
  // 12.5 or 1e3 is not the integer the engine writes.
  if (pos == line.size() || line[pos] == '.' || line[pos] == 'e' || line[pos] == 'E') return std::nullopt;
  if (!negative && value > uint64_t{INT64_MAX}) return std::nullopt;
  // Negating in unsigned arithmetic also covers 2^63: the lowest int64_t has no positive
  // counterpart that could be negated as a signed value.
  return negative ? static_cast<int64_t>(0 - value) : static_cast<int64_t>(value);
}

}  // namespace velmora
