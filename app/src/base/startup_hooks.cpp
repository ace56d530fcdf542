/*
 * Creates the shared hook table on first call, so static registrations can fill it whatever order
 * their files initialise in.
 */
#include "base/startup_hooks.h"

namespace velmora::startup {

Hooks& hooks() {
  static Hooks h;
  return h;
}

}  // namespace velmora::startup
