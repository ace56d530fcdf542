// The application's copy of the engine's settings: the record the engine last
// confirmed, with the user's unanswered changes laid over it. Changes reach
// the engine one `updateSettings` at a time, in the order they were made;
// this state does no input or output and only says what to send next.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>

#include "client/client.h"
#include "protocol/records.h"

namespace velmora {

class SettingsState {
 public:
  // The confirmed settings with every pending patch applied, oldest first;
  // nothing before the engine's first record is known.
  std::optional<Settings> settings_effective() const;

  // Queues a local change. Gives the patch to send now, or nothing when one
  // is already in flight (it waits its turn) or when no settings are known
  // yet (the change is dropped).
  std::optional<Patch> settings_propose(const Patch& patch);

  // Takes the outcome of the last `updateSettings`: the engine's new record,
  // or nothing when the request failed. The answered change leaves the
  // queue either way; gives the next patch to send, if any.
  std::optional<Patch> settings_acknowledge(std::optional<Settings> answer);
  std::optional<Patch> settings_acknowledge(const Settings& answer) {
    return settings_acknowledge(std::optional<Settings>(answer));
  }
  // The same from the typed reply of `updateSettings`; the caller reports
  // the error to the user.
  std::optional<Patch> settings_acknowledge(const CallResult<Settings>& reply);

  // A record fetched with `settings` or `reloadSettings`: replaces the
  // confirmed copy; queued changes stay laid over it.
  void store_fetched(Settings settings);

  bool in_flight() const { return in_flight_; }
  std::size_t pending_count() const { return pending_.size(); }

 private:
  std::optional<Settings> confirmed_;
  std::deque<Patch> pending_;
  bool in_flight_ = false;
};

// Lays the present fields of a patch over settings; the window size is
// never part of a patch.
void apply_patch(Settings& settings, const Patch& patch);

}  // namespace velmora
