#pragma once

// Held while a replaced engine may still be writing its settings file;
// settings patches wait on it and go out when it is released.

#include <functional>
#include <memory>
#include <vector>

namespace velmora {

class SettingsGate {
 public:
  bool held() const { return held_; }
  void hold() { held_ = true; }
  // Runs `fn` at once when the gate is open, else when it is released.
  void when_open(std::function<void()> fn);
  // Opens the gate and runs the waiters in the order they came.
  void release();

 private:
  bool held_ = false;
  std::vector<std::function<void()>> waiters_;
};

}  // namespace velmora
