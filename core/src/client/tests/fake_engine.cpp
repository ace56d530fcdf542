// A stand-in for velmora-engine that speaks its line protocol on standard
// input and output, for tests of the client and of the app's engine link.
//
// VELMORA_FAKE_ENGINE_MODE picks the behaviour:
//   (empty) or "normal"  answers every request (see answer() below) and exits
//                        at the end of its input with VELMORA_FAKE_ENGINE_EXIT
//                        (default 0)
//   "wrong-protocol"     like normal, but hello names protocol
//                        VELMORA_FAKE_ENGINE_PROTOCOL (default 1)
//   "silent"             reads requests and answers none
//   "crash"              answers hello, then dies of SIGABRT on the next line
//   "ignore-eof"         like normal, but keeps running when its input closes
//                        (SIGTERM still ends it)
//   "ignore-term"        like ignore-eof, and ignores SIGTERM too
//   "no-final-newline"   like normal; at the end of its input writes a last
//                        "library:changed" event without a line feed
//   "leave-child"        like normal, but at the end of its input leaves a
//                        process behind that holds its output open (its id
//                        on standard error: "fake engine: left <pid>")
//   "bad-utf8"           after the hello reply writes a line that is not UTF-8
//   "bad-utf8-hello"     like normal, but the hello reply's version ends in
//                        a byte that is not UTF-8
//   "long-line"          after the hello reply writes a line of
//                        VELMORA_FAKE_ENGINE_LONG bytes (default 1 MiB)
//   "long-reply"         like normal, but the hello reply carries a "pad"
//                        text of VELMORA_FAKE_ENGINE_LONG bytes
// Further variables:
//   VELMORA_FAKE_ENGINE_EVENTS  text written as is after the hello reply, and
//                               by the method "fake:emit" (which otherwise
//                               writes three events of its own)
//   VELMORA_FAKE_ENGINE_LOG     file to which every request line is appended
//   VELMORA_FAKE_ENGINE_RUNNING "1": prepareQuit says a job is running
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

namespace {

using json = nlohmann::ordered_json;

std::string env(const char* name, const char* fallback = "") {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string(fallback);
}

void write_raw(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void write_line(const json& value) { write_raw(value.dump(-1, ' ', false, json::error_handler_t::replace) + "\n"); }

json settings() {
  return json{{"model", "turbo"},    {"language", "auto"},           {"tldr", false},           {"tldrModel", "sonnet"},
              {"fileFormat", ""},    {"folder", "/tmp/Transcripts"}, {"fileTimestamps", false}, {"keepAudio", false},
              {"windowWidth", 1100}, {"windowHeight", 720}};
}

json answer(const std::string& method, const json& params, const std::string& mode) {
  if (method == "hello") {
    const int protocol = mode == "wrong-protocol" ? std::atoi(env("VELMORA_FAKE_ENGINE_PROTOCOL", "1").c_str()) : 2;
    json hello{{"protocol", protocol}, {"version", "fake"}};
    if (mode == "long-reply") {
      hello["pad"] = std::string(std::strtoull(env("VELMORA_FAKE_ENGINE_LONG", "1048576").c_str(), nullptr, 10), 'x');
    }
    return hello;
  }
  if (method == "settings" || method == "reloadSettings" || method == "updateSettings") return settings();
  if (method == "jobs" || method == "tools" || method == "models" || method == "indexEntries" ||
      method == "localProviders")
    return json::array();
  if (method == "prepareQuit") return json{{"running", env("VELMORA_FAKE_ENGINE_RUNNING") == "1"}};
  if (method == "hasRunningJob") return env("VELMORA_FAKE_ENGINE_RUNNING") == "1";
  if (method == "recent") return json{{"total", 0}, {"items", json::array()}};
  if (method == "echo") return params;
  return nullptr;
}

// The methods answered with null; any other name is unknown, as in the engine.
bool known(const std::string& method) {
  for (const char* m : {"hello",        "settings",     "reloadSettings", "updateSettings", "jobs",          "tools",
                        "models",       "indexEntries", "localProviders", "prepareQuit",    "hasRunningJob", "recent",
                        "echo",         "addInputs",    "addFromText",    "generateTLDR",   "categorize",    "retry",
                        "transcript",   "exportText",   "sourceTarget",   "answerContext",  "resumeQueue",   "search",
                        "undo",         "purge",        "cancel",         "delete",         "remove",        "confirm",
                        "clearFinished"}) {
    if (method == m) return true;
  }
  return false;
}

const char* const kDefaultEvents =
    "{\"event\":\"library:changed\",\"data\":null}\n"
    "{\"event\":\"job:removed\",\"data\":7}\n"
    "{\"event\":\"files:dropped\",\"data\":[\"/tmp/a.mp3\"]}\n";

}  // namespace

int main() {
  const std::string mode = env("VELMORA_FAKE_ENGINE_MODE");
  const std::string log_path = env("VELMORA_FAKE_ENGINE_LOG");
  if (mode == "ignore-term") signal(SIGTERM, SIG_IGN);
  std::fprintf(stderr, "fake engine: started%s%s\n", mode.empty() ? "" : " in mode ", mode.c_str());
  std::fflush(stderr);

  bool said_hello = false;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!log_path.empty()) {
      std::ofstream log(log_path, std::ios::app);
      log << line << "\n";
    }
    if (mode == "silent") continue;
    if (mode == "crash" && said_hello) {
      struct rlimit no_core {
        0, 0
      };
      setrlimit(RLIMIT_CORE, &no_core);
      signal(SIGABRT, SIG_DFL);
      std::abort();
    }
    json request = json::parse(line, nullptr, false);
    if (!request.is_object() || !request.contains("id")) {
      write_line(json{{"id", 0}, {"error", {{"code", "invalid"}, {"message", "invalid request"}}}});
      continue;
    }
    const json id = request["id"];
    const std::string method = request.value("method", "");
    const json params = request.contains("params") ? request["params"] : json();
    if (method == "fake:emit") {
      // Events first, then the answer, as an engine that is busy may do.
      const std::string events = env("VELMORA_FAKE_ENGINE_EVENTS");
      write_raw(events.empty() ? kDefaultEvents : events);
      write_line(json{{"id", id}, {"result", nullptr}});
      continue;
    }
    if (!known(method)) {
      write_line(
          json{{"id", id}, {"error", {{"code", "unknown_method"}, {"message", "unknown method \"" + method + "\""}}}});
      continue;
    }
    if (method == "hello" && mode == "bad-utf8-hello") {
      write_raw("{\"id\":" + id.dump() + ",\"result\":{\"protocol\":2,\"version\":\"fake\xff\"}}\n");
    } else {
      write_line(json{{"id", id}, {"result", answer(method, params, mode)}});
    }
    if (method == "hello" && !said_hello) {
      said_hello = true;
      write_raw(env("VELMORA_FAKE_ENGINE_EVENTS"));
      if (mode == "bad-utf8") write_raw("{\"event\":\"odd\",\"data\":\"\xff\xfe\"}\n");
      if (mode == "long-line") {
        const size_t n = std::strtoull(env("VELMORA_FAKE_ENGINE_LONG", "1048576").c_str(), nullptr, 10);
        write_raw("{\"event\":\"long\",\"data\":\"" + std::string(n, 'x') + "\"}\n");
      }
    }
  }
  if (mode == "no-final-newline") write_raw("{\"event\":\"library:changed\",\"data\":null}");
  if (mode == "leave-child") {
    const pid_t child = fork();
    if (child == 0) {
      sleep(30);
      _exit(0);
    }
    std::fprintf(stderr, "fake engine: left %d\n", static_cast<int>(child));
    std::fflush(stderr);
    write_raw("{\"event\":\"library:changed\",\"data\":null}\n");
  }
  if (mode == "ignore-eof" || mode == "ignore-term") {
    while (true) pause();
  }
  return std::atoi(env("VELMORA_FAKE_ENGINE_EXIT", "0").c_str());
}
