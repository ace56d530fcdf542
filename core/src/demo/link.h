// Installs the demo engine behind the engine client in place of the
// engine program: the client writes its requests to the demo engine, and
// the demo engine hands every answer to the client's on_line.
#pragma once

#include <memory>

#include "client/client.h"
#include "demo/engine.h"

namespace velmora::demo {

struct DemoLink {
  std::shared_ptr<DemoEngine> engine;  // drive it with tick() every 300 ms
  std::shared_ptr<Client> client;
};

// Seeds the state for `mode` at `now` and links a new client to it. The
// demo engine holds the client only weakly: lines that arrive once the
// client is gone are dropped.
DemoLink install_demo(DemoMode mode, Instant now, NowFn clock = nullptr);

// How often the engine link runs a simulation step.
inline constexpr std::chrono::milliseconds demo_step_period{300};

}  // namespace velmora::demo
