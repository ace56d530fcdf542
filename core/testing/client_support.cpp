#include "client_support.h"

#include <thread>

namespace velmora_test {

std::string fake_engine_program() { return VELMORA_FAKE_ENGINE_PROGRAM; }

std::string engine_program() { return VELMORA_ENGINE_PROGRAM; }

LogCapture::LogCapture(velmora::LogLevel level) : previous_level_(velmora::log_level()) {
  previous_ = velmora::set_log_sink([this](velmora::LogLevel lv, std::string_view target, std::string_view message) {
    std::lock_guard lk(mu_);
    entries_.push_back(Entry{lv, std::string(target), std::string(message)});
  });
  velmora::set_log_level(level);
}

LogCapture::~LogCapture() {
  velmora::set_log_sink(std::move(previous_));
  velmora::set_log_level(previous_level_);
}

std::vector<LogCapture::Entry> LogCapture::entries() const {
  std::lock_guard lk(mu_);
  return entries_;
}

std::vector<std::string> LogCapture::messages(const std::string& target) const {
  std::lock_guard lk(mu_);
  std::vector<std::string> out;
  for (const auto& e : entries_) {
    if (e.target == target) out.push_back(e.message);
  }
  return out;
}

void LogCapture::clear() {
  std::lock_guard lk(mu_);
  entries_.clear();
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace velmora_test
