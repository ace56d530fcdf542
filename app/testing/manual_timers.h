#pragma once

// Timers whose clock moves only when a test says so.

#include <chrono>
#include <functional>
#include <map>
#include <memory>

#include "model/timers.h"

namespace velmora::testing {

class ManualTimers final : public Timers {
 public:
  Instant now() const override { return now_; }
  std::unique_ptr<Timer> start(std::chrono::milliseconds delay, std::function<void()> fn) override;

  // Moves the clock forward by `by`, running every timer that falls due, in
  // order of their due times (a timer started by a callback runs too when it
  // falls within the step).
  void advance(std::chrono::milliseconds by);
  size_t pending() const { return due_.size(); }

 private:
  friend class ManualTimer;
  struct Entry {
    std::function<void()> fn;
  };
  Instant now_{std::chrono::hours(1000)};
  std::uint64_t next_id_ = 0;
  std::map<std::pair<Instant, std::uint64_t>, std::function<void()>> due_;
};

}  // namespace velmora::testing
