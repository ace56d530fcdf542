/*
 * Implements cancellation as a tree of shared states: cancelling one state wakes its waiters, then
 * cancels its children, then runs its callbacks. Contexts and cancel handles share ownership of a
 * state, while parents and callback handles refer to it weakly. Each state has its own mutex, and
 * callbacks run with that mutex released.
 */
#include "base/context.h"

#include <limits>

namespace base {

// `lock` guards the lists, `next_id` and `done`. `cancellable` is set before the state is shared
// and is read without the lock.
struct Context::State {
  std::mutex lock;
  std::vector<std::weak_ptr<State>> children;
  std::vector<std::pair<uint64_t, std::function<void()>>> callbacks;
  uint64_t next_id = 0;
  bool done = false;
  std::condition_variable done_signal;
  bool cancellable = false;
};

namespace {

void cancel_state(const std::shared_ptr<Context::State>& s) {
  std::vector<std::weak_ptr<Context::State>> children;
  std::vector<std::pair<uint64_t, std::function<void()>>> callbacks;
  {
    std::lock_guard<std::mutex> g(s->lock);
    // Only the first cancel gets past this point, so callbacks run at most once.
    if (s->done) return;
    s->done = true;
    // Taking the lists out lets the callbacks run unlocked, so they may query or stop things on
    // this same context without deadlock.
    children.swap(s->children);
    callbacks.swap(s->callbacks);
  }
  s->done_signal.notify_all();
  for (auto& w : children)
    if (auto c = w.lock()) cancel_state(c);
  for (auto& [id, cb] : callbacks) {
    if (cb) cb();
    // Frees what the callback captured before the next one runs.
    cb = nullptr;
  }
}

}  // namespace

Context::Context() : s_(std::make_shared<State>()) {}

Context Context::background() { return Context(); }

std::pair<Context, CancelHandle> Context::with_cancel(const Context& parent) {
  auto child = std::make_shared<State>();
  child->cancellable = true;
  const auto& p = parent.s_;
  if (p && p->cancellable) {
    std::unique_lock<std::mutex> g(p->lock);
    if (p->done) {
      g.unlock();
      cancel_state(child);
    } else {
      // Drops entries of destroyed children so a long-lived parent's list does not keep growing.
      std::erase_if(p->children, [](const std::weak_ptr<State>& w) { return w.expired(); });
      p->children.push_back(child);
    }
  }
  return {Context(child), CancelHandle(child)};
}

void Context::cancel() const { cancel_state(s_); }

bool Context::is_done() const {
  std::lock_guard<std::mutex> g(s_->lock);
  return s_->done;
}

bool Context::cancellable() const { return s_->cancellable; }

bool Context::wait_done(std::chrono::nanoseconds timeout) const {
  using clock = std::chrono::steady_clock;
  auto now = clock::now();
  // Compares against the time left on the clock, because adding a huge timeout to `now` would
  // overflow.
  bool has_deadline = timeout < (clock::time_point::max() - now);
  auto deadline = has_deadline ? now + timeout : clock::time_point::max();
  std::unique_lock<std::mutex> g(s_->lock);
  while (!s_->done) {
    if (!has_deadline) {
      // Waits in slices of an hour; the loop ends only once `done` is set.
      s_->done_signal.wait_for(g, std::chrono::seconds(3600));
      continue;
    }
    auto left = deadline - clock::now();
    if (left <= clock::duration::zero()) return false;
    s_->done_signal.wait_for(g, left);
  }
  return true;
}

// On a context that cannot be cancelled, the callback is dropped without running. On one already
// done, it runs at once on the calling thread and the handle is empty.
AfterDoneHandle Context::after_done(std::function<void()> callback) const {
  if (!s_->cancellable) return {};
  std::unique_lock<std::mutex> g(s_->lock);
  if (s_->done) {
    g.unlock();
    if (callback) callback();
    return {};
  }
  uint64_t id = s_->next_id++;
  s_->callbacks.emplace_back(id, std::move(callback));
  return AfterDoneHandle(std::weak_ptr<void>(std::static_pointer_cast<void>(s_)), id);
}

void CancelHandle::operator()() {
  if (!s_) return;
  // The local copy keeps the state alive while callbacks run, even if one destroys this handle.
  auto s = std::move(s_);
  s_.reset();
  cancel_state(s);
}

AfterDoneHandle::AfterDoneHandle(std::weak_ptr<void> state, uint64_t id)
    : state_(std::move(state)), id_(id), has_(true) {}

AfterDoneHandle::AfterDoneHandle(AfterDoneHandle&& o) noexcept : state_(std::move(o.state_)), id_(o.id_), has_(o.has_) {
  o.has_ = false;
  o.state_.reset();
}

AfterDoneHandle& AfterDoneHandle::operator=(AfterDoneHandle&& o) noexcept {
  if (this != &o) {
    // The registration held so far is removed before the new one is taken over.
    stop();
    state_ = std::move(o.state_);
    id_ = o.id_;
    has_ = o.has_;
    o.has_ = false;
    o.state_.reset();
  }
  return *this;
}

AfterDoneHandle::~AfterDoneHandle() { stop(); }

void AfterDoneHandle::stop() {
  if (!has_) return;
  has_ = false;
  auto locked = state_.lock();
  state_.reset();
  if (!locked) return;
  auto s = std::static_pointer_cast<Context::State>(locked);
  // Declared before the guard and so destroyed after it: the callback's captures may call `stop`
  // on this context as they are released, which would deadlock under the lock.
  std::function<void()> removed;  // released outside the lock
  std::lock_guard<std::mutex> g(s->lock);
  std::erase_if(s->callbacks, [&](auto& e) {
    if (e.first != id_) return false;
    removed = std::move(e.second);
    return true;
  });
}

}  // namespace base
