// The demo engine's starting state for each mode, computed in memory from
// the moment the demo engine is created.
#pragma once

#include <vector>

#include "demo/state.h"

namespace velmora::demo {

DemoState demo_seed(DemoMode mode, Instant now);

// The nine sample transcripts, newest first.
std::vector<DemoItem> seed_library(Instant now);
std::vector<ToolStatus> seed_tools(DemoMode mode);
std::vector<ModelInfo> seed_models();
Settings seed_settings();

// "{model}, {language}" and ", TLDR" when summaries are on.
std::string job_label(const Settings& settings);

}  // namespace velmora::demo
