/*
 * Joins the engine program's path from three parts, without checking that it exists.
 */
#include "startup/engine_locator.h"

#include <fmt/format.h>

#include "client/process.h"

namespace velmora {

std::string engine_beside_app(const std::string& app_dir) {
  return fmt::format("{}/{}/{}", app_dir, kEngineRelativeDir, kEngineFileName);
}

}  // namespace velmora
