#pragma once

// Helpers for the shell's tests: log capture and waiting on the event loop.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/log.h"

namespace velmora::testing {

// Records every log line (as "target: message") while it lives.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  std::vector<std::string> lines() const;
  bool contains(const std::string& line) const;
  // Lines of one target, messages only.
  std::vector<std::string> of(std::string_view target) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> lines_;
};

// Runs the event loop until `done` holds or `limit` has passed.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10));
// Runs the event loop for `time`.
void spin(std::chrono::milliseconds time);

// The fake engine program and the real engine of the build.
std::string fake_engine_path();
std::string real_engine_path();

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value);
  ~ScopedEnv();

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace velmora::testing
