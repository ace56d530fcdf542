/*
 * Feeds successive job lists through one JobStateMemory and checks which jobs job_transitions
 * reports as having newly reached a state worth telling the user about. Each call compares the
 * list with what the call before left in the memory, so the order of calls within a test matters.
 * A last argument of true takes the list in without reporting anything.
 */
#include "transcribe/job_transitions.h"

#include <gtest/gtest.h>

#include "jobs_support.h"

namespace velmora {
namespace {

using velmora_test::job_ids;

Job job(std::int64_t id, JobState state) {
  Job j;
  j.id = id;
  j.state = state;
  j.title = "job " + std::to_string(id);
  return j;
}

TEST(JobTransitions, SilentFirstLoadThenChanges) {
  JobStateMemory memory;
  EXPECT_TRUE(job_transitions(memory, {job(1, JobState::Done), job(2, JobState::Failed)}, true).empty());
  EXPECT_EQ(memory.size(), 2u);
  EXPECT_TRUE(job_transitions(memory, {job(1, JobState::Done), job(2, JobState::Failed)}, false).empty());
  // Only job 1 changed, from Done to Failed. Job 2 was already Failed in the memory and stays
  // quiet.
  auto reported = job_transitions(memory, {job(1, JobState::Failed), job(2, JobState::Failed)}, false);
  ASSERT_EQ(job_ids(reported), (std::vector<std::int64_t>{1}));
  EXPECT_EQ(reported[0].title, "job 1");  // a whole copy of the job
  EXPECT_EQ(reported[0].state, JobState::Failed);
}

TEST(JobTransitions, FirstSightingInANotableState) {
  struct Case {
    JobState state;
    bool reported;
  } cases[] = {
      {JobState::Confirm, true},  {JobState::Done, true},       {JobState::DoneWarning, true},
      {JobState::Failed, true},   {JobState::Queued, false},    {JobState::Waiting, false},
      {JobState::Running, false}, {JobState::Cancelled, false}, {JobState::Unknown, false},
  };
  for (const auto& c : cases) {
    // A fresh memory for each state makes job 5 unseen every time; a shared one would turn the
    // later cases into changes of state.
    JobStateMemory memory;
    EXPECT_EQ(job_transitions(memory, {job(5, c.state)}, false).size(), c.reported ? 1u : 0u)
        << static_cast<int>(c.state);
  }
}

TEST(JobTransitions, TheSameListTwiceReportsOnce) {
  JobStateMemory memory;
  job_transitions(memory, {job(1, JobState::Running), job(2, JobState::Queued)}, true);
  std::vector<Job> next{job(2, JobState::Running), job(1, JobState::Done), job(3, JobState::Confirm)};
  EXPECT_EQ(job_ids(job_transitions(memory, next, false)), (std::vector<std::int64_t>{1, 3}));
  // The call before must have stored the new states, or jobs 1 and 3 would be reported again.
  EXPECT_TRUE(job_transitions(memory, next, false).empty());
  // Reordering alone reports nothing.
  std::vector<Job> reordered{next[2], next[0], next[1]};
  EXPECT_TRUE(job_transitions(memory, reordered, false).empty());
}

TEST(JobTransitions, RetriedCancelledAndReappearingJobs) {
  JobStateMemory memory;
  job_transitions(memory, {job(1, JobState::Done), job(2, JobState::Running)}, true);
  // Retried: done -> queued is not reported, done again is.
  EXPECT_TRUE(job_transitions(memory, {job(1, JobState::Queued), job(2, JobState::Cancelled)}, false).empty());
  // Job 1 is reported again only because the unreported Queued state was remembered too. Had the
  // memory kept Done, this call would see no change.
  EXPECT_EQ(job_ids(job_transitions(memory, {job(1, JobState::Done), job(2, JobState::Cancelled)}, false)),
            (std::vector<std::int64_t>{1}));

  // An empty list empties the memory, silent or not.
  EXPECT_TRUE(job_transitions(memory, {}, false).empty());
  EXPECT_TRUE(memory.empty());
  // Job 1 was last seen as Done as well, but the empty list made the memory forget it, so this
  // counts as a first sighting.
  EXPECT_EQ(job_ids(job_transitions(memory, {job(1, JobState::Done)}, false)), (std::vector<std::int64_t>{1}));

  // After a reset of the link the cleared list is taken in silently.
  EXPECT_TRUE(job_transitions(memory, {}, true).empty());
  EXPECT_TRUE(memory.empty());
}

}  // namespace
}  // namespace velmora
