/*
 * Runs jobs one at a time on a worker thread and reports changes through callbacks. Public calls
 * change entries under the queue lock and put events in an outbox; deliver() then calls the
 * callbacks with the lock released, and wake() starts another worker pass. A pass probes the
 * tools, sorts pending jobs into ready and waiting, runs the ready job with the lowest id and
 * records its outcome. Hooks carry progress back from the run, paced by a timer thread. A state
 * change that makes a job active, pending or neither must reach track(), or the indexes go wrong.
 */
#include "queue/queue.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <thread>
#include <utility>
#include <variant>

#include "base/unicode.h"
#include "base/url.h"
#include "summary/long.h"
#include "summary/providers.h"
#include "transcriptfile/transcriptfile.h"

namespace queue {

using Clock = std::chrono::steady_clock;

base::Error already_queued_error() { return base::Error("Already in the queue", kind_already_queued); }

// The flag stays set until the worker takes it, so a wake that comes in the middle of a pass is
// not lost.
void wake_queue(WakeState& state) {
  std::lock_guard<std::mutex> lk(state.mu);
  state.wake = true;
  state.cv.notify_all();
}

std::function<void(int64_t, int64_t)> model_progress_relay(std::shared_ptr<std::atomic<bool>> stage_reported,
                                                           std::function<void(Stage)> on_stage,
                                                           std::function<void(int64_t, int64_t)> first,
                                                           std::function<void(int64_t, int64_t)> second) {
  return [stage_reported = std::move(stage_reported), on_stage = std::move(on_stage), first = std::move(first),
          second = std::move(second)](int64_t done, int64_t total) {
    // exchange() returns the old value, so among relays that share the flag just the first report
    // announces the stage. The flag is used up even when on_stage is empty.
    if (!stage_reported->exchange(true) && on_stage) on_stage(Stage::Model);
    if (first) first(done, total);
    if (second) second(done, total);
  };
}

namespace {

// One-shot answer of a context request. Closing without a value is a "no".
struct AnswerChannel {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<bool> value;
  bool closed = false;

  void send(bool v) {
    std::lock_guard<std::mutex> lk(mu);
    // The first answer stands, and one that comes after close() is dropped. close() keeps a value
    // already sent, so a yes followed by a close still reads as yes.
    if (closed || value) return;
    value = v;
    cv.notify_all();
  }
  void close() {
    std::lock_guard<std::mutex> lk(mu);
    closed = true;
    cv.notify_all();
  }
};

// A job with the queue's own bookkeeping. Callbacks and callers get copies of `job` alone; the
// other members are used under the queue lock.
struct Entry {
  Job job;
  std::shared_ptr<AnswerChannel> answer;
  std::vector<std::string> details;
  // Why the summary was left out when the job started; finish() turns it into a warning.
  std::string skipped_tldr;
  std::optional<Clock::time_point> last_send;
  // True while a deferred update is with the timer.
  bool pending = false;
  // Counts updates sent. A deferred update remembers the count it was made at and is void once the
  // count has moved on.
  uint64_t send_count = 0;
  std::optional<base::CancelHandle> cancel;
  std::optional<LocalTime> transcribing_start;
  // The library id taken away by forget_library_entry(), or 0 for none.
  int64_t stash_id = 0;
  bool stash_retry = false;
};

using Event = std::variant<Job, int64_t>;

// Works on the instants, so differing UTC offsets do not matter. Negative when b is before a.
double seconds_between(const LocalTime& a, const LocalTime& b) {
  return std::chrono::duration<double>(b.instant - a.instant).count();
}

std::string trim_right_blanks(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.pop_back();
  return s;
}

// Splits an error's full text into its first line and the further lines.
void split_error(const std::string& text, std::string& first, std::optional<std::vector<std::string>>& rest) {
  // "a\nb\n\n" gives first "a" and rest {"b"}: blank lines at the end are dropped, those in
  // between stay. Without a line feed, rest stays empty.
  auto nl = text.find('\n');
  first = trim_right_blanks(text.substr(0, nl));
  rest.reset();
  if (nl == std::string::npos) return;
  std::vector<std::string> lines;
  size_t start = nl + 1;
  while (true) {
    auto next = text.find('\n', start);
    lines.push_back(text.substr(start, next == std::string::npos ? std::string::npos : next - start));
    if (next == std::string::npos) break;
    start = next + 1;
  }
  // A text that ends in a line feed has no further line after it.
  while (!lines.empty() && trim_right_blanks(lines.back()).empty()) lines.pop_back();
  if (!lines.empty()) rest = std::move(lines);
}

// An empty string means that there is no program to look for, as with ollama and llamacpp. An
// error means that the model text could not be parsed.
base::Result<std::string> default_tldr_program(const std::string& model) {
  auto choice = summary::parse_model_choice(model);
  if (!choice.ok()) return choice.error();
  switch (choice->provider) {
    case summary::Provider::ollama:
    case summary::Provider::llamacpp: return std::string();
    default: return std::string(summary::program_name(choice->provider));
  }
}

}  // namespace

struct Queue::Impl {
  // A zero or negative duration counts as unset and gets its default, 100 ms between paced updates
  // or 30 s for a context answer. The clock and program lookup are filled in too, so later code
  // calls them without a check.
  explicit Impl(QueueConfig c) : cfg(std::move(c)) {
    if (cfg.update_interval <= std::chrono::nanoseconds::zero()) {
      cfg.update_interval = std::chrono::milliseconds(100);
    }
    if (cfg.context_wait <= std::chrono::nanoseconds::zero()) { cfg.context_wait = std::chrono::seconds(30); }
    if (!cfg.clock) cfg.clock = local_now;
    if (!cfg.tldr_program) cfg.tldr_program = default_tldr_program;
  }

  QueueConfig cfg;

  // Lock order: this one first, then timer.mu or an answer channel's lock, never the other way
  // round.
  mutable std::mutex mu;     // the queue lock
  std::list<Entry> entries;  // in queue order, which is id order
  // Indexes over entries, kept by track() so that the worker's pass costs
  // the same however long the queue is.
  std::unordered_map<int64_t, std::list<Entry>::iterator> by_id;
  // These three sets sort by id, which is queue order, so ready.begin() is the next job to run.
  std::set<int64_t> pending;                              // queued or waiting
  std::set<int64_t> ready;                                // pending and, at the last look, needing no missing program
  std::set<int64_t> unchecked;                            // pending and not looked at with the current tool list
  std::unordered_map<std::string, size_t> active_inputs;  // of active media and import jobs
  // The tool list of the worker's last pass; the outer optional is empty
  // before the first pass.
  std::optional<std::optional<std::vector<ToolStatus>>> seen_tools;
  // Starts at 1, so that 0 can stand for no job in run_worker() and for refused inputs in add().
  int64_t next_id = 1;
  // Copies of changed jobs and ids of removed ones, in the order of the changes.
  std::vector<Event> outbox;
  // The quit attempt that keeps new jobs from starting, 0 for none; `resumed` is the highest
  // attempt called off so far.
  int64_t hold = 0;
  int64_t resumed = 0;
  // True while a thread is sending in deliver().
  bool delivering = false;

  WakeState wake_state;
  std::once_flag worker_once;
  struct StopState {
    std::mutex mu;
    std::condition_variable cv;
    bool started = false;
    bool stopped = false;
  };
  // Shared, because the worker signals its end after letting go of the queue, when Impl may be
  // gone.
  std::shared_ptr<StopState> stop_state = std::make_shared<StopState>();

  // Deferred updates: one timer thread for all jobs.
  struct Timer {
    std::mutex mu;
    std::condition_variable cv;
    // Sorted by due time; the value is the job id with its send count at scheduling.
    std::multimap<Clock::time_point, std::pair<int64_t, uint64_t>> due;
    bool stop = false;
    std::thread thread;
  } timer;

  ~Impl() {
    {
      // Set under the lock, so the timer thread cannot miss it between its check and its wait.
      std::lock_guard<std::mutex> lk(timer.mu);
      timer.stop = true;
      timer.cv.notify_all();
    }
    if (timer.thread.joinable()) {
      if (timer.thread.get_id() == std::this_thread::get_id()) {
        timer.thread.detach();
      } else {
        timer.thread.join();
      }
    }
  }

  // Call under mu. List nodes do not move, so the pointer holds until this very entry is erased.
  Entry* find(int64_t id) {
    auto it = by_id.find(id);
    return it == by_id.end() ? nullptr : &*it->second;
  }

  // Confirm is active but not pending: the worker must not look at such a job yet.
  static bool is_pending(JobState s) { return s == JobState::Queued || s == JobState::Waiting; }

  // Keeps the indexes in step with a job's state going from `from` (none:
  // a job new to the queue) to its current one (none: leaving the queue).
  void track(const Job& j, std::optional<JobState> from, std::optional<JobState> to) {
    const bool was_active = from && is_active(*from), now_active = to && is_active(*to);
    // Summary jobs have no input text; active_tldr() finds them by library id. When the last
    // active job of an input ends, its key goes and has_active_input() lets the input in again.
    if (j.kind != JobKind::Tldr && was_active != now_active) {
      if (now_active) {
        ++active_inputs[j.input];
      } else if (auto it = active_inputs.find(j.input); it != active_inputs.end() && --it->second == 0) {
        active_inputs.erase(it);
      }
    }
    const bool was_pending = from && is_pending(*from), now_pending = to && is_pending(*to);
    // A move between Queued and Waiting changes nothing here. Confirm to Queued enters the job as
    // unchecked; Queued to Running takes it out of all three sets.
    if (now_pending && !was_pending) {
      pending.insert(j.id);
      unchecked.insert(j.id);
    } else if (!now_pending && was_pending) {
      pending.erase(j.id);
      ready.erase(j.id);
      unchecked.erase(j.id);
    }
  }

  void set_state(Entry& e, JobState s) {
    // track() needs the old state, so it comes before the write.
    track(e.job, e.job.state, s);
    e.job.state = s;
  }

  // Callers check beforehand that the id exists. References to the entry are dead afterwards.
  void remove_entry(int64_t id) {
    if (auto it = by_id.find(id); it != by_id.end()) {
      track(it->second->job, it->second->job.state, std::nullopt);
      entries.erase(it->second);
      by_id.erase(it);
    }
    outbox.emplace_back(id);
  }

  // Under mu.
  void publish(Entry& e, bool forced) {
    // With a 100 ms interval and a send at 0 ms, an unforced change at 30 ms sets a timer for 100
    // ms; one at 60 ms finds `pending` set and adds nothing, and the timer then sends the job as
    // it is by that time. A forced update goes into the outbox at once and raises send_count,
    // which voids the timer entry.
    auto now = Clock::now();
    if (!forced && e.last_send && now - *e.last_send < cfg.update_interval) {
      if (e.pending) return;
      e.pending = true;
      schedule(e.job.id, e.send_count, *e.last_send + cfg.update_interval);
      return;
    }
    e.last_send = now;
    e.pending = false;
    ++e.send_count;
    outbox.emplace_back(e.job);
  }

  // Called with mu held. The timer thread starts with the first deferred update.
  void schedule(int64_t id, uint64_t count, Clock::time_point when) {
    std::lock_guard<std::mutex> lk(timer.mu);
    if (timer.stop) return;
    timer.due.emplace(when, std::make_pair(id, count));
    if (!timer.thread.joinable()) {
      try {
        timer.thread = std::thread([this] { timer_loop(); });
      } catch (const std::system_error&) {
        // Without a timer the next forced update carries the change.
        timer.due.clear();
        return;
      }
    }
    timer.cv.notify_all();
  }

  void timer_loop() {
    std::unique_lock<std::mutex> lk(timer.mu);
    while (!timer.stop) {
      if (timer.due.empty()) {
        timer.cv.wait(lk);
        continue;
      }
      auto it = timer.due.begin();
      // The earliest entry is looked up again after each wait, since a new one may have been put
      // in front of it.
      if (Clock::now() < it->first) {
        timer.cv.wait_until(lk, it->first);
        continue;
      }
      auto [id, count] = it->second;
      timer.due.erase(it);
      // publish() holds mu when schedule() takes timer.mu. Keeping timer.mu while taking mu here
      // would reverse that order and could deadlock.
      lk.unlock();
      {
        std::lock_guard<std::mutex> qlk(mu);
        Entry* e = find(id);
        // A stored count of 4 against a current 5 means that another update has already carried
        // the change.
        if (e && e->pending && e->send_count == count) publish(*e, true);
      }
      deliver();
      lk.lock();
    }
  }

  // Call without mu. One thread sends at a time, which keeps callbacks in outbox order. Another
  // caller, or a callback that calls into the queue, returns at once and leaves its events to the
  // thread that is sending.
  void deliver() {
    std::unique_lock<std::mutex> lk(mu);
    if (delivering) return;
    delivering = true;
    while (!outbox.empty()) {
      std::vector<Event> batch;
      batch.swap(outbox);
      // Callbacks run without the lock, so they may call the queue's methods.
      lk.unlock();
      for (auto& ev : batch) {
        if (auto* j = std::get_if<Job>(&ev)) {
          if (cfg.on_update) cfg.on_update(*j);
        } else if (cfg.on_removed) {
          cfg.on_removed(std::get<int64_t>(ev));
        }
      }
      lk.lock();
    }
    delivering = false;
  }

  void wake() { wake_queue(wake_state); }

  bool has_active_input(const std::string& input) const { return active_inputs.count(input) != 0; }

  const Entry* active_tldr(int64_t library_id) const {
    for (const auto& e : entries) {
      if (is_active(e.job.state) && e.job.kind == JobKind::Tldr && e.job.libraryId == library_id) { return &e; }
    }
    return nullptr;
  }

  // Gives the job its id and files it by its state, so the caller must set the state first. Use
  // the returned reference under mu.
  Entry& append(Job job) {
    job.id = next_id++;
    entries.push_back(Entry{});
    Entry& e = entries.back();
    e.job = std::move(job);
    by_id[e.job.id] = std::prev(entries.end());
    track(e.job, std::nullopt, e.job.state);
    publish(e, true);
    return e;
  }

  // Applies a change to a running job and sends a paced update.
  template <class F>
  void with_running(int64_t id, F&& change) {
    {
      std::lock_guard<std::mutex> lk(mu);
      Entry* e = find(id);
      // Late reports for a job that has ended or gone are dropped, so a hook cannot alter a
      // finished job.
      if (!e || e->job.state != JobState::Running) return;
      change(*e);
      publish(*e, false);
    }
    deliver();
  }

  // Import and summary jobs do not wait for programs, and without a tool list nothing counts as
  // missing. With ffmpeg alone found, a web link gives yt-dlp and whisper-cli, any other media
  // input just whisper-cli.
  std::vector<std::string> missing_programs(const Job& job, const std::optional<std::vector<ToolStatus>>& tools) {
    std::vector<std::string> out;
    if (!tools || job.kind != JobKind::Media) return out;
    std::vector<std::string> needed;
    if (base::is_web_link(job.input)) needed.push_back("yt-dlp");
    needed.push_back("ffmpeg");
    needed.push_back("whisper-cli");
    for (const auto& name : needed) {
      bool found = false;
      for (const auto& t : *tools) {
        if (t.name == name && t.found) found = true;
      }
      if (!found) out.push_back(name);
    }
    return out;
  }

  // The message of a TLDR model whose program cannot run; nothing when it can.
  std::optional<std::string> check_tldr_provider(const std::string& model,
                                                 const std::optional<std::vector<ToolStatus>>& tools) {
    auto program = cfg.tldr_program(model);
    if (!program.ok()) return program.error().text();
    // No program needed, or no tool list to check against, lets the model pass.
    if (program->empty() || !tools) return std::nullopt;
    for (const auto& t : *tools) {
      if (t.name == *program && t.found) return std::nullopt;
    }
    return fmt::format("{} is not installed", *program);
  }

  bool held() const { return hold != 0; }

  void record_outcome(Entry& e, const RunOutcome& outcome, bool cancelled) {
    // finish() writes the state itself, so the old one is kept here for track().
    const JobState before = e.job.state;
    finish(e, outcome, cancelled);
    track(e.job, before, e.job.state);
  }
  void finish(Entry& e, const RunOutcome& outcome, bool cancelled);
};

Queue::Queue(QueueConfig config) : impl_(std::make_unique<Impl>(std::move(config))) {}

Queue::~Queue() = default;

std::shared_ptr<Queue> Queue::create(QueueConfig config) {
  // shared_from_this() in hooks_for() and start_worker() needs a queue that a shared_ptr owns.
  return std::shared_ptr<Queue>(new Queue(std::move(config)));
}

std::vector<Job> Queue::add(const std::vector<std::string>& inputs, const settings::Settings& settings) {
  struct Candidate {
    transcriptfile::Classified c;
    std::optional<Existing> existing;
  };
  // Inputs are classified and looked up before the lock is taken, so a slow lookup does not hold
  // up the worker or other callers.
  std::vector<Candidate> candidates;
  for (const auto& text : inputs) {
    if (base::trim_space(text).empty()) continue;
    Candidate cand;
    cand.c = transcriptfile::classify_input(text);
    if (cand.c.refusal.empty() && cand.c.kind == transcriptfile::InputKind::Media && impl_->cfg.find_existing) {
      auto found = impl_->cfg.find_existing(cand.c.input);
      // A failed lookup counts as no entry found, and the input is queued without a question.
      if (found.ok()) cand.existing = *found;
    }
    candidates.push_back(std::move(cand));
  }

  std::vector<Job> result;
  const std::string label = settings.label();
  {
    std::lock_guard<std::mutex> lk(impl_->mu);
    for (auto& cand : candidates) {
      Job job;
      job.input = cand.c.input;
      job.settings = settings;
      job.label = label;
      // A refused input comes back as Failed with id 0 but does not enter the queue, so no event
      // follows and it cannot be retried or removed.
      if (!cand.c.refusal.empty() || cand.c.kind == transcriptfile::InputKind::None) {
        job.state = JobState::Failed;
        job.error = cand.c.refusal;
        result.push_back(std::move(job));
        continue;
      }
      // Skipped without a result, so the result can be shorter than the inputs. append() counts an
      // input at once, so the same one twice in a call makes one job.
      if (impl_->has_active_input(job.input)) continue;
      job.kind = cand.c.kind == transcriptfile::InputKind::Import ? JobKind::Import : JobKind::Media;
      if (cand.existing) {
        job.existing = cand.existing;
        job.state = JobState::Confirm;
      } else {
        job.state = JobState::Queued;
      }
      result.push_back(impl_->append(std::move(job)).job);
    }
  }
  impl_->deliver();
  impl_->wake();
  return result;
}

Job Queue::add_tldr(int64_t library_id, const std::string& title, const settings::Settings& settings) {
  settings::Settings s = settings;
  s.tldr = true;
  Job out;
  {
    std::lock_guard<std::mutex> lk(impl_->mu);
    // An active summary of this entry is returned as it is, and the new title and settings are
    // ignored.
    if (const Entry* e = impl_->active_tldr(library_id)) return e->job;
    Job job;
    job.kind = JobKind::Tldr;
    job.libraryId = library_id;
    job.title = title;
    job.settings = s;
    job.label = s.label();
    job.state = JobState::Queued;
    out = impl_->append(std::move(job)).job;
  }
  impl_->deliver();
  impl_->wake();
  return out;
}

base::Status Queue::retry(int64_t id, const std::string& tldr_model, const std::string& tldr_context) {
  {
    std::lock_guard<std::mutex> lk(impl_->mu);
    Entry* e = impl_->find(id);
    if (!e) return base::Error(fmt::format("no job {}", id));
    const Job& old = e->job;
    Job job;
    // A failed or cancelled job runs again as the same kind. Another finished job with retryTldr
    // set becomes a summary job for the entry it saved. The new job gets a new id at the end of
    // the queue.
    if (old.state == JobState::Failed || old.state == JobState::Cancelled) {
      job.kind = old.kind;
      job.input = old.input;
      job.title = old.title;
      job.libraryId = old.kind == JobKind::Tldr ? old.libraryId : 0;
    } else {
      if (!is_finished(old.state) || !old.retryTldr) {
        return base::Error(fmt::format("job {} cannot be retried", id));
      }
      job.kind = JobKind::Tldr;
      job.libraryId = old.libraryId;
      job.title = old.title;
    }
    job.settings = old.settings;
    if (job.kind == JobKind::Tldr) {
      job.settings.tldrContext = tldr_context;
      if (!tldr_model.empty()) {
        // The checks come before remove_entry(), so a retry that is turned down leaves the old job
        // in place.
        auto check = impl_->cfg.tldr_program(tldr_model);
        if (!check.ok()) return check.error();
        job.settings.tldrModel = tldr_model;
      }
    } else if (impl_->has_active_input(job.input)) {
      return queue::already_queued_error();
    }
    impl_->remove_entry(id);  // `old` and `e` are gone from here on
    // If a summary of that entry is already active, the old job goes, none is added, and the call
    // succeeds.
    if (job.kind != JobKind::Tldr || !impl_->active_tldr(job.libraryId)) {
      job.state = JobState::Queued;
      job.label = job.settings.label();
      impl_->append(std::move(job));
    }
  }
  impl_->deliver();
  impl_->wake();
  return base::ok();
}

base::Status Queue::cancel(int64_t id) {
  std::optional<base::CancelHandle> running;
  {
    std::lock_guard<std::mutex> lk(impl_->mu);
    Entry* e = impl_->find(id);
    if (!e || !is_active(e->job.state)) { return base::Error(fmt::format("job {} is not pending or running", id)); }
    if (e->job.state == JobState::Running) {
      // The job stays Running until its runner returns. The handle is copied and called after the
      // lock is released, so nothing it sets off runs under mu.
      running = e->cancel;
    } else {
      // A job that has not started is removed and leaves no Cancelled entry.
      impl_->remove_entry(id);
    }
  }
  if (running) (*running)();
  impl_->deliver();
  return base::ok();
}

base::Status Queue::remove(int64_t id) {
  {
    std::lock_guard<std::mutex> lk(impl_->mu);
    Entry* e = impl_->find(id);
    if (!e) return base::Error(fmt::format("no job {}", id));
    if (e->job.state == JobState::Running) {
      return base::Error(fmt::format("job {} is running; cancel it instead", id));
    }
    impl_->remove_entry(id);
  }
  impl_->deliver();
  return base::ok();
}

base::Status Queue::confirm(int64_t id) {
  {
    std::lock_guard<std::mutex> lk(impl_->mu);
    Entry* e = impl_->find(id);
    if (!e || e->job.state != JobState::Confirm) {
      return base::Error(fmt::format("job {} is not waiting for confirmation", id));
    }
    // Makes the job pending and unchecked, so the next pass decides whether it has to wait for
    // programs.
    impl_->set_state(*e, JobState::Queued);
    e->job.existing.reset();
    impl_->publish(*e, true);
  }
  impl_->deliver();
  impl_->wake();
  return base::ok();
}

void Queue::clear_finished() {
  {
    std::lock_guard<std::mutex> lk(impl_->mu);
    for (auto it = impl_->entries.begin(); it != impl_->entries.end();) {
      if (is_finished(it->job.state)) {
        // No track() call is needed: finished jobs are in neither the pending sets nor
        // active_inputs.
        impl_->outbox.emplace_back(it->job.id);
        impl_->by_id.erase(it->job.id);
        it = impl_->entries.erase(it);
      } else {
        ++it;
      }
    }
  }
  impl_->deliver();
}

std::vector<Job> Queue::jobs() const {
  std::lock_guard<std::mutex> lk(impl_->mu);
  std::vector<Job> out;
  out.reserve(impl_->entries.size());
  for (const auto& e : impl_->entries) out.push_back(e.job);
  return out;
}

void Queue::answer_context(int64_t id, bool allow) {
  std::lock_guard<std::mutex> lk(impl_->mu);
  Entry* e = impl_->find(id);
  if (!e || !e->answer) return;
  // With the channel taken out, a second answer finds nothing. send() wakes ask_context(), which
  // clears the job's contextRequest.
  auto ch = std::move(e->answer);
  e->answer.reset();
  ch->send(allow);
}

bool Queue::prepare_quit(int64_t attempt) {
  std::lock_guard<std::mutex> lk(impl_->mu);
  // After resume(3) a late prepare_quit(3) no longer holds the queue, and prepare_quit(2) after
  // prepare_quit(4) leaves the hold at 4.
  if (impl_->resumed < attempt && impl_->hold < attempt) impl_->hold = attempt;
  for (const auto& e : impl_->entries) {
    if (e.job.state == JobState::Running) return true;
  }
  return false;
}

void Queue::resume(int64_t attempt) {
  {
    std::lock_guard<std::mutex> lk(impl_->mu);
    impl_->resumed = std::max(impl_->resumed, attempt);
    // A late resume(1) does not lift the hold of attempt 2.
    if (attempt >= impl_->hold) impl_->hold = 0;
  }
  impl_->wake();
}

void Queue::forget_library_entry(int64_t library_id) {
  {
    std::lock_guard<std::mutex> lk(impl_->mu);
    for (auto& e : impl_->entries) {
      if (is_finished(e.job.state) && e.job.libraryId == library_id) {
        // Put aside for restore_library_entry(). With no library entry there is nothing to
        // summarize, so the retry flag goes too.
        e.stash_id = library_id;
        e.stash_retry = e.job.retryTldr;
        e.job.libraryId = 0;
        e.job.retryTldr = false;
        impl_->publish(e, true);
      }
    }
  }
  impl_->deliver();
}

void Queue::restore_library_entry(int64_t library_id) {
  // 0 marks entries with nothing put aside, and the loop would match those.
  if (library_id == 0) return;
  {
    std::lock_guard<std::mutex> lk(impl_->mu);
    for (auto& e : impl_->entries) {
      if (e.stash_id == library_id) {
        e.job.libraryId = library_id;
        e.job.retryTldr = e.stash_retry;
        e.stash_id = 0;
        e.stash_retry = false;
        impl_->publish(e, true);
      }
    }
  }
  impl_->deliver();
}

void Queue::wake() { impl_->wake(); }

bool Queue::wait_worker_stopped(std::chrono::nanoseconds timeout) const {
  auto st = impl_->stop_state;
  std::unique_lock<std::mutex> lk(st->mu);
  // True at once if the worker was never started, false if the timeout passes first.
  return st->cv.wait_for(lk, timeout, [&] { return st->stopped || !st->started; });
}

// The hooks keep the queue alive and look the job up by id at each call, so one that comes after
// the entry has gone finds no job.
JobHooks Queue::hooks_for(int64_t id) {
  std::shared_ptr<Queue> self = shared_from_this();
  JobHooks h;
  // Blocks the calling thread until answer_context() is called, the wait runs out or the job is
  // cancelled. Anything but a yes gives false.
  h.ask_context = [self, id](const base::Context& job_ctx, uint64_t current, uint64_t requested) {
    Impl& q = *self->impl_;
    auto ch = std::make_shared<AnswerChannel>();
    {
      std::lock_guard<std::mutex> lk(q.mu);
      Entry* e = q.find(id);
      if (e && e->job.state == JobState::Running) {
        e->job.contextRequest = ContextRequest{current, requested};
        // An earlier question still open ends as a no.
        if (e->answer) e->answer->close();
        e->answer = ch;
        q.publish(*e, false);
      } else {
        // Makes the wait below return at once.
        ch->close();
      }
    }
    q.deliver();
    // Cancelling the job ends the wait early.
    auto stop = job_ctx.after_done([ch] { ch->close(); });
    std::optional<bool> answer;
    {
      std::unique_lock<std::mutex> lk(ch->mu);
      ch->cv.wait_for(lk, q.cfg.context_wait, [&] { return ch->value || ch->closed; });
      answer = ch->value;
    }
    {
      std::lock_guard<std::mutex> lk(q.mu);
      Entry* e = q.find(id);
      if (e && e->job.state == JobState::Running) {
        // A later question may have put its own channel here, which must stay.
        if (e->answer == ch) e->answer.reset();
        e->job.contextRequest.reset();
        q.publish(*e, false);
      }
    }
    q.deliver();
    stop.stop();
    return answer.value_or(false) && !job_ctx.is_done();
  };
  h.set_stage = [self, id](Stage stage) {
    Impl& q = *self->impl_;
    auto now = q.cfg.clock();
    q.with_running(id, [&](Entry& e) {
      e.job.stage = stage;
      e.job.etaS = 0;
      if (stage == Stage::Summarizing) e.job.line.clear();
      if (stage == Stage::Transcribing) e.transcribing_start = now;
    });
  };
  h.set_media = [self, id](const transcriptfile::Metadata& m) {
    self->impl_->with_running(id, [&](Entry& e) {
      if (!m.title.empty()) e.job.title = m.title;
      e.job.channel = m.channel;
      // Seconds plus nanoseconds / 1e9; dividing the whole count instead
      // rounds differently for some values.
      const int64_t ns = m.duration.count();
      // 1500000000 ns gives 1 + 0.5 = 1.5 s.
      e.job.durationS = static_cast<double>(ns / 1000000000) + static_cast<double>(ns % 1000000000) / 1e9;
    });
  };
  h.set_progress = [self, id](int64_t pct) {
    Impl& q = *self->impl_;
    auto now = q.cfg.clock();
    q.with_running(id, [&](Entry& e) {
      e.job.pct = pct;
      e.job.etaS = 0;
      // Below 3 percent or 10 seconds the estimate stays 0, which also rules out a division by
      // zero. 25 percent after 30 s gives 30 * 75 / 25 = 90 s.
      if (pct >= 3 && e.job.stage == Stage::Transcribing && e.transcribing_start) {
        double elapsed = seconds_between(*e.transcribing_start, now);
        if (elapsed >= 10) { e.job.etaS = elapsed * static_cast<double>(100 - pct) / static_cast<double>(pct); }
      }
    });
  };
  h.set_line = [self, id](const std::string& line) {
    self->impl_->with_running(id, [&](Entry& e) { e.job.line = line; });
  };
  h.set_status_line = h.set_line;
  h.set_peaks = [self, id](const std::vector<float>& peaks) {
    self->impl_->with_running(id, [&](Entry& e) { e.job.peaks = peaks; });
  };
  h.set_model_progress = [self, id](int64_t done, int64_t total) {
    self->impl_->with_running(id, [&](Entry& e) {
      e.job.modelDone = done;
      e.job.modelTotal = total;
    });
  };
  h.add_detail = [self, id](const std::string& text) {
    Impl& q = *self->impl_;
    std::lock_guard<std::mutex> lk(q.mu);
    // No update is sent; finish() joins the details into the warning, so a single one turns Done
    // into DoneWarning.
    if (Entry* e = q.find(id)) e->details.push_back(text);
  };
  return h;
}

void Queue::start_worker(const base::Context& ctx) {
  std::call_once(impl_->worker_once, [&] {
    std::shared_ptr<Queue> self = shared_from_this();
    auto st = impl_->stop_state;
    {
      std::lock_guard<std::mutex> lk(st->mu);
      st->started = true;
    }
    try {
      std::thread([self, ctx, st]() mutable {
        self->run_worker(ctx);
        // The queue is let go before the signal, so whoever sees `stopped` knows that this thread
        // no longer holds it.
        self.reset();
        std::lock_guard<std::mutex> lk(st->mu);
        st->stopped = true;
        st->cv.notify_all();
      }).detach();
    } catch (const std::system_error&) {
      // No thread came up; without this, wait_worker_stopped() would sit out its timeout.
      std::lock_guard<std::mutex> lk(st->mu);
      st->stopped = true;
      st->cv.notify_all();
    }
  });
}

void Queue::run_worker(const base::Context& ctx) {
  Impl& q = *impl_;
  WakeState& ws = q.wake_state;
  // The idle wait below watches the wake flag and not the context, so cancelling has to set the
  // flag.
  auto on_cancel = ctx.after_done([&ws] { wake_queue(ws); });
  while (!ctx.is_done()) {
    std::optional<std::vector<ToolStatus>> tools;
    if (q.cfg.probe_tools) tools = q.cfg.probe_tools();

    int64_t picked = 0;
    JobKind kind = JobKind::None;
    std::string input;
    int64_t library_id = 0;
    settings::Settings run_settings;
    base::Context job_ctx;
    base::CancelHandle job_cancel;
    {
      std::lock_guard<std::mutex> lk(q.mu);
      // A job's state (queued, or waiting for its missing programs) depends
      // only on the job and the tool list: only new jobs are looked at,
      // unless the list changed.
      if (!q.seen_tools || *q.seen_tools != tools) {
        q.seen_tools = tools;
        q.unchecked = q.pending;
      }
      // A job that has just become ready may be the one picked below; its
      // update waits until then, so it goes straight on to running.
      std::vector<int64_t> now_ready;
      for (int64_t id : q.unchecked) {
        Entry& e = *q.find(id);
        Job& j = e.job;
        auto missing = q.missing_programs(j, tools);
        if (missing.empty()) {
          q.ready.insert(id);
        } else {
          q.ready.erase(id);
        }
        JobState state = missing.empty() ? JobState::Queued : JobState::Waiting;
        std::optional<std::vector<std::string>> waiting;
        if (!missing.empty()) waiting = std::move(missing);
        if (state != j.state || waiting != j.waitingFor) {
          j.state = state;  // pending either way: the indexes stay
          j.waitingFor = std::move(waiting);
          if (state == JobState::Queued) {
            now_ready.push_back(id);
          } else {
            q.publish(e, true);
          }
        }
      }
      q.unchecked.clear();
      // The first ready job in queue order runs; a summary whose program
      // cannot run fails in its place.
      Entry* chosen = nullptr;
      // A summary that fails here leaves `ready` through set_state(), which is what moves the loop
      // on.
      while (!q.held() && !q.ready.empty()) {
        Entry& e = *q.find(*q.ready.begin());
        Job& j = e.job;
        if (j.kind == JobKind::Tldr) {
          if (auto msg = q.check_tldr_provider(j.settings.tldrModel, tools)) {
            q.set_state(e, JobState::Failed);
            j.waitingFor.reset();
            j.error = *msg;
            j.finished = q.cfg.clock();
            q.publish(e, true);
            continue;
          }
        }
        chosen = &e;
        break;
      }
      for (int64_t id : now_ready) {
        // The loop above may have failed this job and published it already, hence the second look
        // at the state.
        Entry* e = q.find(id);
        if (e && e != chosen && e->job.state == JobState::Queued) q.publish(*e, true);
      }
      if (chosen) {
        Entry& e = *chosen;
        Job& j = e.job;
        picked = j.id;
        // A child of the worker's context, so stopping the worker cancels the job too.
        auto [c, cancel] = base::Context::with_cancel(ctx);
        job_ctx = c;
        job_cancel = cancel;
        // Stored under the same lock as the change to Running, so cancel() finds a handle on a
        // running job.
        e.cancel = cancel;
        input = j.input;
        kind = j.kind;
        library_id = j.libraryId;
        run_settings = j.settings;
        if (j.kind != JobKind::Tldr && j.settings.tldr) {
          if (auto msg = q.check_tldr_provider(j.settings.tldrModel, tools)) {
            // Off for this run alone; the job's own settings keep the wish, and a later retry can
            // still make the summary.
            run_settings.tldr = false;
            e.skipped_tldr = *msg;
          }
        }
        q.set_state(e, JobState::Running);
        j.waitingFor.reset();
        j.started = q.cfg.clock();
        q.publish(e, true);
      }
    }
    q.deliver();

    if (picked == 0) {
      // If a wake came during the pass, the wait returns at once and another pass follows.
      std::unique_lock<std::mutex> lk(ws.mu);
      ws.cv.wait(lk, [&] { return ws.wake; });
      ws.wake = false;
      continue;
    }

    JobHooks hooks = hooks_for(picked);
    RunOutcome outcome;
    try {
      switch (kind) {
        case JobKind::Media: outcome = q.cfg.runner->media(job_ctx, input, run_settings, hooks); break;
        case JobKind::Import: outcome = q.cfg.runner->import(job_ctx, input, run_settings, hooks); break;
        case JobKind::Tldr: outcome = q.cfg.runner->tldr(job_ctx, library_id, run_settings, hooks); break;
        default: outcome.error = base::Error("job has no kind"); break;
      }
    } catch (const std::exception& ex) {
      // A job that throws fails on its own; the worker goes on.
      outcome = RunOutcome{0, base::Error(fmt::format("internal error: {}", ex.what()))};
    }
    hooks = JobHooks{};

    {
      std::lock_guard<std::mutex> lk(q.mu);
      // is_done() must be read before job_cancel() below, or each run would look cancelled.
      if (Entry* e = q.find(picked)) q.record_outcome(*e, outcome, job_ctx.is_done());
    }
    job_cancel();
    q.deliver();
  }
  on_cancel.stop();
}

// Under the queue lock: how the run ended.
void Queue::Impl::finish(Entry& e, const RunOutcome& outcome, bool cancelled) {
  Impl& q = *this;
  Job& j = e.job;
  e.cancel.reset();
  if (e.answer) {
    // Lets an ask_context() that is still waiting return with a no.
    e.answer->close();
    e.answer.reset();
  }
  j.contextRequest.reset();
  j.finished = q.cfg.clock();
  j.etaS = 0;
  // 0 means that the run reported no entry, so a summary job keeps the id it came with.
  if (outcome.library_id != 0) j.libraryId = outcome.library_id;

  std::vector<std::string> notes = e.details;
  bool retryable = false;
  if (!e.skipped_tldr.empty()) {
    notes.push_back(fmt::format("TLDR skipped: {}", e.skipped_tldr));
    retryable = true;
  }
  if (!outcome.error) {
    j.state = JobState::Done;
  } else {
    const base::Error& err = *outcome.error;
    // A failed summary is a warning with a retry, not a failure of the job.
    if (err.is(summary::kind_tldr_error)) {
      notes.push_back(err.text());
      retryable = true;
    } else if (outcome.library_id == 0 || j.kind == JobKind::Tldr) {
      // Nothing was saved, or the summary was the whole job, so the run counts as lost. Notes are
      // dropped, and a failure's text is split between `error` and `details`.
      if (cancelled) {
        j.state = JobState::Cancelled;
      } else {
        j.state = JobState::Failed;
        split_error(err.text(), j.error, j.details);
      }
      notes.clear();
      q.publish(e, true);
      return;
    } else if (cancelled && j.stage == Stage::Summarizing) {
      // The entry is already in the library, so cancelling at this stage costs the summary alone.
      notes.push_back("TLDR cancelled");
      retryable = true;
    } else {
      notes.insert(notes.begin(), "Saved to the library, but " + err.text());
    }
    if (notes.empty()) j.state = JobState::Done;
  }
  if (!notes.empty()) {
    // Any note turns the result into DoneWarning. A retry is offered when the summary is what is
    // missing and there is an entry to summarize.
    j.state = JobState::DoneWarning;
    j.warning = fmt::format("{}", fmt::join(notes, "; "));
    j.retryTldr = retryable && j.libraryId != 0;
  }
  q.publish(e, true);
}

}  // namespace queue
