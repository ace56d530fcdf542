#pragma once

// Requests through the core's client with a callback for the outcome, and
// the reading of a reply's result into the record the caller expects.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "client/client.h"
#include "protocol/records.h"
#include "protocol/records_json.h"

namespace velmora {

// The raw result value of a reply, or the call's failure.
using RawOutcome = CallResult<Json>;

// Writes the request at once; `done` gets the outcome once: at once when
// the call fails, else from the client's on_line or close.
void send_request(Client& client, std::string_view method, const Json& params, std::function<void(RawOutcome)> done);

// Reads a raw outcome into T; a reader failure becomes a decode failure.
template <class T>
CallResult<T> decode_outcome(const RawOutcome& raw) {
  if (!raw.ok()) return raw.error();
  auto r = read_as<T>(raw.value());
  if (!r) return CallError::decode(r.error());
  return std::move(r).value();
}

template <class T>
const CallError* failure_of(const CallResult<T>& r) {
  return r.ok() ? nullptr : &r.error();
}

// Receivers for the outcomes of `n` requests that hand them to `apply`
// strictly in request order, whatever order they arrive in. The receivers
// share one state and nothing in it points back at itself, so it goes with
// the last receiver.
template <class Ctx>
std::vector<std::function<void(Ctx&, RawOutcome)>> in_order(std::size_t n,
                                                            std::function<void(Ctx&, std::size_t, RawOutcome)> apply) {
  struct State {
    std::vector<std::optional<RawOutcome>> outcomes;
    std::size_t next = 0;
    std::function<void(Ctx&, std::size_t, RawOutcome)> apply;
  };
  auto state = std::make_shared<State>();
  state->outcomes.resize(n);
  state->apply = std::move(apply);
  std::vector<std::function<void(Ctx&, RawOutcome)>> receivers;
  for (std::size_t i = 0; i < n; ++i) {
    receivers.push_back([state, i](Ctx& ctx, RawOutcome outcome) {
      state->outcomes[i] = std::move(outcome);
      while (state->next < state->outcomes.size() && state->outcomes[state->next]) {
        const std::size_t step = state->next++;
        RawOutcome ready = std::move(*state->outcomes[step]);
        state->outcomes[step].reset();
        state->apply(ctx, step, std::move(ready));
      }
    });
  }
  return receivers;
}

inline bool is_stopped(const CallError& e) { return e.kind() == CallErrorKind::Stopped; }

}  // namespace velmora
