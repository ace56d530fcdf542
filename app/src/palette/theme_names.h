#pragma once

#include <string>
#include <vector>

namespace velmora {

// The theme family names in registry order, for the palette's "Theme: {}"
// items.
std::vector<std::string> theme_family_names();

}  // namespace velmora
