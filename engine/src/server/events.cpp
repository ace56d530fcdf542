/*
 * Builds events through one factory per kind and encodes an event as a JSON object. A factory
 * fills only the payload its kind uses and leaves the rest at defaults, so kind decides which
 * field may be read.
 */
#include "server/events.h"

#include <fmt/format.h>

namespace server {

Event Event::job_update(Job job) {
  Event e;
  e.kind = Kind::JobUpdate;
  e.job = std::move(job);
  return e;
}

Event Event::job_removed(int64_t id) {
  Event e;
  e.kind = Kind::JobRemoved;
  e.id = id;
  return e;
}

// A default Event already has this kind, and it carries no payload.
Event Event::library_changed() { return Event{}; }

Event Event::tools_changed(std::vector<ToolStatus> tools) {
  Event e;
  e.kind = Kind::ToolsChanged;
  e.tools = std::move(tools);
  return e;
}

std::string_view event_name(Event::Kind kind) {
  switch (kind) {
    case Event::Kind::JobUpdate: return "job:update";
    case Event::Kind::JobRemoved: return "job:removed";
    case Event::Kind::LibraryChanged: return "library:changed";
    case Event::Kind::ToolsChanged: return "tools:changed";
  }
  // Reached only by a value outside the four enumerators, such as a cast integer.
  return "";
}

base::Result<std::string> encode_event(const Event& event) {
  std::string out;
  Writer w(out);
  w.begin_object();
  w.key("event").string(event_name(event.kind));
  w.key("data");
  switch (event.kind) {
    case Event::Kind::JobUpdate: write_record(w, event.job); break;
    case Event::Kind::JobRemoved: w.integer(event.id); break;
    case Event::Kind::LibraryChanged: w.null(); break;
    case Event::Kind::ToolsChanged: write_record(w, event.tools); break;
  }
  w.end_object();
  // The writes above go unchecked one by one; this single test keeps partial text from being
  // returned.
  if (!w.ok())
    return base::Error(fmt::format("engine: event {}: {}", event_name(event.kind), w.status().error().text()));
  return out;
}

}  // namespace server
