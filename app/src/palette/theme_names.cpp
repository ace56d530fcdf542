#include "palette/theme_names.h"

namespace velmora {

std::vector<std::string> theme_family_names() { return {}; }

}  // namespace velmora
