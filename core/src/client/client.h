// The app's one point of contact with an engine: it numbers the requests,
// hands each request line to a LineSink, keeps a reply slot for every
// request not yet answered, and routes what the engine sends back: a
// response to its request's slot, an event to every listener, and a line it
// cannot use to the log.
//
// One client per engine connection; a restarted engine gets a new one. The
// client is meant for the user-interface thread (the pipe readers hand their
// lines over to that thread), but its tables are guarded so that no call
// from another thread can corrupt them. No lock is held while the sink, a
// listener or a reply continuation runs, so each of them may call back into
// the client.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "client/events.h"
#include "client/line_sink.h"
#include "protocol/records.h"

namespace velmora {

inline constexpr std::string_view kClientLogTarget = "velmora_core::client";
inline constexpr std::string_view kEngineStoppedText = "The engine stopped. Starting it again…";
// Longest engine line the client reads; longer ones are dropped with a
// warning rather than parsed, and fail the request they answer.
inline constexpr size_t kMaxClientLine = size_t{64} << 20;
// How much of an over-long line is kept to find the request it answers.
inline constexpr size_t kOverlongHead = 256;
inline constexpr std::string_view kReplyTooLongText = "The engine's reply was too long to read (over 64 MiB).";

// ---- outcomes ---------------------------------------------------------------------

// A value or an error of type E.
template <class T, class E>
class Outcome {
 public:
  Outcome(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Outcome(E error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const E& error() const& { return std::get<1>(v_); }
  E&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, E> v_;
};

enum class CallErrorKind {
  Stopped,  // the client was closed before the call or while it waited
  Write,    // the sink refused the request line
  Decode,   // the result didn't read as the record the caller expects
  Engine,   // the engine answered with an error
};

// The one error of every engine request.
class CallError {
 public:
  static CallError stopped() { return CallError(CallErrorKind::Stopped, std::string(kEngineStoppedText)); }
  static CallError write(std::string text) { return CallError(CallErrorKind::Write, std::move(text)); }
  static CallError decode(std::string text) { return CallError(CallErrorKind::Decode, std::move(text)); }
  static CallError engine(EngineError error) {
    CallError e(CallErrorKind::Engine, error.message);
    e.engine_ = std::move(error);
    return e;
  }

  CallErrorKind kind() const { return kind_; }
  // The engine's record for an Engine error, with its code.
  const std::optional<EngineError>& engine_error() const { return engine_; }
  bool is_engine_code(ErrorCode code) const { return engine_ && engine_->code == code; }
  // The text the user is shown: the fixed engine-stopped text, the sink's
  // text, the reader's text, or the engine's message.
  std::string user_message() const { return text_; }
  const std::string& message() const { return text_; }

  friend bool operator==(const CallError&, const CallError&) = default;

 private:
  CallError(CallErrorKind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  CallErrorKind kind_;
  std::string text_;
  std::optional<EngineError> engine_;
};

std::string_view call_error_kind_name(CallErrorKind kind);  // "Stopped", "Write", …

template <class T>
using CallResult = Outcome<T, CallError>;

// ---- reply slots --------------------------------------------------------------------

namespace detail {
struct ReplySlot;
}

// The receiving end of one request's reply slot. Dropping it unanswered
// makes the client discard the reply when it comes.
class PendingReply {
 public:
  PendingReply() = default;
  PendingReply(std::shared_ptr<detail::ReplySlot> slot, int64_t id) : slot_(std::move(slot)), id_(id) {}
  PendingReply(PendingReply&& other) noexcept;
  PendingReply& operator=(PendingReply&& other) noexcept;
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply();

  // The request id this slot waits under.
  int64_t id() const { return id_; }
  // The reply is in, or the slot was cancelled.
  bool ready() const;
  // Hands the reply to `done` once: the payload, or none when the slot was
  // cancelled because the client closed. Runs at once when ready, else from
  // the client's on_line or close. Consumes the receiving end.
  void on_ready(std::function<void(std::optional<ReplyPayload>)> done) &&;

 private:
  void release();
  std::shared_ptr<detail::ReplySlot> slot_;
  int64_t id_ = 0;
};

// ---- the client -----------------------------------------------------------------------

class Client : public std::enable_shared_from_this<Client> {
 public:
  using Listener = std::function<void(const EngineEvent& event)>;

  // A client over `sink`: next id 1, nothing pending, no listeners, open.
  static std::shared_ptr<Client> create(std::shared_ptr<LineSink> sink);
  explicit Client(std::shared_ptr<LineSink> sink) : sink_(std::move(sink)) {}
  // A request still waiting ends with Stopped, as on close.
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Numbers the request, enters its reply slot and writes the line through
  // the sink before returning. A closed client fails with Stopped and uses
  // no id; a sink failure gives Write with the sink's text, and its id stays
  // used.
  CallResult<PendingReply> call(std::string_view method, const Json& params);

  // One line of engine output, with or without its line end.
  void on_line(std::string_view line);
  // A line that was too long to read, given by its start: the request it
  // answers (its id leads the line) fails with an Internal engine error
  // whose text is kReplyTooLongText, so it doesn't wait for ever.
  void on_overlong_line(std::string_view head);

  // Listeners are called in subscription order, synchronously, for every
  // event; they live as long as the client. One subscribed during a
  // dispatch first hears the next event.
  void subscribe(Listener listener);

  // Fails every waiting request with Stopped and every later call; the
  // listeners stay.
  void close();

  bool closed() const;
  size_t pending_count() const;

 private:
  mutable std::mutex mu_;
  std::shared_ptr<LineSink> sink_;
  int64_t next_id_ = 1;
  std::map<int64_t, std::shared_ptr<detail::ReplySlot>> pending_;
  std::vector<std::shared_ptr<const Listener>> listeners_;
  bool closed_ = false;
};

}  // namespace velmora
