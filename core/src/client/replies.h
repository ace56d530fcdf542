// Typed replies: the outcome of a call turned into the record the caller
// asked for, or one error. A Reply is started from the outcome of
// Client::call; `then` hands the finished outcome to a continuation (at once
// when it is already known, else when the engine answers or the client
// closes). The app posts its continuations to the user-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "client/client.h"
#include "protocol/records.h"
#include "protocol/records_json.h"

namespace velmora {

// The protocol the app speaks.
inline constexpr int64_t kEngineProtocol = 2;

template <class T, class E = CallError>
class Reply {
 public:
  using Result = Outcome<T, E>;
  // What the slot yielded: the payload, or the call's error (Stopped when
  // the slot was cancelled).
  using Finish = std::function<Result(CallResult<ReplyPayload>)>;

  Reply(CallResult<PendingReply> call, Finish finish) : call_(std::move(call)), finish_(std::move(finish)) {}
  Reply(Reply&&) noexcept = default;
  Reply& operator=(Reply&&) noexcept = default;

  // The id the request went out under; none when the call failed at once.
  std::optional<int64_t> id() const {
    if (!call_.ok()) return std::nullopt;
    return call_.value().id();
  }
  // The outcome is known without waiting.
  bool ready() const { return !call_.ok() || call_.value().ready(); }

  // Calls `done` once with the outcome. Dropping a Reply without calling
  // this lets the client discard the engine's answer.
  void then(std::function<void(Result)> done) && {
    Finish finish = std::move(finish_);
    if (!call_.ok()) {
      done(finish(CallResult<ReplyPayload>(CallError(call_.error()))));
      return;
    }
    PendingReply pending = std::move(call_).value();
    std::move(pending).on_ready(
        [finish = std::move(finish), done = std::move(done)](std::optional<ReplyPayload> payload) {
          if (payload) {
            done(finish(CallResult<ReplyPayload>(std::move(*payload))));
          } else {
            done(finish(CallResult<ReplyPayload>(CallError::stopped())));
          }
        });
  }

 private:
  CallResult<PendingReply> call_;
  Finish finish_;
};

// The common steps: a call error passes through, an engine error becomes
// Engine, and a result is read with `read`; a reading failure is Decode.
template <class T>
CallResult<T> finish_with(CallResult<ReplyPayload> got, const std::function<velmora::Result<T>(const Json&)>& read) {
  if (!got.ok()) return CallError(got.error());
  ReplyPayload& payload = got.value();
  if (auto* err = std::get_if<EngineError>(&payload)) return CallError::engine(std::move(*err));
  velmora::Result<T> record = read(std::get<Json>(payload));
  if (!record.ok()) return CallError::decode(record.error());
  return std::move(record).value();
}

// The result read as T (a record, a plain value, Unit for requests that
// answer with nothing: null succeeds, anything else is Decode).
template <class T>
Reply<T> await_reply(CallResult<PendingReply> call) {
  return Reply<T>(std::move(call), [](CallResult<ReplyPayload> got) {
    return finish_with<T>(std::move(got), [](const Json& v) { return read_as<T>(v); });
  });
}

// A list of E: null and [] give the empty list; another value, or one
// element that doesn't read, fails the whole reply with Decode.
template <class E>
Reply<std::vector<E>> await_list(CallResult<PendingReply> call) {
  return Reply<std::vector<E>>(std::move(call), [](CallResult<ReplyPayload> got) {
    return finish_with<std::vector<E>>(std::move(got), [](const Json& v) { return read_list<E>(v, true); });
  });
}

// ---- handshake ------------------------------------------------------------------------

// The engine named another protocol in its hello.
struct ProtocolMismatch {
  int64_t engine_protocol = 0;
  friend bool operator==(const ProtocolMismatch&, const ProtocolMismatch&) = default;
};

class HandshakeError {
 public:
  HandshakeError(CallError error) : v_(std::move(error)) {}
  HandshakeError(ProtocolMismatch mismatch) : v_(mismatch) {}

  const CallError* call_error() const { return std::get_if<CallError>(&v_); }
  const ProtocolMismatch* mismatch() const { return std::get_if<ProtocolMismatch>(&v_); }
  // The call's message, or "This app needs engine protocol 2, but the
  // engine speaks {}. Rebuild the engine and the app from the same
  // checkout."
  std::string user_message() const;

  friend bool operator==(const HandshakeError&, const HandshakeError&) = default;

 private:
  std::variant<CallError, ProtocolMismatch> v_;
};

std::string protocol_mismatch_text(int64_t engine_protocol);

// The hello answer, when it names protocol 2 (whatever its version).
Reply<Hello, HandshakeError> await_hello(CallResult<PendingReply> call);

// Sends hello ({} as params) and awaits its answer.
Reply<Hello, HandshakeError> handshake(Client& client);

// The prepareQuit answer: true while a job is running.
Reply<bool> await_quit_check(CallResult<PendingReply> call);

}  // namespace velmora
