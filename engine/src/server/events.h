// The engine's four events and their JSON lines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "server/records.h"

namespace server {

struct Event {
  enum class Kind { JobUpdate = 0, JobRemoved = 1, LibraryChanged = 2, ToolsChanged = 3 };
  Kind kind = Kind::LibraryChanged;
  Job job;                        // JobUpdate
  int64_t id = 0;                 // JobRemoved
  std::vector<ToolStatus> tools;  // ToolsChanged

  static Event job_update(Job job);
  static Event job_removed(int64_t id);
  static Event library_changed();
  static Event tools_changed(std::vector<ToolStatus> tools);
};

// "job:update", "job:removed", "library:changed", "tools:changed".
std::string_view event_name(Event::Kind kind);

// {"event":E,"data":D}; an encoding failure reads "engine: event {}: {}".
base::Result<std::string> encode_event(const Event& event);

}  // namespace server
