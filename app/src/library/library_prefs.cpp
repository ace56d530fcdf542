#include "library/library_prefs.h"

#include <cmath>

namespace velmora {

double clamp_list_width(double px) {
  if (!std::isfinite(px)) return kListDefaultWidth;
  if (px < kListMinWidth) return kListMinWidth;
  if (px > kListMaxWidth) return kListMaxWidth;
  return px;
}

namespace {
std::unique_ptr<LibraryPrefs>& slot() {
  static std::unique_ptr<LibraryPrefs> p = std::make_unique<MemoryLibraryPrefs>();
  return p;
}
}  // namespace

LibraryPrefs& library_prefs() { return *slot(); }
void set_library_prefs(std::unique_ptr<LibraryPrefs> prefs) {
  if (prefs) slot() = std::move(prefs);
}

}  // namespace velmora
