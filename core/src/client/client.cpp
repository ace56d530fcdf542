/*
 * Matches the engine's replies to requests by id and passes its events to listeners. call() stores
 * a slot under a new id and sends the line; on_line() takes that slot out and fills it, and the
 * PendingReply hands the result to the caller. A slot is shared by the map and the receiver, so
 * either may go first. Callbacks and sends run with no lock held, so they may call back into the
 * client.
 */
#include "client/client.h"

#include <fmt/format.h>

#include "client/codec.h"
#include "client/log.h"
#include "protocol/records_json.h"
#include "text/unicode.h"

namespace velmora {

std::string_view call_error_kind_name(CallErrorKind kind) {
  switch (kind) {
    case CallErrorKind::Stopped: return "Stopped";
    case CallErrorKind::Write: return "Write";
    case CallErrorKind::Decode: return "Decode";
    case CallErrorKind::Engine: return "Engine";
  }
  return "Stopped";
}

// ---- reply slots --------------------------------------------------------------------

namespace detail {

// Holds one reply until both sides have met. If the result comes first, the state goes to Filled
// or Cancelled and on_ready() collects it; if the waiter comes first, the result goes straight to
// it and the state becomes Done. Once the state has left Waiting, further results are ignored.
struct ReplySlot {
  using Waiter = std::function<void(std::optional<ReplyPayload>)>;
  enum class State { Waiting, Filled, Cancelled, Done };

  std::mutex mu;
  State state = State::Waiting;
  std::optional<ReplyPayload> payload;
  Waiter waiter;
  bool receiver = true;  // the receiving end, or the waiter it left, is there

  // A reply nobody waits for any more is discarded.
  void fill(ReplyPayload p) {
    std::unique_lock lk(mu);
    if (state != State::Waiting) return;
    if (!receiver) {
      state = State::Done;
      return;
    }
    if (waiter) {
      // The waiter is moved out and the lock dropped before the call, because the waiter may come
      // back to this slot and mu is not recursive. Done is set first, so a second result cannot
      // call it again.
      Waiter w = std::move(waiter);
      state = State::Done;
      lk.unlock();
      w(std::move(p));
      return;
    }
    payload = std::move(p);
    state = State::Filled;
  }

  // An empty optional tells the waiter that no reply will come. Without a waiter the state stays
  // Cancelled, and a later on_ready() reports it.
  void cancel() {
    std::unique_lock lk(mu);
    if (state != State::Waiting) return;
    if (waiter) {
      Waiter w = std::move(waiter);
      state = State::Done;
      lk.unlock();
      w(std::nullopt);
      return;
    }
    state = State::Cancelled;
  }
};

}  // namespace detail

// The source is left with a null slot, so its destructor gives nothing up.
PendingReply::PendingReply(PendingReply&& other) noexcept : slot_(std::move(other.slot_)), id_(other.id_) {}

PendingReply& PendingReply::operator=(PendingReply&& other) noexcept {
  if (this != &other) {
    // The old slot has to learn that its receiver is gone before it is replaced. The
    // self-assignment test keeps a reply from releasing itself here.
    release();
    slot_ = std::move(other.slot_);
    id_ = other.id_;
  }
  return *this;
}

PendingReply::~PendingReply() { release(); }

void PendingReply::release() {
  if (!slot_) return;
  // Declared before the lock, so that the mutex is unlocked before the last reference to its slot
  // can go. After on_ready() slot_ is null and the function has already returned, which leaves
  // receiver true for the waiter.
  std::shared_ptr<detail::ReplySlot> slot = std::move(slot_);
  std::lock_guard lk(slot->mu);
  slot->receiver = false;
  slot->payload.reset();
}

bool PendingReply::ready() const {
  if (!slot_) return false;
  std::lock_guard lk(slot_->mu);
  // A cancelled call is ready too: on_ready() would run its callback at once, with no payload.
  return slot_->state == detail::ReplySlot::State::Filled || slot_->state == detail::ReplySlot::State::Cancelled;
}

// Uses up the reply. The callback runs here if the result is already in, otherwise later on
// whichever thread fills or cancels the slot. An empty function is accepted and the result is
// dropped.
void PendingReply::on_ready(std::function<void(std::optional<ReplyPayload>)> done) && {
  std::shared_ptr<detail::ReplySlot> slot = std::move(slot_);
  if (!slot) {
    if (done) done(std::nullopt);
    return;
  }
  std::unique_lock lk(slot->mu);
  using State = detail::ReplySlot::State;
  switch (slot->state) {
    case State::Waiting: slot->waiter = std::move(done); return;
    case State::Filled: {
      std::optional<ReplyPayload> p = std::move(slot->payload);
      // Moving from an optional leaves it holding a moved-from value, so it is cleared by hand.
      slot->payload.reset();
      slot->state = State::Done;
      lk.unlock();
      if (done) done(std::move(p));
      return;
    }
    case State::Cancelled:
    case State::Done:
      slot->state = State::Done;
      lk.unlock();
      if (done) done(std::nullopt);
      return;
  }
}

// ---- the client -----------------------------------------------------------------------

std::shared_ptr<Client> Client::create(std::shared_ptr<LineSink> sink) {
  return std::make_shared<Client>(std::move(sink));
}

Client::~Client() {
  std::map<int64_t, std::shared_ptr<detail::ReplySlot>> pending;
  {
    std::lock_guard lk(mu_);
    pending.swap(pending_);
  }
  // Callers still waiting get an empty result even if close() was never called.
  for (auto& [id, slot] : pending) slot->cancel();
}

CallResult<PendingReply> Client::call(std::string_view method, const Json& params) {
  // A listener or continuation may drop the last other holder meanwhile.
  const std::shared_ptr<Client> keep = weak_from_this().lock();
  int64_t id;
  std::shared_ptr<LineSink> sink;
  std::shared_ptr<detail::ReplySlot> replaced;
  PendingReply receiver;
  {
    std::lock_guard lk(mu_);
    if (closed_) return CallError::stopped();
    id = next_id_++;
    auto slot = std::make_shared<detail::ReplySlot>();
    // A slot already under this id is cancelled below instead of being overwritten, so that its
    // waiter is not left hanging.
    if (auto it = pending_.find(id); it != pending_.end()) replaced = std::move(it->second);
    // Stored before the line is sent, because the reply may arrive on another thread before
    // send_line() returns.
    pending_[id] = slot;
    receiver = PendingReply(slot, id);
    sink = sink_;
  }
  if (replaced) replaced->cancel();

  const std::string line = write_request(static_cast<uint64_t>(id), method, params);
  // A missing sink is treated as a failed write.
  std::optional<std::string> failure =
      sink ? sink->send_line(line) : std::optional<std::string>("The engine's input is closed.");
  if (failure) {
    std::shared_ptr<detail::ReplySlot> removed;
    {
      std::lock_guard lk(mu_);
      // The slot may be gone already if a reply or close() took it first; the caller gets the
      // write error either way.
      if (auto it = pending_.find(id); it != pending_.end()) {
        removed = std::move(it->second);
        pending_.erase(it);
      }
    }
    // Nobody waits on it yet: cancelling only marks it.
    if (removed) removed->cancel();
    return CallError::write(std::move(*failure));
  }
  return receiver;
}

namespace {

bool is_blank(std::string_view line) {
  size_t pos = 0;
  while (pos < line.size()) {
    const unicode::Char c = unicode::decode_at(line, pos);
    // A malformed byte counts as content, so such a line goes on to the parser and its failure is
    // logged. An empty line is blank.
    if (!c.valid || !unicode::is_white_space(c.cp)) return false;
    pos = c.end;
  }
  return true;
}

// The line as it is logged: without its line end.
std::string_view without_line_end(std::string_view line) {
  // In this order "\r\n" loses both characters, and no more than one line end is removed.
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

void warn(const std::string& message) { log_warn(kClientLogTarget, message); }

// Asked first so that no message is formatted when nobody would see it.
bool warnings_on() { return log_enabled(LogLevel::Warn, kClientLogTarget); }

}  // namespace

void Client::on_line(std::string_view line) {
  const std::shared_ptr<Client> keep = weak_from_this().lock();
  if (is_blank(line)) return;
  if (line.size() > kMaxClientLine) {
    if (warnings_on()) {
      warn(fmt::format("dropped an engine line (longer than {} bytes): {}", kMaxClientLine,
                       log_excerpt(without_line_end(line), 200)));
    }
    // The long line is never parsed; its head is enough to find the request it answers.
    on_overlong_line(line.substr(0, kOverlongHead));
    return;
  }
  Result<EngineLine> parsed = parse_engine_line(line);
  if (!parsed.ok()) {
    if (warnings_on()) {
      warn(fmt::format("dropped an engine line ({}): {}", parsed.error(), log_excerpt(without_line_end(line), 200)));
    }
    return;
  }

  if (auto* response = std::get_if<Response>(&*parsed)) {
    std::shared_ptr<detail::ReplySlot> slot;
    {
      std::lock_guard lk(mu_);
      if (auto it = pending_.find(response->id); it != pending_.end()) {
        slot = std::move(it->second);
        // Taken out before it is filled, so a second response with the same id is logged as
        // unknown.
        pending_.erase(it);
      }
    }
    if (slot) {
      slot->fill(std::move(response->payload));
    } else if (response->id != 0) {
      if (warnings_on()) warn(fmt::format("engine response to unknown request {}", response->id));
    } else if (warnings_on()) {
      warn(fmt::format("the engine couldn't read a request: {}", diagnostic_text(response->payload)));
    }
    return;
  }

  const EngineEvent& event = std::get<EngineEvent>(*parsed);
  std::vector<std::shared_ptr<const Listener>> listeners;
  {
    std::lock_guard lk(mu_);
    // A copy of the list lets a listener subscribe another one during the loop; the new one hears
    // the next event.
    listeners = listeners_;
  }
  for (const auto& listener : listeners) (*listener)(event);
}

void Client::on_overlong_line(std::string_view head) {
  const std::shared_ptr<Client> keep = weak_from_this().lock();
  const std::optional<int64_t> id = leading_response_id(head);
  // Without a readable id no caller can be told, and the line is just dropped.
  if (!id) return;
  std::shared_ptr<detail::ReplySlot> slot;
  {
    std::lock_guard lk(mu_);
    if (auto it = pending_.find(*id); it != pending_.end()) {
      slot = std::move(it->second);
      pending_.erase(it);
    }
  }
  if (!slot) return;
  if (warnings_on()) warn(fmt::format("the engine's reply to request {} was too long to read", *id));
  // The caller gets an engine error instead of waiting for a reply that was thrown away.
  slot->fill(EngineError{ErrorCode::Internal, std::string(kReplyTooLongText)});
}

void Client::subscribe(Listener listener) {
  // Shared, so that on_line() copies pointers and not the functions themselves.
  auto shared = std::make_shared<const Listener>(std::move(listener));
  std::lock_guard lk(mu_);
  listeners_.push_back(std::move(shared));
}

void Client::close() {
  const std::shared_ptr<Client> keep = weak_from_this().lock();
  std::map<int64_t, std::shared_ptr<detail::ReplySlot>> pending;
  {
    std::lock_guard lk(mu_);
    // Set under the same lock as the swap, so no call() can add a slot that would miss the
    // cancelling. A second close() finds an empty map.
    closed_ = true;
    pending.swap(pending_);
  }
  // In id order; each waiter may call back into the client.
  for (auto& [id, slot] : pending) slot->cancel();
}

bool Client::closed() const {
  std::lock_guard lk(mu_);
  return closed_;
}

size_t Client::pending_count() const {
  std::lock_guard lk(mu_);
  // Counts requests without an answer, including those whose PendingReply was dropped, since
  // release() leaves the map alone.
  return pending_.size();
}

}  // namespace velmora
