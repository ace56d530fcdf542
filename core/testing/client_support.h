// Test helpers around the engine client: the fake engine program, a capture
// of the core's log, and the connections over which the client's behaviour
// tests run (the real engine, the fake engine, and later in-process engines).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "client/log.h"

namespace velmora_test {

// Path of the built fake engine (core/src/client/tests/fake_engine.cpp).
std::string fake_engine_program();
// Path of the built velmora-engine.
std::string engine_program();

// Collects the core's log messages while it lives (and restores the
// previous sink and level afterwards). Thread-safe.
class LogCapture {
 public:
  struct Entry {
    velmora::LogLevel level;
    std::string target;
    std::string message;
  };
  explicit LogCapture(velmora::LogLevel level = velmora::LogLevel::Trace);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<Entry> entries() const;
  // The messages of one target, in order.
  std::vector<std::string> messages(const std::string& target) const;
  void clear();

 private:
  mutable std::mutex mu_;
  std::vector<Entry> entries_;
  velmora::LogSink previous_;
  velmora::LogLevel previous_level_;
};

// Polls `done` every few milliseconds until it holds or `timeout` passes.
bool wait_until(const std::function<bool()>& done,
                std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace velmora_test
