/*
 * Drives the queue through its public operations and checks the returned records, the job list and
 * the events in the recorder. Tests without a worker read events straight after a call, as the
 * calling thread has delivered them by then. With a worker running, either thread may deliver, so
 * those tests wait for an event or sleep to show that none follows. Scripted runner functions
 * decide how each job ends, and prepare_quit serves as a hold that keeps jobs queued while a test
 * inspects them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "queue/queue.h"
#include "summary/long.h"
#include "fakes.h"
#include "temp_env.h"

namespace {

using namespace queue_test;
using queue::Job;
using queue::JobKind;
using queue::JobState;

// gtest builds a new fixture for each test, so each gets its own env. It outlives the Harness,
// which is a local of the test body.
class QueueOps : public ::testing::Test {
 protected:
  velmora_test::TempEnv env;
};

TEST_F(QueueOps, AddClassifiesRefusesAndDropsDuplicates) {
  std::string dir = env.path("media");
  // Puts a file in the folder so that dir exists and can be refused as a folder below.
  velmora_test::write_file(dir + "/x", "");
  Harness h;
  auto s = test_settings();
  // Nine inputs give six records: the two blank ones and the repeated link leave none, while the
  // TLDR file and the folder come back as refused records in their place in the order.
  auto out = h.q->add({"https://example.com/a", "  ", "", "https://example.com/a", dir + "/Talk.TLDR-2.md", dir,
                       dir + "/missing.mp3", dir + "/notes.md", dir + "/../media/notes.TXT"},
                      s);
  ASSERT_EQ(out.size(), 6u);
  EXPECT_EQ(out[0].id, 1);
  EXPECT_EQ(out[0].kind, JobKind::Media);
  EXPECT_EQ(out[0].state, JobState::Queued);
  EXPECT_EQ(out[0].label, "base, en");
  EXPECT_EQ(out[0].input, "https://example.com/a");

  // A refused record has id 0 and uses up no number, so the next queued job, missing.mp3, gets id
  // 2. It still carries the label of the settings.
  EXPECT_EQ(out[1].id, 0);
  EXPECT_EQ(out[1].kind, JobKind::None);
  EXPECT_EQ(out[1].state, JobState::Failed);
  EXPECT_EQ(out[1].error, "Already a TLDR");
  EXPECT_EQ(out[1].label, "base, en");
  EXPECT_EQ(out[2].error, "Folders aren't supported");
  EXPECT_EQ(out[2].id, 0);

  // None of the remaining files exists, and they are queued all the same. The ending decides the
  // kind: .mp3 is media, .md and .TXT are imports, in upper case too.
  EXPECT_EQ(out[3].kind, JobKind::Media);
  EXPECT_EQ(out[3].input, dir + "/missing.mp3");
  EXPECT_EQ(out[3].id, 2);
  EXPECT_EQ(out[4].kind, JobKind::Import);
  EXPECT_EQ(out[5].kind, JobKind::Import);
  EXPECT_EQ(out[5].input, dir + "/notes.TXT");  // made absolute and cleaned

  // Refused records never enter the queue; each queued job sent one update.
  auto jobs = h.q->jobs();
  ASSERT_EQ(jobs.size(), 4u);
  // No wait is needed, as no worker runs and add has delivered its events before it returns.
  auto ev = h.rec->events();
  ASSERT_EQ(ev.size(), 4u);
  for (size_t i = 0; i < ev.size(); ++i) EXPECT_EQ(ev[i].id, jobs[i].id);

  // An input of an active job is dropped with no record.
  auto again = h.q->add({"https://example.com/a"}, s);
  EXPECT_TRUE(again.empty());
}

TEST_F(QueueOps, ExistingEntryNeedsConfirmation) {
  queue::QueueConfig cfg;
  cfg.find_existing = [](const std::string& input) -> base::Result<std::optional<queue::Existing>> {
    // rfind from position 0 tests for a prefix, so "known?x" further down counts as known as well.
    if (input.rfind("https://example.com/known", 0) == 0) { return std::optional(queue::Existing{9, "2024-01-02"}); }
    if (input == "https://example.com/broken") return base::Error("db locked");
    return std::optional<queue::Existing>();
  };
  Harness h(cfg);
  auto out = h.q->add({"https://example.com/known", "https://example.com/broken"}, test_settings());
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].state, JobState::Confirm);
  ASSERT_TRUE(out[0].existing);
  EXPECT_EQ(out[0].existing->id, 9);
  EXPECT_EQ(out[1].state, JobState::Queued);  // lookup error dropped
  EXPECT_FALSE(out[1].existing);

  // Only a job in the Confirm state can be confirmed. Job 2 is queued and job 77 does not exist,
  // and both get the same wording.
  EXPECT_EQ(h.q->confirm(out[1].id).error().text(), "job 2 is not waiting for confirmation");
  EXPECT_EQ(h.q->confirm(77).error().text(), "job 77 is not waiting for confirmation");
  h.rec->clear();
  ASSERT_TRUE(h.q->confirm(out[0].id).ok());
  auto ev = h.rec->events();
  ASSERT_EQ(ev.size(), 1u);
  // Confirming makes the job an ordinary queued one and drops the entry it was compared with, in a
  // single update.
  EXPECT_EQ(ev[0].job.state, JobState::Queued);
  EXPECT_FALSE(ev[0].job.existing);

  // A job in "confirm" can be removed.
  auto again = h.q->add({"https://example.com/known?x"}, test_settings());
  // The link differs by "?x" because the first one is active again, and the same text would be
  // dropped without a record.
  ASSERT_EQ(again.size(), 1u);
  ASSERT_EQ(again[0].state, JobState::Confirm);
  h.rec->clear();
  ASSERT_TRUE(h.q->remove(again[0].id).ok());
  ASSERT_EQ(h.rec->events().size(), 1u);
  EXPECT_TRUE(h.rec->events()[0].removed);
}

TEST_F(QueueOps, SummaryJobsAreNotQueuedTwice) {
  Harness h;
  auto s = test_settings();
  // test_settings does not ask for a summary; add_tldr switches it on itself, which is why the
  // label ends in TLDR.
  Job a = h.q->add_tldr(5, "Talk", s);
  EXPECT_EQ(a.kind, JobKind::Tldr);
  EXPECT_EQ(a.libraryId, 5);
  EXPECT_EQ(a.title, "Talk");
  EXPECT_EQ(a.input, "");
  EXPECT_TRUE(a.settings.tldr);
  EXPECT_EQ(a.label, "base, en, TLDR");
  // The library id decides what counts as the same summary, not the title. The second call returns
  // the active job and sends no event.
  Job b = h.q->add_tldr(5, "Other", s);
  EXPECT_EQ(b.id, a.id);
  EXPECT_EQ(h.rec->events().size(), 1u);
  Job c = h.q->add_tldr(6, "Talk 6", s);
  EXPECT_NE(c.id, a.id);
}

TEST_F(QueueOps, CancelRemoveAndTheirErrors) {
  Harness h;
  auto out = h.q->add({"https://example.com/a", "https://example.com/b"}, test_settings());
  h.rec->clear();
  // A job that has not started leaves the list when cancelled, so the event is a removal and not
  // an update to Cancelled.
  ASSERT_TRUE(h.q->cancel(out[0].id).ok());
  auto ev = h.rec->events();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_TRUE(ev[0].removed);
  EXPECT_EQ(ev[0].id, out[0].id);
  // The job is gone by now. cancel answers a missing id with its wrong-state text, while remove
  // says that there is no such job.
  EXPECT_EQ(h.q->cancel(out[0].id).error().text(), "job 1 is not pending or running");
  EXPECT_EQ(h.q->remove(out[0].id).error().text(), "no job 1");
  ASSERT_TRUE(h.q->remove(out[1].id).ok());
  EXPECT_TRUE(h.q->jobs().empty());
}

TEST_F(QueueOps, HoldAndResumeFollowTheAttemptNumbers) {
  Harness h;
  // False only means that no job is running; the hold is set all the same.
  EXPECT_FALSE(h.q->prepare_quit(2));
  h.q->resume(1);  // an older attempt does not release a newer hold
  // Held: the worker starts nothing.
  h.start_worker();
  auto out = h.q->add({"https://example.com/a"}, test_settings());
  // Gives a worker that ignored the hold time to pick up the job.
  std::this_thread::sleep_for(150ms);
  EXPECT_TRUE(h.runner->runs().empty());
  h.q->resume(2);
  ASSERT_TRUE(h.rec->wait_update([](const Job& j) { return j.state == JobState::Done; }));
  // A late prepareQuit for a resumed attempt does not hold again.
  h.q->prepare_quit(2);
  // If the late call had set a hold again, this job would stay queued and the wait below would
  // time out.
  h.q->add({"https://example.com/b"}, test_settings());
  ASSERT_TRUE(
      h.rec->wait_update([](const Job& j) { return j.input == "https://example.com/b" && j.state == JobState::Done; }));
}

// Runs one job to its end through the worker with the given outcome.
Job finish_one(Harness& h, const std::string& input, queue::RunOutcome outcome) {
  // Set before add, since the worker may take the job as soon as it is queued. The function stays
  // in place for later media jobs until a test replaces it.
  h.runner->on_media = [outcome](auto&&...) { return outcome; };
  // The input must not belong to an active job: add would then return no record and at(0) would
  // throw.
  auto out = h.q->add({input}, test_settings());
  return h.rec->wait_finished(out.at(0).id);
}

TEST_F(QueueOps, RetrySendsTheRemovalBeforeTheNewJob) {
  Harness h({}, true);
  // An outcome is a library id and an optional error. Id 0 with an error means nothing was stored,
  // so the job ends as Failed.
  Job failed = finish_one(h, "https://example.com/a", {0, base::Error("download: boom")});
  ASSERT_EQ(failed.state, JobState::Failed);
  h.runner->on_media = [](const base::Context& ctx, auto&&...) {
    // Returns as soon as the job is cancelled; the ten seconds only bound a run that nobody
    // cancels.
    ctx.wait_done(10s);  // keep the retried job running
    return queue::RunOutcome{0, base::canceled_error()};
  };
  h.rec->clear();
  ASSERT_TRUE(h.q->retry(failed.id, "", "").ok());
  // Events arrive in the order of the changes, so once Running is recorded the removal and the
  // queued update are in the list too.
  ASSERT_TRUE(h.rec->wait_update([](const Job& j) { return j.state == JobState::Running; }));
  auto ev = h.rec->events();
  ASSERT_GE(ev.size(), 2u);
  EXPECT_TRUE(ev[0].removed);
  EXPECT_EQ(ev[0].id, failed.id);
  EXPECT_FALSE(ev[1].removed);
  // A retry is a new job with a higher id, not the old record set back to queued.
  EXPECT_GT(ev[1].job.id, failed.id);
  EXPECT_EQ(ev[1].job.input, "https://example.com/a");
  EXPECT_EQ(ev[1].job.state, JobState::Queued);
  EXPECT_EQ(ev[1].job.kind, JobKind::Media);
  EXPECT_EQ(ev[1].job.libraryId, 0);
  int64_t running = ev[1].job.id;
  // Unlike a queued job, a running one stays in the list when cancelled: the runner sees its
  // context end, returns the cancelled error, and the job gets a Cancelled update.
  ASSERT_TRUE(h.q->cancel(running).ok());
  ASSERT_TRUE(
      h.rec->wait_update([running](const Job& j) { return j.id == running && j.state == JobState::Cancelled; }));
}

TEST_F(QueueOps, RetryRules) {
  Harness h({}, true);
  // Id 4 without an error is a plain success, which leaves nothing to retry.
  Job done = finish_one(h, "https://example.com/a", {4, std::nullopt});
  ASSERT_EQ(done.state, JobState::Done);
  EXPECT_EQ(h.q->retry(done.id, "", "").error().text(), "job 1 cannot be retried");
  EXPECT_EQ(h.q->retry(99, "", "").error().text(), "no job 99");

  // A failed input that is queued again cannot be retried beside it.
  Job failed = finish_one(h, "https://example.com/z", {0, base::Error("boom")});
  // The hold keeps the second "z" job queued, and so active, while the retry of the failed one is
  // tried.
  h.q->prepare_quit(1);
  h.q->add({"https://example.com/z"}, test_settings());
  auto st = h.q->retry(failed.id, "", "");
  ASSERT_FALSE(st.ok());
  EXPECT_TRUE(st.error().is(queue::kind_already_queued));
  EXPECT_EQ(st.error().text(), "Already in the queue");
  // The finished job, the failed one and the queued one: a refused retry removes nothing.
  EXPECT_EQ(h.q->jobs().size(), 3u);
  h.q->clear_finished();
  // With both ended jobs cleared, the queued "z" is the first entry. It is removed before the hold
  // is lifted, so it never runs.
  ASSERT_TRUE(h.q->remove(h.q->jobs().at(0).id).ok());
  h.q->resume(1);

  // A stored transcript whose summary failed can run the summary again.
  Job warn = finish_one(h, "https://example.com/b", {8, summary::tldr_error(base::Error("claude: exit status 1"))});
  // Id 8 together with an error wrapped by tldr_error means that the transcript was stored and
  // only the summary failed. That gives DoneWarning with retryTldr set instead of Failed.
  ASSERT_EQ(warn.state, JobState::DoneWarning);
  EXPECT_EQ(warn.warning, "TLDR failed: claude: exit status 1");
  ASSERT_TRUE(warn.retryTldr);
  // The model text is checked before the old job is removed, so a bad one leaves the list as it
  // was.
  EXPECT_EQ(h.q->retry(warn.id, "nosuchprovider:x", "").error().text(), "unknown TLDR provider or missing model");
  EXPECT_EQ(h.q->jobs().size(), 1u);  // nothing changed

  h.runner->on_tldr = [](const base::Context& ctx, auto&&...) {
    ctx.wait_done(10s);
    return queue::RunOutcome{0, base::canceled_error()};
  };
  h.rec->clear();
  ASSERT_TRUE(h.q->retry(warn.id, "ollama:qwen3:8b", "4096").ok());
  Job tl;
  ASSERT_TRUE(h.rec->wait_update([](const Job& j) { return j.kind == JobKind::Tldr; }, 5000ms, &tl));
  // The retry does not run the media again: it becomes a summary job for library entry 8, with no
  // input of its own.
  EXPECT_EQ(tl.libraryId, 8);
  EXPECT_EQ(tl.input, "");
  // The model and context passed to retry end up in the settings of the new job.
  EXPECT_EQ(tl.settings.tldrModel, "ollama:qwen3:8b");
  EXPECT_EQ(tl.settings.tldrContext, "4096");
  EXPECT_EQ(h.rec->events().front().id, warn.id);
  EXPECT_TRUE(h.rec->events().front().removed);
  ASSERT_TRUE(h.q->cancel(tl.id).ok());
}

TEST_F(QueueOps, ClearFinishedKeepsTheOthersInOrder) {
  Harness h({}, true);
  finish_one(h, "https://example.com/a", {});
  // Without the hold the worker could finish "b" and "c" too, and clear_finished would then drop
  // them.
  h.q->prepare_quit(1);
  auto added = h.q->add({"https://example.com/b", "https://example.com/c"}, test_settings());
  // The worker may still be delivering when add returns: let its events land.
  const int64_t last = added.at(1).id;
  // Events keep the order of the changes, so when the update of "c" is in, that of "b" is as well,
  // and neither can land after the clear.
  ASSERT_TRUE(h.rec->wait_update([last](const Job& j) { return j.id == last; }));
  h.rec->clear();
  h.q->clear_finished();
  auto ev = h.rec->wait_events(1);
  // The pause lets a surplus event for "b" or "c" show up before the count is checked again.
  std::this_thread::sleep_for(50ms);
  ev = h.rec->events();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_TRUE(ev[0].removed);
  EXPECT_EQ(ev[0].id, 1);
  auto jobs = h.q->jobs();
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[0].input, "https://example.com/b");
  EXPECT_EQ(jobs[1].input, "https://example.com/c");
  EXPECT_EQ(h.q->remove(jobs[0].id).ok(), true);
}

TEST_F(QueueOps, DeletingAndRestoringALibraryEntry) {
  Harness h({}, true);
  Job warn = finish_one(h, "https://example.com/b", {8, summary::tldr_error(base::Error("boom"))});
  ASSERT_TRUE(warn.retryTldr);
  h.rec->clear();
  // The job stays in the list but loses its link to the entry. retryTldr goes off with it, as
  // there is no stored transcript left to summarise.
  h.q->forget_library_entry(8);
  auto j = h.q->jobs().at(0);
  EXPECT_EQ(j.libraryId, 0);
  EXPECT_FALSE(j.retryTldr);
  EXPECT_EQ(h.rec->wait_events(1).size(), 1u);
  // Brings back both the id and the offer to retry, although the job itself shows library id 0 at
  // this point.
  h.q->restore_library_entry(8);
  j = h.q->jobs().at(0);
  EXPECT_EQ(j.libraryId, 8);
  EXPECT_TRUE(j.retryTldr);
  // The count includes the update from forgetting the entry, so two events in all: first id 0,
  // then id 8.
  auto ev = h.rec->wait_events(2);
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[0].job.libraryId, 0);
  EXPECT_EQ(ev[1].job.libraryId, 8);
  h.q->restore_library_entry(8);  // stash cleared: nothing more
  // Time for an unwanted third event to arrive.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(h.rec->events().size(), 2u);
}

TEST_F(QueueOps, ABurstOfProgressIsPacedAndEndsWithTheLatestValues) {
  Harness h({}, true);
  std::atomic<bool> burst_done{false};
  h.runner->on_media = [&](const base::Context&, const std::string&, int64_t, const settings::Settings&,
                           const queue::JobHooks& hooks) {
    hooks.set_stage(queue::Stage::Transcribing);
    // One second of changes about every 10 ms makes up to a hundred rounds, while the default
    // interval of 100 ms lets only about ten updates through.
    auto end = std::chrono::steady_clock::now() + 1s;
    int64_t pct = 0;
    while (std::chrono::steady_clock::now() < end) {
      // The increment comes first and the remainder second, so the values run 1 to 99, then 0, and
      // start over.
      hooks.set_progress(++pct % 100);
      hooks.set_line("line " + std::to_string(pct));
      std::this_thread::sleep_for(10ms);
    }
    // These values normally fall inside the current interval, so they have to reach the listener
    // through the deferred update.
    hooks.set_progress(99);
    hooks.set_line("the last line");
    burst_done = true;
    std::this_thread::sleep_for(300ms);  // the deferred update lands here
    return queue::RunOutcome{3, std::nullopt};
  };
  auto out = h.q->add({"https://example.com/a"}, test_settings());
  ASSERT_TRUE(h.rec->wait_update([](const Job& j) { return j.state == JobState::Done; }));
  auto ups = h.rec->updates_of(out[0].id);
  std::vector<Event> running;
  for (const auto& e : h.rec->events()) {
    if (!e.removed && e.job.state == JobState::Running) running.push_back(e);
  }
  // About ten a second; never two within one interval.
  EXPECT_GE(running.size(), 8u);
  // One second at 100 ms gives ten updates; the others come from the start of the run and the
  // deferred last one. The bounds leave room for a slow machine.
  EXPECT_LE(running.size(), 14u);
  // Starts at 2, so the gap between the first two running updates is not checked. The limit is 60
  // ms rather than 100 because the time is taken on delivery: an update that comes 30 ms late
  // followed by one on time shows a gap of 70 ms.
  for (size_t i = 2; i < running.size(); ++i) {
    EXPECT_GE(running[i].at - running[i - 1].at, 60ms) << i;  // delivery may lag a little
  }
  // The last update while running carries the latest values, and the end
  // state follows at once with them kept.
  EXPECT_EQ(running.back().job.pct, 99);
  EXPECT_EQ(running.back().job.line, "the last line");
  const Job& last = ups.back();
  EXPECT_EQ(last.state, JobState::Done);
  EXPECT_EQ(last.pct, 99);
  // The id comes from the outcome the runner returned.
  EXPECT_EQ(last.libraryId, 3);
  // The finish time holds the zero time until the job ends, so any other text shows that it was
  // set.
  EXPECT_NE(base::json::format_time(last.finished), "0001-01-01T00:00:00Z");
}

TEST_F(QueueOps, AStateChangeIsSentAtOnceAndVoidsThePendingUpdate) {
  Harness h({}, true);
  h.runner->on_media = [&](const base::Context&, const std::string&, int64_t, const settings::Settings&,
                           const queue::JobHooks& hooks) {
    hooks.set_progress(10);  // within the interval of "running": deferred
    hooks.set_progress(20);  // folded into the deferred one
    // The run ends while the progress update may still be pending, which is the case this test is
    // about.
    return queue::RunOutcome{};
  };
  auto out = h.q->add({"https://example.com/a"}, test_settings());
  ASSERT_TRUE(h.rec->wait_update([](const Job& j) { return j.state == JobState::Done; }));
  // Longer than two intervals, so a pending update that was not dropped would arrive by now and
  // stand after Done.
  std::this_thread::sleep_for(250ms);
  auto ups = h.rec->updates_of(out[0].id);
  ASSERT_FALSE(ups.empty());
  EXPECT_EQ(ups.back().state, JobState::Done);
  // Dropping the pending update loses no data: the Done update itself carries the latest progress.
  EXPECT_EQ(ups.back().pct, 20);
  // queued, running, done; nothing stale after "done".
  EXPECT_EQ(ups.front().state, JobState::Queued);
  // Queued, running and done make three; the fourth allows for one progress update when the run is
  // slow enough for an interval to pass.
  EXPECT_LE(ups.size(), 4u);
}

}  // namespace

// The module's own error kinds: fixed text, recognised by the kind tag.
TEST(QueueErrors, AlreadyQueuedHasItsTextAndKind) {
  const base::Error e = queue::already_queued_error();
  EXPECT_EQ(e.text(), "Already in the queue");
  EXPECT_TRUE(e.is(queue::kind_already_queued));
  // The same words without the tag do not match, so callers must test the kind and not compare
  // texts.
  EXPECT_FALSE(base::Error("Already in the queue").is(queue::kind_already_queued));
}
