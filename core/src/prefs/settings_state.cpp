/*
 * Lays a queue of unanswered changes over the last confirmed settings and hands the changes out
 * one at a time. The patch in flight stays at the front of the queue until its answer arrives, and
 * that answer releases the next one.
 */
#include "prefs/settings_state.h"

#include <utility>

namespace velmora {
namespace {

template <class T>
void take(T& field, const std::optional<T>& change) {
  // Presence decides, not the value: a present false or empty text still overwrites the field.
  if (change) field = *change;
}

}  // namespace

void apply_patch(Settings& settings, const Patch& patch) {
  take(settings.model, patch.model);
  take(settings.language, patch.language);
  take(settings.tldr, patch.tldr);
  take(settings.tldrModel, patch.tldrModel);
  take(settings.groupingModel, patch.groupingModel);
  take(settings.tldrContext, patch.tldrContext);
  take(settings.fileFormat, patch.fileFormat);
  take(settings.folder, patch.folder);
  take(settings.fileTimestamps, patch.fileTimestamps);
  take(settings.keepAudio, patch.keepAudio);
}

std::optional<Settings> SettingsState::settings_effective() const {
  if (!confirmed_) return std::nullopt;
  Settings effective = *confirmed_;
  for (const Patch& patch : pending_) apply_patch(effective, patch);
  return effective;
}

std::optional<Patch> SettingsState::settings_propose(const Patch& patch) {
  if (!confirmed_) return std::nullopt;
  // Queued before the in-flight test, so a waiting change already shows in the effective settings.
  pending_.push_back(patch);
  if (in_flight_) return std::nullopt;
  in_flight_ = true;
  return patch;
}

std::optional<Patch> SettingsState::settings_acknowledge(std::optional<Settings> answer) {
  if (!pending_.empty()) pending_.pop_front();
  // After a refusal the confirmed copy stands, so the refused change simply
  // disappears from the effective settings.
  if (answer) confirmed_ = std::move(*answer);
  if (pending_.empty()) {
    in_flight_ = false;
    return std::nullopt;
  }
  in_flight_ = true;
  // A copy goes out; the original stays queued until the next acknowledgement removes it.
  return pending_.front();
}

std::optional<Patch> SettingsState::settings_acknowledge(const CallResult<Settings>& reply) {
  return settings_acknowledge(reply.ok() ? std::optional<Settings>(reply.value()) : std::nullopt);
}

void SettingsState::store_fetched(Settings settings) { confirmed_ = std::move(settings); }

}  // namespace velmora
