#pragma once

// Where the application model gets its engine from, decided once at start.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "demo/state.h"

namespace velmora {

using DemoMode = demo::DemoMode;

struct EngineSource {
  enum class Kind { Program, Demo };
  Kind kind = Kind::Program;
  DemoMode demo = DemoMode::Normal;    // when Demo
  std::vector<std::string> arguments;  // when Program: extra engine arguments

  static EngineSource program() { return {}; }
  static EngineSource demo_mode(DemoMode m) { return {Kind::Demo, m, {}}; }
  bool is_demo() const { return kind == Kind::Demo; }
  bool operator==(const EngineSource&) const = default;
};

// The source chosen by the value of VELMORA_DEMO (absent when unset). A value
// that is not valid UTF-8 or names no mode means the engine program.
EngineSource engine_source_from_demo_variable(std::optional<std::string_view> value);

std::string_view demo_mode_name(DemoMode mode);

}  // namespace velmora
