#include "manual_timers.h"

namespace velmora::testing {

class ManualTimer final : public Timer {
 public:
  ManualTimer(ManualTimers* owner, std::pair<Timers::Instant, std::uint64_t> key) : owner_(owner), key_(key) {}
  ~ManualTimer() override { owner_->due_.erase(key_); }

 private:
  ManualTimers* owner_;
  std::pair<Timers::Instant, std::uint64_t> key_;
};

std::unique_ptr<Timer> ManualTimers::start(std::chrono::milliseconds delay, std::function<void()> fn) {
  auto key = std::make_pair(now_ + delay, next_id_++);
  due_.emplace(key, std::move(fn));
  return std::make_unique<ManualTimer>(this, key);
}

void ManualTimers::advance(std::chrono::milliseconds by) {
  const Instant until = now_ + by;
  while (!due_.empty() && due_.begin()->first.first <= until) {
    auto it = due_.begin();
    now_ = it->first.first;
    auto fn = std::move(it->second);
    // The entry stays until its timer is destroyed; a spent entry must not
    // run twice, so it is removed here and the timer's erase finds nothing.
    due_.erase(it);
    if (fn) fn();
  }
  now_ = until;
}

}  // namespace velmora::testing
