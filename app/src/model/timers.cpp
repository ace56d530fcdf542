#include "model/timers.h"

#include <QTimer>

namespace velmora {
namespace {

class QtTimer final : public Timer {
 public:
  QtTimer(std::chrono::milliseconds delay, std::function<void()> fn) : fn_(std::move(fn)) {
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      // The callback may destroy this timer (a slot replaced): move it out first.
      auto fn = std::move(fn_);
      if (fn) fn();
    });
    timer_.start(delay);
  }

 private:
  QTimer timer_;
  std::function<void()> fn_;
};

}  // namespace

Timers::Instant QtTimers::now() const { return std::chrono::steady_clock::now(); }

std::unique_ptr<Timer> QtTimers::start(std::chrono::milliseconds delay, std::function<void()> fn) {
  return std::make_unique<QtTimer>(delay, std::move(fn));
}

}  // namespace velmora
