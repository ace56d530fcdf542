#pragma once

// The model's clock and timers. The model never calls QTimer or the clock
// directly, so tests can step time by hand (testing/manual_timers.h).

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

namespace velmora {

// A started timer; destroying it cancels it.
class Timer {
 public:
  virtual ~Timer() = default;
};

// A task slot holds at most one timer; putting a new one in cancels the old.
using TaskSlot = std::unique_ptr<Timer>;

class Timers {
 public:
  using Instant = std::chrono::steady_clock::time_point;
  virtual ~Timers() = default;
  virtual Instant now() const = 0;
  // Runs `fn` once on the user-interface thread after `delay`, unless the
  // returned timer is destroyed first.
  virtual std::unique_ptr<Timer> start(std::chrono::milliseconds delay, std::function<void()> fn) = 0;
};

// QTimer and the steady clock.
class QtTimers final : public Timers {
 public:
  Instant now() const override;
  std::unique_ptr<Timer> start(std::chrono::milliseconds delay, std::function<void()> fn) override;
};

}  // namespace velmora
