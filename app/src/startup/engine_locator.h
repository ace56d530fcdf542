#pragma once

#include <string>

namespace velmora {

// Where the engine program lies relative to the app's own folder.
std::string engine_beside_app(const std::string& app_dir);

}  // namespace velmora
