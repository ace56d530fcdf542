// A demo engine whose answer lines are collected, on a fixed clock.
#pragma once

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "demo/engine.h"
#include "demo/seed.h"
#include "protocol/records_json.h"

namespace velmora::demo::testing {

// Wed 2026-12-30 14:00:00 UTC: after 09:14 in every zone the tests use.
inline Instant fixed_now() { return std::chrono::system_clock::from_time_t(1798639200); }

// Sets TZ for the life of the object.
class ScopedTz {
 public:
  explicit ScopedTz(const char* tz) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ScopedTz() {
    if (old_)
      setenv("TZ", old_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

struct Harness {
  explicit Harness(DemoMode mode = DemoMode::Normal, Instant now = fixed_now())
      : clock(std::make_shared<Instant>(now)),
        engine(
            demo_seed(mode, now), [this](std::string_view line) { lines.emplace_back(line); },
            [c = clock] { return *c; }) {}

  // Sends one request and returns every line it produced.
  std::vector<std::string> send(const std::string& line) {
    lines.clear();
    auto r = engine.send_line(line + "\n");
    EXPECT_FALSE(r.has_value());
    return lines;
  }

  // Sends a request with the next id; returns the parsed response, and
  // the events it caused in `events`.
  Json call(const std::string& method, Json params = Json::object()) {
    Json req = Json::object();
    req["id"] = ++next_id;
    req["method"] = method;
    req["params"] = std::move(params);
    auto out = send(dump_json(req));
    events.clear();
    Json response;
    for (const auto& l : out) {
      auto v = Json::parse(l);
      if (v.contains("event"))
        events.push_back(v);
      else
        response = v;
    }
    EXPECT_EQ(response.value("id", int64_t{-1}), next_id) << method;
    return response;
  }

  Json result(const std::string& method, Json params = Json::object()) {
    Json r = call(method, std::move(params));
    EXPECT_FALSE(r.contains("error")) << method << ": " << r.dump();
    return r.contains("result") ? r["result"] : Json();
  }

  std::vector<std::string> tick(int n = 1) {
    lines.clear();
    for (int i = 0; i < n; ++i) engine.tick();
    return lines;
  }

  std::shared_ptr<Instant> clock;
  std::vector<std::string> lines;
  std::vector<Json> events;
  int64_t next_id = 0;
  DemoEngine engine;
};

}  // namespace velmora::demo::testing
