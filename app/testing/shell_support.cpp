/*
 * Gives tests a log recorder, two ways to run the event loop, the engine paths and a scoped
 * environment variable. LogCapture and ScopedEnv work by lifetime: the constructor makes the
 * change and the destructor ends it.
 */
#include "shell_support.h"

#include <QEventLoop>

#include <algorithm>
#include <cstdlib>

namespace velmora::testing {

LogCapture::LogCapture() {
  log::set_capture([this](log::Level, std::string_view target, std::string_view message) {
    // Guards lines_ against readers, since a line may be logged on another thread.
    std::lock_guard lock(mutex_);
    lines_.emplace_back(std::string(target), std::string(message));
  });
}

LogCapture::~LogCapture() { log::set_capture(nullptr); }

std::vector<std::string> LogCapture::lines() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& [t, m] : lines_) out.push_back(t + ": " + m);
  return out;
}

bool LogCapture::contains(const std::string& line) const {
  std::lock_guard lock(mutex_);
  // Compares the whole message without its target, unlike the joined form that lines() returns.
  return std::any_of(lines_.begin(), lines_.end(), [&](const auto& l) { return l.second == line; });
}

std::vector<std::string> LogCapture::of(std::string_view target) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& [t, m] : lines_)
    if (t == target) out.push_back(m);
  return out;
}

// The condition is tested before the clock, so one that already holds succeeds even with a zero
// limit.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > limit.count()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // processEvents returns at once when nothing is pending; the short sleep keeps the loop from
    // taking a full core.
    QThread::msleep(2);
  }
  return true;
}

void spin(std::chrono::milliseconds time) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < time.count()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(2);
  }
}

std::string fake_engine_path() {
  // The build root is two folders above bin/velmora.
  std::string app = VELMORA_APP_PROGRAM;
  // Each step cuts one path part: /b/bin/velmora becomes /b/bin, then /b.
  std::string root = app.substr(0, app.rfind('/'));
  root = root.substr(0, root.rfind('/'));
  return root + "/test-programs/velmora_fake_engine";
}

std::string real_engine_path() { return VELMORA_ENGINE_PROGRAM; }

ScopedEnv::ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
  // old_ stays empty when the variable was unset, so the destructor unsets it again instead of
  // leaving an empty value.
  if (const char* v = std::getenv(name)) old_ = v;
  if (value) {
    ::setenv(name, value->c_str(), 1);
  } else {
    ::unsetenv(name);
  }
}

ScopedEnv::~ScopedEnv() {
  if (old_) {
    ::setenv(name_.c_str(), old_->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

}  // namespace velmora::testing
