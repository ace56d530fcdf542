/*
 * Picks the engine source from the demo variable and gives each demo mode its name.
 */
#include "engine_link/engine_source.h"

#include "demo/state.h"
#include "text/unicode.h"

namespace velmora {

EngineSource engine_source_from_demo_variable(std::optional<std::string_view> value) {
  // The text is checked as UTF-8 before it is trimmed and matched.
  if (!value || !unicode::is_valid_utf8(*value)) return EngineSource::program();
  if (auto mode = demo::demo_mode_from_env(unicode::trim(*value))) return EngineSource::demo_mode(*mode);
  return EngineSource::program();
}

std::string_view demo_mode_name(DemoMode mode) {
  switch (mode) {
    case DemoMode::Normal: return "normal";
    case DemoMode::Missing: return "missing";
    case DemoMode::Still: return "still";
    case DemoMode::Model: return "model";
    case DemoMode::Empty: return "empty";
  }
  // Reached only by a value outside the enumerators; without a default case, compilers can warn
  // about an unhandled new mode.
  return "normal";
}

}  // namespace velmora
