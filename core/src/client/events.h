// What the engine sends unasked (its events) and what a response carries,
// without the line codec (client/codec.h) or the JSON library's full header.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "protocol/records.h"

namespace velmora {

// What a response carries: its result value (null when it has none) or the
// engine's error.
using ReplyPayload = std::variant<Json, EngineError>;

struct JobUpdate {
  Job job;
};
struct JobRemoved {
  int64_t id = 0;
};
struct LibraryChanged {};
struct ToolsChanged {
  std::vector<ToolStatus> tools;
};
// An event of a name the app doesn't act on; its data is dropped unread.
struct OtherEvent {
  std::string name;
};

using EngineEvent = std::variant<JobUpdate, JobRemoved, LibraryChanged, ToolsChanged, OtherEvent>;

// The event's name on the wire ("job:update", ...; the name itself for
// OtherEvent).
std::string_view event_name(const EngineEvent& event);

}  // namespace velmora
