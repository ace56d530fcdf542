// Library deletions that can still be undone: ids whose delete request is in
// flight, and ids the engine confirmed, with the moment of confirmation. The
// Library page purges the confirmed ones after a grace period and undoes the
// newest on request.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace velmora {

class PendingDeletes {
 public:
  using Clock = std::chrono::steady_clock;

  // How long a confirmed delete can still be undone.
  static constexpr std::chrono::seconds kGrace{8};

  std::set<std::int64_t> deleting;                    // requests in flight
  std::map<std::int64_t, Clock::time_point> deleted;  // confirmed, with the moment

  // The engine confirmed the delete of `id` at `at`.
  void mark_confirmed(std::int64_t id, Clock::time_point at);
  // Removes and gives, oldest first, the ids confirmed at least the grace
  // period before `now`.
  std::vector<std::int64_t> take_due(Clock::time_point now);
  // Removes and gives every confirmed id, oldest first.
  std::vector<std::int64_t> take_all();
  // The most recently confirmed id (the larger id on a tie).
  std::optional<std::int64_t> newest() const;
};

}  // namespace velmora
