/*
 * Checks three rules over the job list: how it is split into the running job, the jobs to come and
 * the ended ones, when its subtitle says that it is paused, and which actions a job offers. The
 * functions get plain job values and return new ones, so no test depends on another. Expected
 * lists are in order, because the order of jobs, tool names and actions is part of the result.
 */
#include "transcribe/queue.h"

#include <gtest/gtest.h>

#include "jobs_support.h"

namespace velmora {
namespace {

using velmora_test::job_ids;

// Takes the list of awaited tools as well, which the subtitle tests need; an empty list is the
// common case.
Job job(std::int64_t id, JobState state, std::vector<std::string> waiting = {}) {
  Job j;
  j.id = id;
  j.state = state;
  j.waitingFor = std::move(waiting);
  return j;
}

TEST(SplitQueue, ThreePartsInListOrder) {
  std::vector<Job> jobs{job(1, JobState::Done),    job(2, JobState::Queued),  job(3, JobState::Running),
                        job(4, JobState::Confirm), job(5, JobState::Running), job(6, JobState::Cancelled),
                        job(7, JobState::Waiting), job(8, JobState::Unknown), job(9, JobState::DoneWarning),
                        job(10, JobState::Failed)};
  QueueSplit split = split_queue(jobs);
  ASSERT_TRUE(split.running_job);
  EXPECT_EQ(split.running_job->id, 3);
  // Job 5 is a second running job and job 8 has an unknown state, and neither is in any part: 1 +
  // 3 + 4 makes 8 of the 10 jobs. queue_sections adds such jobs to its own list.
  EXPECT_EQ(job_ids(split.upcoming), (std::vector<std::int64_t>{2, 4, 7}));
  EXPECT_EQ(job_ids(split.ended), (std::vector<std::int64_t>{1, 6, 9, 10}));

  QueueSplit none = split_queue({});
  EXPECT_FALSE(none.running_job);
  EXPECT_TRUE(none.upcoming.empty());
  EXPECT_TRUE(none.ended.empty());
}

TEST(QueueSubtitle, PausedOnlyWhenNothingMoves) {
  const std::string moving = "One at a time, in this order";
  // Tools are named once, in order of first appearance: {yt-dlp, ffmpeg} and {ffmpeg, whisper-cli}
  // give three names, and the verb follows their number. One queued or running job, or a waiting
  // job that names no tool, is enough to keep the usual subtitle.
  struct Case {
    std::vector<Job> jobs;
    std::string subtitle;
  } cases[] = {
      {{}, moving},
      {{job(1, JobState::Waiting, {"ffmpeg"}), job(2, JobState::Waiting, {"ffmpeg"})},
       "Paused until ffmpeg is installed"},
      {{job(1, JobState::Waiting, {"yt-dlp", "ffmpeg"}), job(2, JobState::Waiting, {"ffmpeg", "whisper-cli"})},
       "Paused until yt-dlp, ffmpeg and whisper-cli are installed"},
      {{job(1, JobState::Waiting, {"ffmpeg"}), job(2, JobState::Queued)}, moving},
      {{job(1, JobState::Running), job(2, JobState::Waiting, {"ffmpeg"})}, moving},
      {{job(1, JobState::Waiting, {})}, moving},
      // Names of jobs that no longer wait do not count.
      {{job(1, JobState::Failed, {"ffmpeg"}), job(2, JobState::Done)}, moving},
  };
  for (const auto& c : cases) EXPECT_EQ(queue_subtitle(c.jobs), c.subtitle);
}

TEST(JobActions, ByState) {
  using A = JobAction;
  // Sets just the fields that decide the actions: a library entry allows Open, and kept output
  // lines allow Details.
  auto with = [](JobState state, std::int64_t library_id, bool retry_tldr, bool details) {
    Job j;
    j.state = state;
    j.libraryId = library_id;
    j.retryTldr = retry_tldr;
    if (details) j.details = {"stderr line"};
    return j;
  };
  // The state comes before the fields: a running job with a library entry offers Cancel alone, and
  // an unknown state offers nothing even with every field set.
  struct Case {
    Job job;
    std::vector<A> actions;
  } cases[] = {
      {with(JobState::Queued, 0, false, false), {A::Remove}},
      {with(JobState::Confirm, 0, false, false), {A::Open, A::TranscribeAgain, A::Remove}},
      {with(JobState::Waiting, 0, false, false), {A::Remove}},
      {with(JobState::Running, 3, false, false), {A::Cancel}},
      {with(JobState::Done, 3, false, false), {A::Open}},
      {with(JobState::Done, 0, false, false), {}},
      {with(JobState::DoneWarning, 3, true, false), {A::RetryTldr, A::Open, A::Remove}},
      {with(JobState::DoneWarning, 0, false, false), {A::Remove}},
      {with(JobState::Failed, 0, false, true), {A::Details, A::Retry, A::Remove}},
      {with(JobState::Failed, 0, false, false), {A::Retry, A::Remove}},
      {with(JobState::Cancelled, 0, false, false), {A::Retry, A::Remove}},
      {with(JobState::Unknown, 3, true, true), {}},
  };
  for (const auto& c : cases) EXPECT_EQ(job_actions(c.job), c.actions) << static_cast<int>(c.job.state);
  EXPECT_EQ(job_action_label(A::RetryTldr), "Retry TLDR");
  EXPECT_EQ(job_action_label(A::TranscribeAgain), "Transcribe Again");
}

}  // namespace
}  // namespace velmora
