#pragma once

// The application's key filter for tests that press keys in a window.

namespace velmora::testing {

// Installs the default key bindings on the application, once per program.
void install_keys_once();

}  // namespace velmora::testing
