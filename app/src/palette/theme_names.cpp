/*
 * Copies each family's name out of the registry, so callers own their list.
 */
#include "palette/theme_names.h"

#include "prefs/themes.h"

namespace velmora {

std::vector<std::string> theme_family_names() {
  std::vector<std::string> out;
  for (const Family& f : families()) out.push_back(f.name);
  return out;
}

}  // namespace velmora
