#include "model/timers.h"

#include <QTimer>

namespace velmora {
namespace {

// The QTimer outlives its handle until the event loop takes it back, so a
// callback may drop its own timer (a task slot replaced from inside).
class QtTimer final : public Timer {
 public:
  QtTimer(std::chrono::milliseconds delay, std::function<void()> fn)
      : timer_(new QTimer), fn_(std::make_shared<std::function<void()>>(std::move(fn))) {
    timer_->setSingleShot(true);
    std::weak_ptr<std::function<void()>> weak = fn_;
    QObject::connect(timer_, &QTimer::timeout, timer_, [weak] {
      auto fn = weak.lock();
      if (!fn || !*fn) return;
      auto call = std::move(*fn);
      *fn = nullptr;
      call();
    });
    timer_->start(delay);
  }
  ~QtTimer() override {
    timer_->stop();
    timer_->deleteLater();
  }

 private:
  QTimer* timer_;
  std::shared_ptr<std::function<void()>> fn_;
};

}  // namespace

Timers::Instant QtTimers::now() const { return std::chrono::steady_clock::now(); }

std::unique_ptr<Timer> QtTimers::start(std::chrono::milliseconds delay, std::function<void()> fn) {
  return std::make_unique<QtTimer>(delay, std::move(fn));
}

}  // namespace velmora
