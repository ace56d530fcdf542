/*
 * Drives the queue's worker through a harness with a fake job runner and a recorder of job
 * updates, and checks the states, texts and run order that come out. A typical test sets a
 * callback on the runner, adds jobs, waits on the recorder until a job reaches the wanted point,
 * then compares the job's fields and the list of runs. The callbacks run on the worker's side
 * while the test body runs on its own thread, so the two meet through latches, a promise or
 * recorded updates. Tests that depend on installed programs change a shared tool list and then
 * mostly call wake() so that the worker probes again. Two smaller tests cover the model progress
 * relay and the wake flag without a harness.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

#include "summary/long.h"
#include "fakes.h"
#include "temp_env.h"

namespace {

using namespace queue_test;
using queue::Job;
using queue::JobKind;
using queue::JobState;
using queue::Stage;

// Opens once; waits until opened.
class Latch {
 public:
  // The flag changes under the mutex, so a waiter cannot test it as false and then miss the
  // notification. It is not reset: a wait() that comes after open() returns at once.
  void open() {
    std::lock_guard<std::mutex> lk(mu_);
    open_ = true;
    cv_.notify_all();
  }
  // Returns false when the time runs out, so a test can assert on the result instead of hanging.
  // The predicate covers spurious wakeups and a latch that was opened before the wait began.
  bool wait(std::chrono::milliseconds t = 5000ms) {
    std::unique_lock<std::mutex> lk(mu_);
    return cv_.wait_for(lk, t, [&] { return open_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

class QueueWorker : public ::testing::Test {
 protected:
  velmora_test::TempEnv env;

  // The probe holds its own shared_ptr, so the tool list lives as long as the config that uses it,
  // and the test can still change it with set() during a run. Changing the list does not signal
  // the worker by itself.
  queue::QueueConfig with_tools(std::shared_ptr<Tools> tools) {
    queue::QueueConfig cfg;
    cfg.probe_tools = [tools] { return tools->probe(); };
    return cfg;
  }

  static Job wait_end(Harness& h, int64_t id) { return h.rec->wait_finished(id); }
};

TEST_F(QueueWorker, LinksWaitForAMissingDownloaderWhileALocalRecordingRuns) {
  auto tools = std::make_shared<Tools>(std::vector<std::string>{"ffmpeg", "whisper-cli"});
  Harness h(with_tools(tools), true);
  Latch link_started, release_link;
  h.runner->on_media = [&](const base::Context&, const std::string& input, auto&&...) {
    // Holds the worker inside the first link, so that the second can be seen as Queued further
    // down. Other inputs return at once with a plain success.
    if (input == "https://example.com/1") {
      link_started.open();
      release_link.wait();
    }
    return queue::RunOutcome{};
  };
  auto links = h.q->add({"https://example.com/1", "https://example.com/2"}, test_settings());
  for (const auto& l : links) {
    int64_t id = l.id;
    // Both links have to be seen waiting before the local file is added; otherwise its run would
    // not show that waiting jobs let a later one pass. The list names only yt-dlp because the
    // other two programs are present.
    ASSERT_TRUE(h.rec->wait_update([id](const Job& j) {
      return j.id == id && j.state == JobState::Waiting && j.waitingFor &&
             *j.waitingFor == std::vector<std::string>{"yt-dlp"};
    }));
  }
  auto local = h.q->add({env.path("talk.mp3")}, test_settings());
  wait_end(h, local[0].id);
  // The links were added first, yet the local recording is the only run so far: a waiting job
  // keeps its place without blocking those behind it.
  EXPECT_EQ(h.runner->runs(), std::vector<std::string>{"media:" + env.path("talk.mp3")});

  tools->set({"yt-dlp", "ffmpeg", "whisper-cli"});
  h.q->wake();  // what the tools method does after probing
  ASSERT_TRUE(link_started.wait());
  auto jobs = h.q->jobs();
  // These reads cannot race with the end of the first link, since its callback stays blocked until
  // release_link opens. The list of missing programs must be gone from both jobs, not just from
  // the one that runs.
  EXPECT_EQ(jobs[0].state, JobState::Running);
  EXPECT_FALSE(jobs[0].waitingFor);
  EXPECT_EQ(jobs[1].state, JobState::Queued);
  EXPECT_FALSE(jobs[1].waitingFor);
  release_link.open();
  wait_end(h, links[1].id);
  // Three runs: the local file at index 0, the first link at 1 and the second at 2.
  EXPECT_EQ(h.runner->runs().size(), 3u);
  EXPECT_EQ(h.runner->runs()[2], "media:https://example.com/2");
}

// A waiting job that the worker picks goes straight to running; the one
// behind it is marked queued.
TEST_F(QueueWorker, APickedWaitingJobGoesStraightToRunning) {
  auto tools = std::make_shared<Tools>(std::vector<std::string>{"ffmpeg", "whisper-cli"});
  Harness h(with_tools(tools), true);
  auto links = h.q->add({"https://example.com/1", "https://example.com/2"}, test_settings());
  for (const auto& l : links) {
    int64_t id = l.id;
    // Waits for both links to be recorded as Waiting before the tools change. If the tools arrived
    // earlier, a link could run without passing through that state, and the sequences below would
    // not match.
    ASSERT_TRUE(h.rec->wait_update([id](const Job& j) { return j.id == id && j.state == JobState::Waiting; }));
  }
  tools->set({"yt-dlp", "ffmpeg", "whisper-cli"});
  h.q->wake();
  wait_end(h, links[1].id);
  // Lists the states a job went through, folding neighbouring updates with the same state into
  // one: Queued, Waiting, Waiting, Running gives Queued, Waiting, Running. It compares with the
  // last entry alone, so a return to an earlier state still shows.
  auto states = [&](int64_t id) {
    std::vector<JobState> out;
    for (const auto& j : h.rec->updates_of(id)) {
      if (out.empty() || out.back() != j.state) out.push_back(j.state);
    }
    return out;
  };
  EXPECT_EQ(states(links[0].id),
            (std::vector<JobState>{JobState::Queued, JobState::Waiting, JobState::Running, JobState::Done}));
  // The second link has its programs too, but the worker runs one job at a time, so it shows as
  // Queued again until the first is done.
  EXPECT_EQ(states(links[1].id), (std::vector<JobState>{JobState::Queued, JobState::Waiting, JobState::Queued,
                                                        JobState::Running, JobState::Done}));
}

TEST_F(QueueWorker, AChangedMissingListIsSentOnceAndAnUnchangedOneNever) {
  auto tools = std::make_shared<Tools>(std::vector<std::string>{"whisper-cli"});
  Harness h(with_tools(tools), true);
  auto out = h.q->add({"https://example.com/1"}, test_settings());
  int64_t id = out[0].id;
  // With just whisper-cli present, the link lacks two programs, and the comparison also fixes
  // their order in the list.
  ASSERT_TRUE(h.rec->wait_update([](const Job& j) {
    return j.waitingFor && *j.waitingFor == std::vector<std::string>{"yt-dlp", "ffmpeg"};
  }));
  tools->set({"yt-dlp", "whisper-cli"});
  h.q->wake();
  ASSERT_TRUE(h.rec->wait_update(
      [](const Job& j) { return j.waitingFor && *j.waitingFor == std::vector<std::string>{"ffmpeg"}; }));
  // Counted after the shorter list has arrived, so that update is part of n and whatever comes
  // later counts as extra.
  size_t n = h.rec->updates_of(id).size();
  h.q->wake();
  h.q->wake();
  // An update that should not come cannot be waited for, so the test gives the two wakes time to
  // produce one before it counts again.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(h.rec->updates_of(id).size(), n);
  EXPECT_EQ(n, 3u);  // queued, waiting [yt-dlp, ffmpeg], waiting [ffmpeg]
}

TEST_F(QueueWorker, AMissingSummaryProgramSkipsTheSummaryButKeepsTheTranscript) {
  auto tools = std::make_shared<Tools>(std::vector<std::string>{"ffmpeg", "whisper-cli"});
  Harness h(with_tools(tools), true);
  // The outcome carries library entry 5 and no error, so the warning checked below comes from the
  // skipped summary and not from the run.
  h.runner->on_media = [](auto&&...) { return queue::RunOutcome{5, std::nullopt}; };
  auto s = test_settings();
  // Asks for a summary although claude is not in the tool list. Unlike a missing downloader, this
  // does not hold the job back in Waiting.
  s.tldr = true;
  auto out = h.q->add({env.path("a.wav")}, s);
  Job j = wait_end(h, out[0].id);
  EXPECT_EQ(j.state, JobState::DoneWarning);
  EXPECT_EQ(j.warning, "TLDR skipped: claude is not installed");
  EXPECT_TRUE(j.retryTldr);
  EXPECT_EQ(j.libraryId, 5);
  EXPECT_TRUE(j.settings.tldr);                     // the job's own settings stay
  EXPECT_FALSE(h.runner->ran_settings.at(0).tldr);  // the run's copy has it off
}

TEST_F(QueueWorker, ASummaryJobFailsAtOnceWhenItsProgramIsMissing) {
  auto tools = std::make_shared<Tools>(std::vector<std::string>{});
  Harness h(with_tools(tools), true);
  auto s = test_settings();
  Job a = h.q->add_tldr(4, "Talk", s);
  Job j = wait_end(h, a.id);
  EXPECT_EQ(j.state, JobState::Failed);
  EXPECT_EQ(j.error, "claude is not installed");
  // A finish time but a zero start time: the job failed before it was started, so it did not reach
  // the runner.
  EXPECT_NE(base::json::format_time(j.finished), "0001-01-01T00:00:00Z");
  EXPECT_EQ(base::json::format_time(j.started), "0001-01-01T00:00:00Z");

  s.tldrModel = "llamacpp";  // malformed: no model
  Job b = h.q->add_tldr(5, "Talk", s);
  EXPECT_EQ(wait_end(h, b.id).error, "select a local model");

  s.tldrModel = "ollama:qwen3:8b";  // local servers are not checked here
  Job c = h.q->add_tldr(6, "Talk", s);
  EXPECT_EQ(wait_end(h, c.id).state, JobState::Done);
  // Of the three summary jobs only the third got to the runner; the missing program and the
  // malformed model were both caught before that.
  EXPECT_EQ(h.runner->runs(), std::vector<std::string>{"tldr:6"});

  // Once the program is there, the failed summary job can be retried for
  // the same entry.
  tools->set({"claude"});
  // Forgets the updates so far. Job c has already been recorded as Done, and the wait below, which
  // matches on state alone, would otherwise accept that old update instead of the retried job's.
  h.rec->clear();
  // No wake() follows the tool change here: the retry alone has to get the job past the program
  // check.
  ASSERT_TRUE(h.q->retry(a.id, "", "").ok());
  Job r;
  ASSERT_TRUE(h.rec->wait_update([](const Job& j) { return j.state == JobState::Done; }, 5000ms, &r));
  EXPECT_EQ(r.kind, JobKind::Tldr);
  EXPECT_EQ(r.libraryId, 4);
  EXPECT_EQ(r.title, "Talk");
  EXPECT_EQ(h.runner->runs().back(), "tldr:4");

  // A retry while a summary job for that entry is active only removes the
  // old job.
  h.q->prepare_quit(1);
  // Has to be still active when b is retried, because that is the case under test. It is for entry
  // 5, the same entry as b.
  Job pending = h.q->add_tldr(5, "Talk", s);
  ASSERT_TRUE(h.q->retry(b.id, "", "").ok());
  auto jobs = h.q->jobs();
  // One job for entry 5 remains, the pending one. Had the retry queued a new job as well, the
  // count would be 2; had b stayed in the list, the next check would find its id.
  EXPECT_EQ(std::count_if(jobs.begin(), jobs.end(), [](const Job& j) { return j.libraryId == 5; }), 1);
  EXPECT_EQ(std::count_if(jobs.begin(), jobs.end(), [&](const Job& j) { return j.id == b.id; }), 0);
  ASSERT_TRUE(h.q->cancel(pending.id).ok());
}

TEST_F(QueueWorker, CancellingInEachStage) {
  Harness h({}, true);
  // stored is the library id that the runner returns along with the cancel error. With 0 nothing
  // was saved and the job ends Cancelled; with 7 the transcript exists, so the job counts as done
  // and only its summary as cancelled.
  struct Case {
    Stage stage;
    int64_t stored;
    JobState want;
    const char* warning;
  } cases[] = {
      {Stage::Model, 0, JobState::Cancelled, ""},      {Stage::Downloading, 0, JobState::Cancelled, ""},
      {Stage::Converting, 0, JobState::Cancelled, ""}, {Stage::Transcribing, 0, JobState::Cancelled, ""},
      {Stage::Saving, 0, JobState::Cancelled, ""},     {Stage::Summarizing, 7, JobState::DoneWarning, "TLDR cancelled"},
  };
  for (const auto& c : cases) {
    Latch in_stage;
    // Captures c and in_stage by reference. That holds because each round waits for its job to end
    // before the loop moves on and replaces them.
    h.runner->on_media = [&](const base::Context& ctx, const std::string&, int64_t, const settings::Settings&,
                             const queue::JobHooks& hooks) {
      hooks.add_detail("a note that a cancelled job drops");
      hooks.set_stage(c.stage);
      // Opened after set_stage, so that the cancel from the test arrives while the job is in the
      // stage under test.
      in_stage.open();
      // Returns once cancel() has ended the context; the 10 seconds are an upper limit in case it
      // does not.
      ctx.wait_done(10s);
      return queue::RunOutcome{c.stored, base::canceled_error()};
    };
    std::string input = "https://example.com/" + std::string(queue::stage_text(c.stage));
    auto out = h.q->add({input}, test_settings());
    ASSERT_TRUE(in_stage.wait());
    ASSERT_TRUE(h.q->cancel(out[0].id).ok());
    Job j = wait_end(h, out[0].id);
    EXPECT_EQ(j.state, c.want) << queue::stage_text(c.stage);
    EXPECT_EQ(j.error, "");
    EXPECT_FALSE(j.details);
    // Cancelling leaves the stage where it was, so the job still tells how far it got.
    EXPECT_EQ(j.stage, c.stage);
    if (c.stored) {
      // The note survives here because the job ends as DoneWarning. It comes first and the reason
      // follows after "; ".
      EXPECT_EQ(j.warning, std::string("a note that a cancelled job drops; ") + c.warning);
      EXPECT_TRUE(j.retryTldr);
      EXPECT_EQ(j.libraryId, 7);
    } else {
      EXPECT_EQ(j.warning, "");
    }
  }
}

TEST_F(QueueWorker, FailureTextsAndWarnings) {
  Harness h({}, true);
  using base::Error;
  // One run each: what the runner returns, the notes it adds on the way, and the fields expected
  // at the end. An ordinary error fails the job when nothing was stored and becomes a warning when
  // something was; an error made by tldr_error gives a warning in both cases.
  struct Case {
    std::function<queue::RunOutcome()> outcome;
    std::vector<std::string> notes;
    JobState state;
    std::string error;
    std::optional<std::vector<std::string>> details;
    std::string warning;
    bool retry;
  };
  std::vector<Case> cases;
  // The text is split at its first line feed. The first line loses its trailing space, tab and
  // carriage return and becomes the error; the rest become details, with the indentation of "
  // err b" kept. The note "dropped" appears nowhere, as a failed job does not show its notes.
  cases.push_back({[] {
                     return queue::RunOutcome{
                         0, Error::wrap("transcribe", Error("whisper-cli: exit status 1 \t\r\nerr a\n    err b"))};
                   },
                   {"dropped"},
                   JobState::Failed,
                   "transcribe: whisper-cli: exit status 1",
                   std::vector<std::string>{"err a", "    err b"},
                   "",
                   false});
  // With a single line there are no details at all: the field is empty as an optional, not set to
  // an empty list.
  cases.push_back({[] {
                     return queue::RunOutcome{0, Error("download: one line")};
                   },
                   {},
                   JobState::Failed,
                   "download: one line",
                   std::nullopt,
                   "",
                   false});
  // The line feed is trimmed and nothing follows it, so this must not yield a details list with
  // one blank line.
  cases.push_back({[] {
                     return queue::RunOutcome{0, Error("ends in a line feed\n")};
                   },
                   {},
                   JobState::Failed,
                   "ends in a line feed",
                   std::nullopt,
                   "",
                   false});
  // Entry 4 was stored, so the error moves into the warning behind a fixed prefix and the error
  // field stays empty. Here the note comes after the error text, the other way round from a
  // cancelled summary, where it comes first.
  cases.push_back({[] {
                     return queue::RunOutcome{4, Error("keep audio: no space")};
                   },
                   {"no speech detected"},
                   JobState::DoneWarning,
                   "",
                   std::nullopt,
                   "Saved to the library, but keep audio: no space; no speech detected",
                   false});
  cases.push_back({[] {
                     return queue::RunOutcome{4, std::nullopt};
                   },
                   {"no speech detected"},
                   JobState::DoneWarning,
                   "",
                   std::nullopt,
                   "no speech detected",
                   false});
  // tldr_error marks the failure as one of the summary, which selects the "TLDR failed: " prefix.
  // Entry 4 exists, so the summary can be tried again for it.
  cases.push_back({[] {
                     return queue::RunOutcome{4, summary::tldr_error(Error("claude: exit status 2"))};
                   },
                   {},
                   JobState::DoneWarning,
                   "",
                   std::nullopt,
                   "TLDR failed: claude: exit status 2",
                   true});
  // Nothing stored: the summary cannot be retried.
  cases.push_back({[] {
                     return queue::RunOutcome{0, summary::tldr_error(Error("no library"))};
                   },
                   {},
                   JobState::DoneWarning,
                   "",
                   std::nullopt,
                   "TLDR failed: no library",
                   false});
  int n = 0;
  for (const auto& c : cases) {
    h.runner->on_media = [&](const base::Context&, const std::string&, int64_t, const settings::Settings&,
                             const queue::JobHooks& hooks) {
      for (const auto& note : c.notes) hooks.add_detail(note);
      return c.outcome();
    };
    // The counter gives each case its own input. It has already moved on when the checks print it,
    // so the first case is labelled 1 in a failure message.
    auto out = h.q->add({"https://example.com/f" + std::to_string(n++)}, test_settings());
    Job j = wait_end(h, out[0].id);
    EXPECT_EQ(j.state, c.state) << n;
    EXPECT_EQ(j.error, c.error) << n;
    EXPECT_EQ(j.details, c.details) << n;
    EXPECT_EQ(j.warning, c.warning) << n;
    EXPECT_EQ(j.retryTldr, c.retry) << n;
  }
}

TEST_F(QueueWorker, AJobThatThrowsFailsAndTheWorkerGoesOn) {
  Harness h({}, true);
  // The exception leaves the callback on the worker's side. It has to be caught there, since one
  // that escapes a thread's function ends the whole process.
  h.runner->on_media = [](const base::Context&, const std::string& input, auto&&...) {
    if (input == "https://example.com/throw") throw std::runtime_error("boom");
    return queue::RunOutcome{};
  };
  // Both jobs are queued together, so the second reaching Done shows that the same worker went on
  // after the throw.
  auto out = h.q->add({"https://example.com/throw", "https://example.com/next"}, test_settings());
  Job a = wait_end(h, out[0].id);
  EXPECT_EQ(a.state, JobState::Failed);
  EXPECT_EQ(a.error, "internal error: boom");
  EXPECT_EQ(wait_end(h, out[1].id).state, JobState::Done);
}

TEST_F(QueueWorker, ASummaryJobWhoseSummaryFailsEndsWithAWarning) {
  Harness h({}, true);
  h.runner->on_tldr = [](auto&&...) {
    // The outcome's id is 0, yet the job below keeps entry 5 and can be retried: a summary job has
    // its entry from add_tldr. For a media job the same outcome would rule out a retry.
    return queue::RunOutcome{0, summary::tldr_error(base::Error("model said nothing"))};
  };
  Job a = h.q->add_tldr(5, "Talk", test_settings());
  Job j = wait_end(h, a.id);
  EXPECT_EQ(j.state, JobState::DoneWarning);
  EXPECT_EQ(j.warning, "TLDR failed: model said nothing");
  EXPECT_TRUE(j.retryTldr);
  EXPECT_EQ(j.libraryId, 5);

  // Any other failure of a summary job is a failure.
  h.runner->on_tldr = [](auto&&...) { return queue::RunOutcome{5, base::Error("This transcript was deleted")}; };
  Job b = h.q->add_tldr(6, "Talk", test_settings());
  // The error was not made by tldr_error, so its text goes into the error field unchanged. The
  // nonzero id in the outcome does not turn it into a "Saved to the library" warning as it would
  // for a media job.
  EXPECT_EQ(wait_end(h, b.id).error, "This transcript was deleted");
}

TEST_F(QueueWorker, AskingForALargerContext) {
  queue::QueueConfig cfg;
  // Limits how long ask_context waits for an answer. It is short so that the unanswered request
  // ends soon, but the test must still manage to answer the next two within it.
  cfg.context_wait = 300ms;
  Harness h(cfg, true);
  // Carries the four answers from the worker's side to the test, which reads them through the
  // future once the callback has set them.
  std::promise<std::vector<bool>> answers;
  Latch cancel_now;
  h.runner->on_media = [&](const base::Context& ctx, const std::string&, int64_t, const settings::Settings&,
                           const queue::JobHooks& hooks) {
    std::vector<bool> got;
    auto t0 = std::chrono::steady_clock::now();
    got.push_back(hooks.ask_context(ctx, 4096, 32768));  // no answer: times out
    // The limit is 300 ms; the check allows 10 ms less so that small timing differences do not
    // fail it.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 290ms);
    got.push_back(hooks.ask_context(ctx, 4096, 65536));  // answered "allow"
    got.push_back(hooks.ask_context(ctx, 4096, 8192));   // answered "deny"
    cancel_now.open();
    got.push_back(hooks.ask_context(ctx, 4096, 16384));  // the job is cancelled
    answers.set_value(got);
    return queue::RunOutcome{0, base::canceled_error()};
  };
  auto out = h.q->add({"https://example.com/ctx"}, test_settings());
  int64_t id = out[0].id;
  // Waits until the job shows a request for this context size. The sizes all differ, so an earlier
  // request cannot be taken for a later one, and an answer is sent only once its own request is
  // open.
  auto request_of = [&](uint64_t requested) {
    return h.rec->wait_update(
        [&](const Job& j) { return j.id == id && j.contextRequest && j.contextRequest->requested == requested; });
  };
  ASSERT_TRUE(request_of(32768));
  // Nobody answers the request for 32768, so this one can appear only after the first has timed
  // out.
  ASSERT_TRUE(request_of(65536));
  h.q->answer_context(id, true);
  ASSERT_TRUE(request_of(8192));
  h.q->answer_context(id, false);
  ASSERT_TRUE(cancel_now.wait());
  ASSERT_TRUE(request_of(16384));
  ASSERT_TRUE(h.q->cancel(id).ok());
  auto fut = answers.get_future();
  ASSERT_EQ(fut.wait_for(5s), std::future_status::ready);
  // In order: timed out, allowed, denied, cancelled. Everything but an explicit yes counts as no.
  EXPECT_EQ(fut.get(), (std::vector<bool>{false, true, false, false}));
  Job j = wait_end(h, id);
  EXPECT_FALSE(j.contextRequest);
  h.q->answer_context(id, true);   // late: ignored
  h.q->answer_context(999, true);  // no such job: ignored
}

TEST_F(QueueWorker, TheTranscribingEstimate) {
  // A clock the test moves by hand, shared with the queue through the config. Only differences
  // matter for the estimate, so the start value has no effect on the expected numbers.
  auto now = std::make_shared<std::atomic<int64_t>>(1700000000);
  queue::QueueConfig cfg;
  cfg.clock = [now] {
    queue::LocalTime t;
    t.instant = std::chrono::sys_time<std::chrono::nanoseconds>(std::chrono::seconds(now->load()));
    return t;
  };
  Harness h(cfg, true);
  std::vector<double> etas;
  h.runner->on_media = [&](const base::Context&, const std::string&, int64_t, const settings::Settings&,
                           const queue::JobHooks& hooks) {
    // Reads the job from inside its own run, so the queue must not keep a plain mutex locked while
    // the runner works, or this would hang.
    auto eta = [&] { return h.q->jobs().at(0).etaS; };
    hooks.set_progress(50);  // not transcribing yet
    etas.push_back(eta());
    hooks.set_stage(Stage::Transcribing);
    *now += 5;
    // Only 5 seconds into the stage: 50 % is plenty of progress, but too little time has passed,
    // so the estimate stays 0.
    hooks.set_progress(50);  // under 10 s
    etas.push_back(eta());
    *now += 15;
    // Now 20 seconds have passed, but 2 % is too little progress to project from, so the estimate
    // is still 0.
    hooks.set_progress(2);  // under 3 %
    etas.push_back(eta());
    // Time spent times the share left over the share done: 20 s * 50 / 50 = 20 s.
    hooks.set_progress(50);
    etas.push_back(eta());
    // The clock has not moved, so this is 20 s * 20 / 80 = 5 s.
    hooks.set_progress(80);
    etas.push_back(eta());
    hooks.set_stage(Stage::Saving);  // a new stage clears it
    etas.push_back(eta());
    return queue::RunOutcome{};
  };
  auto out = h.q->add({"https://example.com/eta"}, test_settings());
  Job j = wait_end(h, out[0].id);
  EXPECT_EQ(etas, (std::vector<double>{0, 0, 0, 20, 5, 0}));
  EXPECT_EQ(j.etaS, 0);
}

TEST_F(QueueWorker, HooksChangeOnlyARunningJob) {
  Harness h({}, true);
  queue::JobHooks kept;
  h.runner->on_media = [&](const base::Context&, const std::string&, int64_t, const settings::Settings&,
                           const queue::JobHooks& hooks) {
    // Keeps a copy of the hooks beyond the run, to call them once the job has ended.
    kept = hooks;
    transcriptfile::Metadata m;
    m.title = "Talk";
    m.channel = "Chan";
    m.duration = std::chrono::milliseconds(61500);
    hooks.set_media(m);
    m.title = "";
    m.channel = "";
    hooks.set_media(m);  // an empty title keeps the old one; channel follows
    EXPECT_DOUBLE_EQ(h.q->jobs().at(0).durationS, 61.5);
    // Seconds plus nanoseconds / 1e9, not the whole count / 1e9: the two
    // differ in the last bit here.
    m.duration = std::chrono::nanoseconds(2641086169);
    hooks.set_media(m);
    hooks.set_peaks({0.5f, 0.25f});
    hooks.set_model_progress(10, 100);
    hooks.set_line("hello");
    hooks.set_stage(Stage::Summarizing);  // clears the line
    // Writes the same line field that set_line does. It has to come after set_stage, which would
    // clear it.
    hooks.set_status_line("asking claude");
    return queue::RunOutcome{};
  };
  auto out = h.q->add({"https://example.com/h"}, test_settings());
  Job j = wait_end(h, out[0].id);
  EXPECT_EQ(j.title, "Talk");
  EXPECT_EQ(j.channel, "");
  EXPECT_EQ(j.durationS, 2.0 + 641086169 / 1e9);
  EXPECT_NE(j.durationS, 2641086169 / 1e9);
  EXPECT_EQ(j.peaks, (std::vector<float>{0.5f, 0.25f}));
  EXPECT_EQ(j.modelDone, 10);
  EXPECT_EQ(j.modelTotal, 100);
  EXPECT_EQ(j.line, "asking claude");
  EXPECT_EQ(j.stage, Stage::Summarizing);
  // Taken after the job has ended, so that an update caused by the late hook calls would raise the
  // count.
  auto n = h.rec->updates_of(j.id).size();
  kept.set_line("too late");
  kept.set_stage(Stage::Saving);
  // Leaves time for a wrong update to show up before the line and the count are checked.
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(h.q->jobs().at(0).line, "asking claude");
  EXPECT_EQ(h.rec->updates_of(j.id).size(), n);
  kept = {};
}

TEST_F(QueueWorker, StoppingTheWorkerCancelsTheRunningJob) {
  auto h = std::make_unique<Harness>(queue::QueueConfig{}, true);
  Latch running;
  h->runner->on_media = [&](const base::Context& ctx, auto&&...) {
    // Ensures that the stop comes in the middle of a run and not before the job was picked.
    running.open();
    ctx.wait_done(10s);
    return queue::RunOutcome{0, base::canceled_error()};
  };
  auto out = h->q->add({"https://example.com/s"}, test_settings());
  ASSERT_TRUE(running.wait());
  h->stop_worker();
  // Waits until the worker has really stopped, so the state read next is the one it left behind.
  // The stop ended the job's context, the callback returned a cancel error with nothing stored,
  // and that makes the job Cancelled.
  ASSERT_TRUE(h->q->wait_worker_stopped(5s));
  EXPECT_EQ(h->q->jobs().at(0).state, JobState::Cancelled);
  // A job queued after the stop never runs.
  h->q->add({"https://example.com/t"}, test_settings());
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(h->runner->runs().size(), 1u);
}

TEST(ModelProgressRelay, ReportsTheStageOnceThenPassesEveryCount) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  std::vector<int> stages;
  std::vector<std::pair<int64_t, int64_t>> a, b;
  // Both count callbacks receive the same pairs, and the stage callback is called just for the
  // first. The stage is kept as its number, so the expected list holds 1. A total of -1 is passed
  // on as it is.
  auto relay = queue::model_progress_relay(
      flag, [&](Stage s) { stages.push_back(static_cast<int>(s)); },
      [&](int64_t d, int64_t t) { a.emplace_back(d, t); }, [&](int64_t d, int64_t t) { b.emplace_back(d, t); });
  relay(0, -1);
  relay(5, 10);
  EXPECT_EQ(stages, std::vector<int>{1});
  EXPECT_EQ(a, (std::vector<std::pair<int64_t, int64_t>>{{0, -1}, {5, 10}}));
  EXPECT_EQ(b, a);
  // Already reported by the runner's own check: no second stage.
  auto flag2 = std::make_shared<std::atomic<bool>>(true);
  // The flag is already true, so the 9 must not be added to the list. The two null count callbacks
  // also have to be tolerated when a count arrives.
  auto relay2 = queue::model_progress_relay(
      flag2, [&](Stage) { stages.push_back(9); }, nullptr, nullptr);
  relay2(1, 2);
  EXPECT_EQ(stages.size(), 1u);
}

TEST(WakeQueue, SetsTheFlagAndWakesEveryWaiter) {
  queue::WakeState ws;
  std::atomic<int> woke{0};
  std::vector<std::thread> ts;
  for (int i = 0; i < 3; ++i) {
    ts.emplace_back([&] {
      std::unique_lock<std::mutex> lk(ws.mu);
      // The predicate lets a thread that gets here after the wake pass at once, since the flag
      // stays true and no waiter resets it.
      ws.cv.wait(lk, [&] { return ws.wake; });
      ++woke;
    });
  }
  // Gives the threads time to block, so that the wake has several real waiters. A notification for
  // just one of them could leave the others blocked and the joins below would hang.
  std::this_thread::sleep_for(20ms);
  queue::wake_queue(ws);
  for (auto& t : ts) t.join();
  EXPECT_EQ(woke.load(), 3);
  EXPECT_TRUE(ws.wake);
}

}  // namespace

namespace {

// A long queue drains in queue order, each job once, while jobs join,
// leave and wait for programs meanwhile; an input is refused only while a
// job of it is active.
TEST_F(QueueWorker, LongQueueRunsInOrderWithJobsJoiningAndLeaving) {
  auto tools = std::make_shared<Tools>(std::vector<std::string>{"ffmpeg", "whisper-cli"});
  // The worker is not started yet, so the adds, the refused duplicate and the cancel happen before
  // a single job runs.
  Harness h(with_tools(tools), false);
  std::vector<std::string> inputs;
  for (int i = 0; i < 1500; ++i) inputs.push_back(env.path("m" + std::to_string(i) + ".mp3"));
  // Makes 1501 inputs, with the link at index 700 and the later files moved up by one. Indexes 3
  // and 10, used below, still name m3 and m10.
  inputs.insert(inputs.begin() + 700, "https://example.com/late");  // waits for yt-dlp
  auto added = h.q->add(inputs, test_settings());
  ASSERT_EQ(added.size(), inputs.size());
  EXPECT_TRUE(h.q->add({inputs[3]}, test_settings()).empty());  // already queued
  ASSERT_TRUE(h.q->cancel(added[10].id).ok());                  // leaves before it runs

  Latch halfway;
  std::atomic<int> seen{0};
  h.runner->on_media = [&](const base::Context&, const std::string&, auto&&...) {
    // Opens at the 1000th run. 1499 of the first jobs can run, so many are usually still queued
    // when the extra ones join.
    if (++seen == 1000) halfway.open();
    return queue::RunOutcome{0, base::Error("no such file")};
  };
  h.start_worker();
  ASSERT_TRUE(halfway.wait(20000ms));
  auto extra = h.q->add({env.path("extra.mp3"), inputs[3]}, test_settings());
  ASSERT_EQ(extra.size(), 2u);  // inputs[3] has failed by now: queued again
  // The second extra job is the last in the queue, so once it ends every other job that can run
  // has run and only the link is left waiting.
  wait_end(h, extra[1].id);
  for (const auto& j : h.q->jobs()) {
    if (j.id == added[700].id) {
      EXPECT_EQ(j.state, JobState::Waiting);
      EXPECT_EQ(j.waitingFor, std::optional<std::vector<std::string>>({"yt-dlp"}));
    }
  }

  std::vector<std::string> want;
  // Leaves out the cancelled job and the waiting link. With the two extra jobs, 1501 - 2 + 2 =
  // 1501 runs are expected, and comparing whole lists checks the order as well as that no job ran
  // twice.
  for (size_t i = 0; i < inputs.size(); ++i)
    if (i != 10 && i != 700) want.push_back("media:" + inputs[i]);
  want.push_back("media:" + env.path("extra.mp3"));
  want.push_back("media:" + inputs[3]);
  EXPECT_EQ(h.runner->runs(), want);

  tools->set({"yt-dlp", "ffmpeg", "whisper-cli"});
  h.q->wake();
  // Failed is the right end here: the callback returns an error for every input, so this state
  // shows that the link ran at last.
  EXPECT_EQ(wait_end(h, added[700].id).state, JobState::Failed);
  EXPECT_EQ(h.runner->runs().back(), "media:https://example.com/late");
}

}  // namespace
