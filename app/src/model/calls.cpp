/*
 * Turns a client call's immediate failure, missing reply, engine error or JSON result into one
 * RawOutcome for the callback.
 */
#include "model/calls.h"
#include "protocol/records_json.h"

namespace velmora {

void send_request(Client& client, std::string_view method, const Json& params, std::function<void(RawOutcome)> done) {
  auto pending = client.call(method, params);
  if (!pending) {
    // Runs before send_request returns, so whatever the callback uses must be ready beforehand.
    done(pending.error());
    return;
  }
  std::move(pending).value().on_ready([done = std::move(done)](std::optional<ReplyPayload> payload) {
    if (!payload) return done(CallError::stopped());
    if (auto* e = std::get_if<EngineError>(&*payload)) return done(CallError::engine(*e));
    done(RawOutcome(std::get<Json>(std::move(*payload))));
  });
}

}  // namespace velmora
