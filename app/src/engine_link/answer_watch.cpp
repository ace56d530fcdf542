#include "engine_link/answer_watch.h"

#include <charconv>

#include "protocol/json.h"

namespace velmora {

using namespace std::chrono_literals;

std::optional<std::chrono::seconds> AnswerWatch::limit_for(std::string_view method) {
  if (method == "hello" || method == "prepareQuit" || method == "categorize") return std::nullopt;
  // These may run a downloader over a playlist, or start a model server.
  if (method == "addInputs" || method == "addFromText" || method == "localProviders") return 120s;
  // Everything else reads or changes the engine's own state.
  return 30s;
}

void AnswerWatch::sent(std::int64_t id, std::string method, Instant at) {
  auto limit = limit_for(method);
  if (!limit) return;
  waiting_[id] = Entry{std::move(method), at, at + *limit};
}

void AnswerWatch::answered(std::int64_t id) { waiting_.erase(id); }

std::optional<AnswerWatch::Late> AnswerWatch::late(Instant now) const {
  // Ids grow with time, so the first late one in id order was written first.
  for (const auto& [id, e] : waiting_) {
    if (now < e.due) continue;
    return Late{id, e.method, std::chrono::duration_cast<std::chrono::seconds>(now - e.sent)};
  }
  return std::nullopt;
}

std::optional<AnswerWatch::Instant> AnswerWatch::next_due(Instant now) const {
  std::optional<Instant> next;
  for (const auto& [id, e] : waiting_)
    if (e.due > now && (!next || e.due < *next)) next = e.due;
  return next;
}

namespace {

std::optional<std::int64_t> read_id(const Json& v) {
  if (!v.is_object()) return std::nullopt;
  auto it = v.find("id");
  if (it == v.end() || !it->is_number_integer()) return std::nullopt;
  return it->get<std::int64_t>();
}

}  // namespace

std::optional<std::int64_t> response_id(std::string_view line) {
  // The engine writes the id first: read it from the head, without parsing
  // what may be a whole transcript.
  constexpr std::string_view head = "{\"id\":";
  if (line.substr(0, head.size()) == head) {
    std::int64_t id = 0;
    const char* begin = line.data() + head.size();
    const char* end = line.data() + line.size();
    auto [ptr, ec] = std::from_chars(begin, end, id);
    if (ec == std::errc() && ptr != begin && ptr < end && (*ptr == ',' || *ptr == '}')) return id;
  }
  if (line.substr(0, 9) == "{\"event\":") return std::nullopt;
  // Another writer's key order: the whole line is read.
  Json v = Json::parse(line, nullptr, false);
  if (v.is_discarded() || v.contains("event")) return std::nullopt;
  return read_id(v);
}

std::optional<RequestHead> request_head(std::string_view line) {
  Json v = Json::parse(line, nullptr, false);
  auto id = read_id(v);
  if (!id) return std::nullopt;
  auto m = v.find("method");
  if (m == v.end() || !m->is_string()) return std::nullopt;
  return RequestHead{*id, m->get<std::string>()};
}

}  // namespace velmora
