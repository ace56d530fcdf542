#pragma once

// Small helpers for the outcomes of typed requests, and a raw request with a
// callback for its outcome (the benchmarks time the engine's own round trip
// with it).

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

template <class T>
const CallError* failure_of(const CallResult<T>& r) {
  return r.ok() ? nullptr : &r.error();
}

inline bool is_stopped(const CallError& e) { return e.kind() == CallErrorKind::Stopped; }

}  // namespace velmora
