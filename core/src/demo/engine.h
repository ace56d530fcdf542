// The demo engine: answers the engine protocol in process from a seeded
// sample library. It is the client's line sink; every answer line, and the
// events a request causes before it, reach the emitter before send_line
// returns.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "client/line_sink.h"
#include "demo/state.h"
#include "protocol/records_json.h"

namespace velmora::demo {

// Takes one finished line (one JSON object, no line feed).
using LineEmitter = std::function<void(std::string_view line)>;

// The answer of one request: its result or its protocol error.
struct DemoReply {
  Json result;
  std::optional<EngineError> error;
};

// One request against the state: the method table of the demo engine.
// Events it causes are queued in the state's outbox.
DemoReply demo_dispatch(DemoState& state, std::string_view method, const Json& params, Instant now);

class DemoEngine : public LineSink {
 public:
  DemoEngine(DemoState state, LineEmitter on_lines, NowFn now = nullptr);

  // demo_sink: answers one request line; never fails.
  std::optional<std::string> send_line(std::string_view line) override;
  // demo_tick: one simulation step, then its events are delivered.
  void tick();

  // Runs `f` on the state with the state held; for tests and inspection.
  template <class F>
  auto with_state(F&& f) {
    std::lock_guard lock(mu_);
    return f(state_);
  }

 private:
  Instant now() const;
  // Hands the outbox to the emitter with the state released, so the
  // receiver may send the next request from inside its handler.
  void flush();

  std::mutex mu_;
  DemoState state_;
  LineEmitter emit_;
  NowFn now_;
};

}  // namespace velmora::demo
