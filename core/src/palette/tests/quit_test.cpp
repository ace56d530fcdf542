/*
 * Checks which step follows the quit check and the wording shown for a timeout, a failure and the
 * confirmation.
 */
#include "palette/quit.h"

#include <gtest/gtest.h>

namespace velmora::quit {
namespace {

Job job(JobState state, std::string title = "Talk", int64_t pct = 0) {
  Job j;
  j.state = state;
  j.title = std::move(title);
  j.pct = pct;
  return j;
}

TEST(QuitCheck, TheAnswerDecidesElseTheJobList) {
  const std::vector<Job> idle{job(JobState::Queued), job(JobState::Done)};
  const std::vector<Job> busy{job(JobState::Done), job(JobState::Running)};
  struct Case {
    std::optional<bool> answer;
    const std::vector<Job>* jobs;
    Step want;
  };
  // A given answer beats the job list: true confirms with nothing running, and false finishes
  // although a job runs. Without an answer the list decides, and a queued job does not count as
  // running.
  for (const Case& c :
       {Case{true, &idle, Step::Confirm}, Case{false, &busy, Step::Finish}, Case{std::nullopt, &busy, Step::Confirm},
        Case{std::nullopt, &idle, Step::Finish}, Case{false, &idle, Step::Finish}}) {
    EXPECT_EQ(step_after_check(c.answer, *c.jobs), c.want);
  }
}

TEST(QuitCheck, Texts) {
  EXPECT_EQ(timed_out_text(), "the engine didn't answer prepareQuit in 2 s");
  EXPECT_EQ(failed_text("broken pipe"), "prepareQuit failed: broken pipe");
  EXPECT_EQ(confirmation_body({job(JobState::Done, "Old"), job(JobState::Running, "Estimates", 42)}),
            "\u201c"
            "Estimates\u201d is 42% done. Quitting stops it.");
  // With no running job to name, the text falls back to a general warning.
  EXPECT_EQ(confirmation_body({}), "A transcription may still be running. Quitting stops it.");
}

}  // namespace
}  // namespace velmora::quit
