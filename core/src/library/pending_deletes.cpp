/*
 * Moves an id from the in-flight set to the confirmed map, and hands confirmed ids out by age. The
 * map is ordered by id, so take_due, take_all and newest go through by_time, whose sorted copy
 * also lets take_due erase from the map as it loops.
 */
#include "library/pending_deletes.h"

#include <algorithm>
#include <utility>

namespace velmora {
namespace {

using Entry = std::pair<PendingDeletes::Clock::time_point, std::int64_t>;

// Oldest first; the same moment orders by id.
std::vector<Entry> by_time(const std::map<std::int64_t, PendingDeletes::Clock::time_point>& deleted) {
  std::vector<Entry> entries;
  entries.reserve(deleted.size());
  for (const auto& [id, at] : deleted) entries.emplace_back(at, id);
  std::sort(entries.begin(), entries.end());
  return entries;
}

}  // namespace

void PendingDeletes::mark_confirmed(std::int64_t id, Clock::time_point at) {
  deleting.erase(id);
  deleted[id] = at;
}

std::vector<std::int64_t> PendingDeletes::take_due(Clock::time_point now) {
  std::vector<std::int64_t> due;
  for (const auto& [at, id] : by_time(deleted)) {
    // Whole seconds count: 7,999 ms after the confirmation floors to 7 s and stays, 8,000 ms is
    // due.
    if (std::chrono::floor<std::chrono::seconds>(now - at) < kGrace) continue;
    due.push_back(id);
    deleted.erase(id);
  }
  return due;
}

std::vector<std::int64_t> PendingDeletes::take_all() {
  std::vector<std::int64_t> all;
  for (const auto& [at, id] : by_time(deleted)) all.push_back(id);
  deleted.clear();
  return all;
}

std::optional<std::int64_t> PendingDeletes::newest() const {
  auto entries = by_time(deleted);
  if (entries.empty()) return std::nullopt;
  return entries.back().second;
}

}  // namespace velmora
