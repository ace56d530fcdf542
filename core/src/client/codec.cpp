#include "client/codec.h"

#include <utility>

namespace velmora {

std::string diagnostic_text(const ReplyPayload& payload) {
  if (const auto* result = std::get_if<Json>(&payload)) return "Ok(" + dump_json(*result) + ")";
  return "Err(" + diagnostic_text(std::get<EngineError>(payload)) + ")";
}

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

  if (auto id_it = value.find("id"); id_it != value.end()) {
    Response response;
    Result<int64_t> id = read_i64(*id_it);
    if (!id.ok()) return fail("response id is not an integer");
    response.id = *id;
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
  return event_line(OtherEvent{std::move(name)});
}

}  // namespace velmora
