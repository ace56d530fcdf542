#pragma once

// Counts unexpected engine stops: five within a minute are restarted, the
// sixth in the same minute is refused.

#include <chrono>
#include <deque>

namespace velmora {

class RestartLimiter {
 public:
  using Instant = std::chrono::steady_clock::time_point;
  static constexpr int kLimit = 5;
  static constexpr std::chrono::seconds kWindow{60};

  // Records `now` and returns true, or returns false (recording nothing)
  // when five stops lie within the last minute.
  bool allow(Instant now);
  void clear() { times_.clear(); }
  size_t size() const { return times_.size(); }

 private:
  std::deque<Instant> times_;
};

}  // namespace velmora
