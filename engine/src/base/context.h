// Cancellable contexts: a background context never ends; a child made with
// with_cancel ends when it or any ancestor is cancelled.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace base {

class Context;

// Returned by after_done; stopping (or destroying) it removes the
// registration if the callback has not run yet.
class AfterDoneHandle {
 public:
  AfterDoneHandle() = default;
  AfterDoneHandle(AfterDoneHandle&& o) noexcept;
  AfterDoneHandle& operator=(AfterDoneHandle&& o) noexcept;
  AfterDoneHandle(const AfterDoneHandle&) = delete;
  AfterDoneHandle& operator=(const AfterDoneHandle&) = delete;
  ~AfterDoneHandle();

  void stop();
  bool empty() const { return !has_; }

 private:
  friend class Context;
  AfterDoneHandle(std::weak_ptr<void> state, uint64_t id);
  std::weak_ptr<void> state_;
  uint64_t id_ = 0;
  bool has_ = false;
};

class CancelHandle;

class Context {
 public:
  // A default-constructed context is a background context.
  Context();

  static Context background();
  static std::pair<Context, CancelHandle> with_cancel(const Context& parent);

  void cancel() const;
  bool is_done() const;
  // True when done within the timeout.
  bool wait_done(std::chrono::nanoseconds timeout) const;
  AfterDoneHandle after_done(std::function<void()> callback) const;

  bool cancellable() const;

  struct State;

 private:
  friend class CancelHandle;
  friend class AfterDoneHandle;
  explicit Context(std::shared_ptr<State> s) : s_(std::move(s)) {}
  std::shared_ptr<State> s_;
};

// Cancels its context when called; copies share the context.
class CancelHandle {
 public:
  CancelHandle() = default;
  void operator()();
  Context context() const { return Context(s_); }

 private:
  friend class Context;
  explicit CancelHandle(std::shared_ptr<Context::State> s) : s_(std::move(s)) {}
  std::shared_ptr<Context::State> s_;
};

}  // namespace base
