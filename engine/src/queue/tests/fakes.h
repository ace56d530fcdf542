// Test doubles for the queue: an event recorder, a scriptable runner and a
// tool list that tests can change while the worker runs.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "queue/queue.h"

namespace queue_test {

using namespace std::chrono_literals;

// One callback of the queue as it arrived. On a removal the job field stays a default Job whose
// own id is 0, so match on the outer id. The time is from the steady clock, so gaps between two
// events can be measured.
struct Event {
  std::chrono::steady_clock::time_point at;
  bool removed = false;
  queue::Job job;  // for an update
  int64_t id = 0;  // job id (both kinds)
};

// Log shared by the thread that delivers events and the test thread that reads them. mu_ guards
// events_, and each append notifies, so a waiting test looks again after every new event.
class Recorder {
 public:
  void update(const queue::Job& j) {
    std::lock_guard<std::mutex> lk(mu_);
    events_.push_back(Event{std::chrono::steady_clock::now(), false, j, j.id});
    cv_.notify_all();
  }
  void removed(int64_t id) {
    std::lock_guard<std::mutex> lk(mu_);
    events_.push_back(Event{std::chrono::steady_clock::now(), true, {}, id});
    cv_.notify_all();
  }
  std::vector<Event> events() const {
    // The copy is made under the lock, so a test can walk its list while the worker still appends
    // to the real one.
    std::lock_guard<std::mutex> lk(mu_);
    return events_;
  }
  void clear() {
    // Waits after this call see only events appended later. An event still on its way lands after
    // the clear, so let expected events arrive first.
    std::lock_guard<std::mutex> lk(mu_);
    events_.clear();
  }
  // Waits until some recorded update satisfies pred; gives it.
  bool wait_update(const std::function<bool(const queue::Job&)>& pred, std::chrono::milliseconds timeout = 5000ms,
                   queue::Job* out = nullptr) {
    std::unique_lock<std::mutex> lk(mu_);
    // The condition is tested before the first sleep, so an update recorded before the call counts
    // too. The scan runs from the oldest event, so out receives the earliest match, not the
    // newest. pred runs with mu_ held and must not call back into the recorder.
    return cv_.wait_for(lk, timeout, [&] {
      for (const auto& e : events_) {
        if (!e.removed && pred(e.job)) {
          if (out) *out = e.job;
          return true;
        }
      }
      return false;
    });
  }
  // Waits for the update that finishes job id; gives it (a default Job and
  // a test failure on timeout).
  queue::Job wait_finished(int64_t id, std::chrono::milliseconds timeout = 5000ms) {
    queue::Job j;
    // EXPECT rather than ASSERT, because an ASSERT returns without a value and this function must
    // return a Job.
    EXPECT_TRUE(
        wait_update([id](const queue::Job& x) { return x.id == id && queue::is_finished(x.state); }, timeout, &j))
        << "job " << id << " did not finish";
    return j;
  }
  // Events are delivered by whichever thread is delivering: wait for them.
  std::vector<Event> wait_events(size_t n, std::chrono::milliseconds timeout = 5000ms) const {
    std::unique_lock<std::mutex> lk(mu_);
    // The result of the wait is dropped: on timeout the caller gets fewer than n events, and it
    // may get more than n, so callers check the size themselves.
    cv_.wait_for(lk, timeout, [&] { return events_.size() >= n; });
    return events_;
  }
  std::vector<queue::Job> updates_of(int64_t id) const {
    std::lock_guard<std::mutex> lk(mu_);
    std::vector<queue::Job> out;
    for (const auto& e : events_) {
      if (!e.removed && e.id == id) out.push_back(e.job);
    }
    return out;
  }

 private:
  // Mutable, so that the const readers can lock and wait.
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::vector<Event> events_;
};

using RunFn = std::function<queue::RunOutcome(const base::Context&, const std::string& input, int64_t library_id,
                                              const settings::Settings&, const queue::JobHooks&)>;

// Notes each run, then hands it to the matching function, or returns a default outcome when none
// is set. All three share the RunFn shape: media and import pass library id 0, tldr passes an
// empty input. Set a function before queueing the job that needs it, since the worker may start
// that job at once.
class FakeRunner : public queue::JobRunner {
 public:
  RunFn on_media, on_import, on_tldr;
  std::mutex mu;
  std::vector<std::string> ran;  // "media:<input>", "tldr:<id>", ...
  // Runs parallel to ran: entry i holds the settings of run i.
  std::vector<settings::Settings> ran_settings;

  queue::RunOutcome media(const base::Context& ctx, const std::string& input, const settings::Settings& s,
                          const queue::JobHooks& h) override {
    note("media:" + input, s);
    return on_media ? on_media(ctx, input, 0, s, h) : queue::RunOutcome{};
  }
  queue::RunOutcome import(const base::Context& ctx, const std::string& input, const settings::Settings& s,
                           const queue::JobHooks& h) override {
    note("import:" + input, s);
    return on_import ? on_import(ctx, input, 0, s, h) : queue::RunOutcome{};
  }
  queue::RunOutcome tldr(const base::Context& ctx, int64_t id, const settings::Settings& s,
                         const queue::JobHooks& h) override {
    note("tldr:" + std::to_string(id), s);
    return on_tldr ? on_tldr(ctx, "", id, s, h) : queue::RunOutcome{};
  }
  std::vector<std::string> runs() {
    std::lock_guard<std::mutex> lk(mu);
    return ran;
  }

 private:
  // Called before the scripted function, so a run is listed while its job is still blocked. Both
  // lists grow under one lock and keep the same length.
  void note(std::string what, const settings::Settings& s) {
    std::lock_guard<std::mutex> lk(mu);
    ran.push_back(std::move(what));
    ran_settings.push_back(s);
  }
};

class Tools {
 public:
  explicit Tools(std::vector<std::string> found) : found_(std::move(found)) {}
  void set(std::vector<std::string> found) {
    std::lock_guard<std::mutex> lk(mu_);
    // The next probe sees the new list; one already in progress finishes with the old list, as
    // both hold mu_.
    found_ = std::move(found);
  }
  std::vector<queue::ToolStatus> probe() {
    std::lock_guard<std::mutex> lk(mu_);
    ++probes_;
    std::vector<queue::ToolStatus> out;
    // The result has one entry for each of these names in this order, found or not. With found_
    // holding only "ffmpeg", the second entry alone is marked found. A name in found_ that is not
    // listed here has no effect.
    for (const char* name : {"yt-dlp", "ffmpeg", "whisper-cli", "claude", "codex", "grok", "opencode", "lms"}) {
      queue::ToolStatus t;
      t.name = name;
      for (const auto& f : found_) {
        if (f == name) t.found = true;
      }
      out.push_back(t);
    }
    return out;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> found_;
  int probes_ = 0;
};

inline settings::Settings test_settings() {
  settings::Settings s;
  s.model = "base";
  s.language = "en";
  s.tldrModel = "claude:sonnet";
  return s;
}

// A queue with a recorder, a fake runner and (optionally) a running worker.
struct Harness {
  std::shared_ptr<Recorder> rec = std::make_shared<Recorder>();
  std::shared_ptr<FakeRunner> runner = std::make_shared<FakeRunner>();
  std::shared_ptr<Tools> tools;
  std::shared_ptr<queue::Queue> q;
  base::Context worker_ctx;
  base::CancelHandle stop_worker;

  // `real` replaces the fake runner (end-to-end tests).
  explicit Harness(queue::QueueConfig cfg = {}, bool start = false, std::shared_ptr<queue::JobRunner> real = nullptr) {
    // Whatever runner and listeners cfg carried are replaced here; its other members reach the
    // queue unchanged.
    cfg.runner = real ? real : runner;
    // The listeners hold their own reference to the recorder instead of the harness, so an event
    // delivered late still has somewhere to go.
    auto r = rec;
    cfg.on_update = [r](const queue::Job& j) { r->update(j); };
    cfg.on_removed = [r](int64_t id) { r->removed(id); };
    q = queue::Queue::create(std::move(cfg));
    if (start) start_worker();
  }
  void start_worker() {
    // The handle is kept because it is what ends the worker. Call this once per harness: a second
    // call would overwrite it.
    auto [c, h] = base::Context::with_cancel(base::Context::background());
    worker_ctx = c;
    stop_worker = h;
    q->start_worker(worker_ctx);
  }
  ~Harness() {
    // Without a started worker there is nothing to stop. Otherwise cancel first and then wait,
    // since the thread ends only on cancellation.
    if (worker_ctx.cancellable()) {
      stop_worker();
      q->wait_worker_stopped(10s);
    }
  }
};

}  // namespace queue_test
