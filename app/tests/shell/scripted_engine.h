/*
 * Connects an AppModel to a sink that records its outgoing JSON lines and to helpers that feed
 * lines back through deliver_line. A test lets the model send a request and then answers it by
 * method name; the id comes from the recorded requests, so an answer has to follow its request.
 * The helpers that deliver a line then call settle(), so queued work gets its turn before they
 * return. Time is in the test's hands through the manual timers.
 */
#pragma once

// An engine the test answers by hand: the model's request lines are
// recorded, and the test hands back response and event lines.

#include <QCoreApplication>

#include <memory>
#include <string>
#include <vector>

#include "client/line_sink.h"
#include "manual_timers.h"
#include "model/app_model.h"
#include "protocol/records.h"
#include "protocol/records_json.h"

namespace velmora::testing {

class RecordingSink final : public LineSink {
 public:
  std::optional<std::string> send_line(std::string_view line) override {
    requests.push_back(Json::parse(line));
    return std::nullopt;
  }
  std::vector<Json> requests;
};

// Runs queued calls until none are left.
inline void settle() {
  // Handling one event may queue another, hence several rounds. Their number is fixed and doesn't
  // depend on what is still queued.
  for (int i = 0; i < 20; ++i) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
}

struct Scripted {
  std::shared_ptr<ManualTimers> timers = std::make_shared<ManualTimers>();
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  std::unique_ptr<AppModel> model;
  size_t seen = 0;  // requests already looked at by take()

  // `auto_grouping`: whether new transcripts are grouped on their own.
  explicit Scripted(std::function<bool()> auto_grouping = {}) {
    AppModel::Options o;
    o.source = EngineSource::program();
    o.timers = timers;
    // The fixture keeps its own shared pointers to the timers and the sink, so a test can advance
    // time and read requests while the model uses the same objects.
    o.scripted_sink = sink;
    o.auto_grouping = std::move(auto_grouping);
    model = std::make_unique<AppModel>(std::move(o));
  }

  // The methods of the requests sent since the last call.
  std::vector<std::string> take_methods() {
    std::vector<std::string> out;
    // With three requests taken, `seen` is 3, and a fourth request is then the one entry returned.
    for (; seen < sink->requests.size(); ++seen) out.push_back(sink->requests[seen]["method"]);
    return out;
  }
  std::vector<std::string> methods() const {
    std::vector<std::string> out;
    for (const auto& r : sink->requests) out.push_back(r["method"]);
    return out;
  }
  // The id of the newest request of that method.
  int64_t id_of(const std::string& method) const {
    // Searched from the back because a method may be sent more than once. Without a match the id
    // is -1, and reply() or fail() would send that.
    for (auto it = sink->requests.rbegin(); it != sink->requests.rend(); ++it)
      if ((*it)["method"] == method) return (*it)["id"];
    return -1;
  }
  // The pointer leads into `requests`, so it is good until the next request is recorded: the
  // vector may then move its elements.
  const Json* last(const std::string& method) const {
    for (auto it = sink->requests.rbegin(); it != sink->requests.rend(); ++it)
      if ((*it)["method"] == method) return &*it;
    return nullptr;
  }
  void reply(const std::string& method, const Json& result) {
    model->deliver_line(Json{{"id", id_of(method)}, {"result", result}}.dump());
    settle();
  }
  void fail(const std::string& method, const std::string& code, const std::string& message) {
    model->deliver_line(Json{{"id", id_of(method)}, {"error", Json{{"code", code}, {"message", message}}}}.dump());
    settle();
  }
  void event(const std::string& name, const Json& data) {
    model->deliver_line(Json{{"event", name}, {"data", data}}.dump());
    settle();
  }

  static Json settings() {
    Settings s;
    s.model = "turbo";
    s.language = "auto";
    s.tldrModel = "claude:sonnet";
    s.folder = "/tmp/t";
    s.windowWidth = 1100;
    s.windowHeight = 720;
    return write_json(s);
  }
  static Json tools(bool claude_found = true) {
    Json a = Json::array();
    for (auto [name, found] : {std::pair{"yt-dlp", true}, {"ffmpeg", true}, {"claude", claude_found}}) {
      ToolStatus t;
      t.name = name;
      t.found = found;
      a.push_back(write_json(t));
    }
    return a;
  }
  static Json job(int64_t id, const std::string& state, const std::string& kind = "media",
                  const std::string& stage = "") {
    Job j;
    j.id = id;
    j.input = "https://example.com/v" + std::to_string(id);
    j.title = "Talk " + std::to_string(id);
    Json v = write_json(j);
    // Set on the JSON, not on the Job, so a test can pass the protocol's words as plain strings.
    v["state"] = state;
    v["kind"] = kind;
    v["stage"] = stage;
    return v;
  }

  // Start, hello and the whole follow-up.
  void handshake(const Json& jobs = Json::array()) {
    model->start_engine();
    reply("hello", Json{{"protocol", 2}, {"version", "t1"}});
    reply("jobs", jobs);
    reply("tools", tools());
    reply("models", Json::array());
    reply("reloadSettings", settings());
    // Marks the startup requests as seen, so a test's first take_methods() leaves them out;
    // methods() and last() still find them.
    take_methods();
  }
};

}  // namespace velmora::testing
