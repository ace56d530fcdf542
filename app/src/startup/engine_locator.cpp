#include "startup/engine_locator.h"

namespace velmora {

std::string engine_beside_app(const std::string& app_dir) {
  return app_dir + "/../libexec/velmora/velmora-engine";
}

}  // namespace velmora
