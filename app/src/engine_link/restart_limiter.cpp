#include "engine_link/restart_limiter.h"

namespace velmora {

bool RestartLimiter::allow(Instant now) {
  while (!times_.empty()) {
    auto age = now - times_.front();
    // An entry later than now counts as 0 s old; ages are whole seconds.
    auto secs = age.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::seconds>(age).count();
    if (secs < kWindow.count()) {
      if (static_cast<int>(times_.size()) >= kLimit) return false;
      break;
    }
    times_.pop_front();
  }
  times_.push_back(now);
  return true;
}

}  // namespace velmora
