/*
 * Decides which speech models are offered, letting the current one through first.
 */
#include "text/lists.h"

namespace velmora {

bool model_is_offered(std::string_view alias, std::string_view current) {
  if (alias == current) return true;
  return !alias.ends_with(".en") && alias != "large-v1" && alias != "large-v2";
}

}  // namespace velmora
