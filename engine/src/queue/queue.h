// The engine's job queue: jobs in the order they were accepted, the
// operations the protocol methods call, one worker thread that runs the jobs
// one at a time, and paced "job:update" / "job:removed" events.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "jobs/hooks.h"
#include "queue/job.h"
#include "settings/settings.h"

namespace queue {

using jobs::JobHooks;
using jobs::RunOutcome;

// Adding a link that is waiting or running already.
inline constexpr std::string_view kind_already_queued = "AlreadyQueued";
base::Error already_queued_error();  // "Already in the queue"

// One external program as the tools probe reports it.
struct ToolStatus {
  std::string name;
  bool found = false;
  std::string path;
  std::string hint;
  friend bool operator==(const ToolStatus&, const ToolStatus&) = default;
};

// Does the work of one job; the engine's runner implements it.
class JobRunner {
 public:
  virtual ~JobRunner() = default;
  virtual RunOutcome media(const base::Context& ctx, const std::string& input, const settings::Settings& settings,
                           const JobHooks& hooks) = 0;
  virtual RunOutcome import(const base::Context& ctx, const std::string& path, const settings::Settings& settings,
                            const JobHooks& hooks) = 0;
  virtual RunOutcome tldr(const base::Context& ctx, int64_t library_id, const settings::Settings& settings,
                          const JobHooks& hooks) = 0;
};

struct QueueConfig {
  std::shared_ptr<JobRunner> runner;  // required
  // Listeners; never called with the queue lock held, one thread at a time,
  // in the order the changes were made. The backend sends them as
  // "job:update" (data: the job) and "job:removed" (data: the id).
  std::function<void(const Job&)> on_update;
  std::function<void(int64_t id)> on_removed;
  // The current tool list; without it no program is ever missing.
  std::function<std::vector<ToolStatus>()> probe_tools;
  // The library entry that already holds an input, if any.
  std::function<base::Result<std::optional<Existing>>(const std::string& input)> find_existing;
  // Reads a TLDR model text by the summary's model rules: the program it
  // needs ("" for a local server that is not checked), or the rule's error
  // for a malformed text. Without it the summary module's rules are used.
  std::function<base::Result<std::string>(const std::string& tldr_model)> tldr_program;
  // Wall clock for started, finished and the transcribing estimate.
  std::function<LocalTime()> clock;
  // Least time between two "job:update" events of one job; zero: 100 ms.
  std::chrono::nanoseconds update_interval{0};
  // How long a context request waits for the user's answer; zero: 30 s.
  std::chrono::nanoseconds context_wait{0};
};

class Queue : public std::enable_shared_from_this<Queue> {
 public:
  static std::shared_ptr<Queue> create(QueueConfig config);
  ~Queue();
  Queue(const Queue&) = delete;
  Queue& operator=(const Queue&) = delete;

  // Queues the inputs; gives the queued and the refused records in input
  // order (inputs already active are left out).
  std::vector<Job> add(const std::vector<std::string>& inputs, const settings::Settings& settings);
  // A summary job for a library entry; the active one when there is one.
  Job add_tldr(int64_t library_id, const std::string& title, const settings::Settings& settings);
  base::Status retry(int64_t id, const std::string& tldr_model, const std::string& tldr_context);
  base::Status cancel(int64_t id);
  base::Status remove(int64_t id);
  base::Status confirm(int64_t id);
  void clear_finished();
  std::vector<Job> jobs() const;
  void answer_context(int64_t id, bool allow);
  // Holds the queue for quit attempt `attempt`; true when a job is running.
  bool prepare_quit(int64_t attempt);
  void resume(int64_t attempt);
  void forget_library_entry(int64_t library_id);
  void restore_library_entry(int64_t library_id);
  // Wakes the worker (after the tool list may have changed).
  void wake();

  // Starts the worker thread once; it ends when ctx is cancelled. Later
  // calls do nothing.
  void start_worker(const base::Context& ctx);
  // Waits until the worker thread has ended (true), or the timeout.
  bool wait_worker_stopped(std::chrono::nanoseconds timeout) const;

  // The hooks the worker hands to the runner for a job (exposed for tests).
  JobHooks hooks_for(int64_t id);

  struct Impl;

 private:
  explicit Queue(QueueConfig config);
  void run_worker(const base::Context& ctx);
  std::unique_ptr<Impl> impl_;
};

// Sets the state's wake flag and wakes every waiter.
struct WakeState {
  std::mutex mu;
  std::condition_variable cv;
  bool wake = false;
};
void wake_queue(WakeState& state);

// The progress callback that the model step hands to the model download:
// the first call reports the "model" stage once (shared flag with the
// runner's own check), then every call passes the counts to the observers.
std::function<void(int64_t done, int64_t total)> model_progress_relay(std::shared_ptr<std::atomic<bool>> stage_reported,
                                                                      std::function<void(Stage)> on_stage,
                                                                      std::function<void(int64_t, int64_t)> first,
                                                                      std::function<void(int64_t, int64_t)> second);

}  // namespace queue
