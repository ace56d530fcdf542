/*
 * Puts the key bindings on the application at the first call; later calls do nothing.
 */
#include "keys_support.h"

#include "actions/key_filter.h"

namespace velmora::testing {

void install_keys_once() {
  static const bool installed = [] {
    install_key_bindings();
    return true;
  }();
  (void)installed;
}

}  // namespace velmora::testing
