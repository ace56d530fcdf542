/*
 * Chooses between asking and finishing, and words the quit check's texts; the choice made without
 * an engine answer and the confirmation body both rest on first_running, so they agree on the job.
 */
#include "palette/quit.h"

#include <algorithm>

#include <fmt/format.h>

#include "transcribe/jobtext.h"

namespace velmora::quit {

namespace {

const Job* first_running(const std::vector<Job>& jobs) {
  auto it = std::find_if(jobs.begin(), jobs.end(), [](const Job& j) { return j.state == JobState::Running; });
  return it == jobs.end() ? nullptr : &*it;
}

}  // namespace

Step step_after_check(std::optional<bool> engine_says_running, const std::vector<Job>& jobs) {
  const bool running = engine_says_running ? *engine_says_running : first_running(jobs) != nullptr;
  return running ? Step::Confirm : Step::Finish;
}

std::string confirmation_body(const std::vector<Job>& jobs) {
  // The engine may report a running job while the list shows none; the question is then built
  // without a job.
  const Job* j = first_running(jobs);
  return quit_question(j ? std::optional<Job>(*j) : std::nullopt);
}

std::string failed_text(const std::string& error) { return fmt::format("prepareQuit failed: {}", error); }

std::string timed_out_text() {
  return fmt::format("the engine didn't answer prepareQuit in {} s", kAnswerLimit.count());
}

}  // namespace velmora::quit
