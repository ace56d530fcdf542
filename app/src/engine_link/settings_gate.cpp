/*
 * Runs callbacks at once or queues them until release, which opens the gate before draining the
 * queue.
 */
#include "engine_link/settings_gate.h"

namespace velmora {

void SettingsGate::when_open(std::function<void()> fn) {
  if (!held_) {
    fn();
    return;
  }
  waiters_.push_back(std::move(fn));
}

void SettingsGate::release() {
  held_ = false;
  auto waiters = std::move(waiters_);
  waiters_.clear();
  for (auto& w : waiters) w();
}

}  // namespace velmora
