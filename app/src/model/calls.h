#pragma once

// Requests through the core's client with a callback for the outcome, and
// the reading of a reply's result into the record the caller expects.

#include <functional>
#include <string_view>

#include "client/client.h"
#include "protocol/records.h"

namespace velmora {

// The raw result value of a reply, or the call's failure.
using RawOutcome = CallResult<Json>;

// Writes the request at once; `done` gets the outcome once: at once when
// the call fails, else from the client's on_line or close.
void send_request(Client& client, std::string_view method, const Json& params,
                  std::function<void(RawOutcome)> done);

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

inline bool is_stopped(const CallError& e) { return e.kind() == CallErrorKind::Stopped; }

}  // namespace velmora
