/*
 * Turns the raw outcome of a hello or prepareQuit call into a typed Reply, by giving the Reply a
 * finishing step that runs once the outcome is known. Both steps go through finish_with first, so
 * a failed call, an engine error or an unreadable result has already ended the step before the
 * protocol number or the running flag is looked at.
 */
#include "client/replies.h"

#include <fmt/format.h>
#include "protocol/records_json.h"

namespace velmora {

std::string protocol_mismatch_text(int64_t engine_protocol) {
  return fmt::format(
      "This app needs engine protocol {}, but the engine speaks {}. Rebuild the engine and the app from the same "
      "checkout.",
      kEngineProtocol, engine_protocol);
}

std::string HandshakeError::user_message() const {
  if (const auto* m = mismatch()) return protocol_mismatch_text(m->engine_protocol);
  return call_error()->user_message();
}

Reply<Hello, HandshakeError> await_hello(CallResult<PendingReply> call) {
  return Reply<Hello, HandshakeError>(
      std::move(call), [](CallResult<ReplyPayload> got) -> Outcome<Hello, HandshakeError> {
        CallResult<Hello> hello = finish_with<Hello>(std::move(got), [](const Json& v) { return read_hello(v); });
        if (!hello.ok()) return HandshakeError(CallError(hello.error()));
        // Compared only after the record was read, so {"protocol":3} ends as ProtocolMismatch{3}
        // and not as a Decode error.
        if (hello->protocol != kEngineProtocol) return HandshakeError(ProtocolMismatch{hello->protocol});
        return std::move(hello).value();
      });
}

Reply<Hello, HandshakeError> handshake(Client& client) { return await_hello(client.call("hello", Json::object())); }

Reply<bool> await_quit_check(CallResult<PendingReply> call) {
  return Reply<bool>(std::move(call), [](CallResult<ReplyPayload> got) -> CallResult<bool> {
    CallResult<QuitCheck> check =
        finish_with<QuitCheck>(std::move(got), [](const Json& v) { return read_quit_check(v); });
    if (!check.ok()) return CallError(check.error());
    return check->running;
  });
}

}  // namespace velmora
