// The tldrContext setting as a job's summary step reads it.
#pragma once

#include <cstdint>

namespace jobs {

struct ContextSetting {
  enum class Mode { automatic, provider, fixed };
  Mode mode = Mode::automatic;
  uint64_t tokens = 0;  // with fixed: 2048 .. 1048576
};

}  // namespace jobs
