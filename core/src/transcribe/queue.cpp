/*
 * Sorts a job list into the running job, the jobs still to come and the ended ones, words the
 * subtitle of the waiting part, and turns a job's state into its row buttons and their labels. The
 * functions keep no state of their own and read only what they are passed, so they can be called
 * in any order. What a job offers depends first on its state, then on its library id, its details
 * and its TLDR retry flag.
 */
#include "transcribe/queue.h"

#include <algorithm>

#include <fmt/format.h>

#include "text/format.h"
#include "text/lists.h"

namespace velmora {

std::string_view job_action_label(JobAction action) {
  switch (action) {
    case JobAction::Cancel: return "Cancel";
    case JobAction::Remove: return "Remove";
    case JobAction::Retry: return "Retry";
    case JobAction::RetryTldr: return "Retry TLDR";
    case JobAction::Open: return "Open";
    case JobAction::TranscribeAgain: return "Transcribe Again";
    case JobAction::ShowTranscript: return "Show Transcript";
    case JobAction::Details: return "Details";
  }
  // Reached only by a value outside the enum. Without a default case, compilers that check enum
  // switches can point out a newly added action.
  return "";
}

QueueSplit split_queue(const std::vector<Job>& jobs) {
  QueueSplit split;
  // Only the first running job is taken. A second one, or a job in the Unknown state, lands in
  // none of the three parts.
  auto running = std::find_if(jobs.begin(), jobs.end(), [](const Job& j) { return j.state == JobState::Running; });
  if (running != jobs.end()) split.running_job = *running;
  split.upcoming = to_vector(jobs_in_states(jobs, {JobState::Queued, JobState::Confirm, JobState::Waiting}));
  split.ended =
      to_vector(jobs_in_states(jobs, {JobState::Done, JobState::DoneWarning, JobState::Failed, JobState::Cancelled}));
  return split;
}

std::string queue_subtitle(const std::vector<Job>& jobs) {
  bool moving = false;
  std::vector<std::string> names;
  for (const Job& job : jobs) {
    if (job.state == JobState::Running || job.state == JobState::Queued) moving = true;
    if (job.state != JobState::Waiting) continue;
    for (const auto& name : job.waitingFor) {
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
  }
  // One running or queued job is enough to hide the pause. Otherwise each missing name counts
  // once: two jobs waiting for the same tool give one name and "is".
  if (moving || names.empty()) return "One at a time, in this order";
  return fmt::format("Paused until {} {} installed", join_list(names), names.size() == 1 ? "is" : "are");
}

std::vector<JobAction> job_actions(const Job& job) {
  using A = JobAction;
  switch (job.state) {
    case JobState::Queued:
    case JobState::Waiting: return {A::Remove};
    case JobState::Confirm:
      // Still pending: it can be dismissed like any waiting job.
      return {A::Open, A::TranscribeAgain, A::Remove};
    case JobState::Running: return {A::Cancel};
    case JobState::Done:
      // A library id of 0 means there is no entry to open.
      if (job.libraryId != 0) return {A::Open};
      return {};
    case JobState::DoneWarning: {
      std::vector<A> actions;
      if (job.retryTldr) actions.push_back(A::RetryTldr);
      if (job.libraryId != 0) actions.push_back(A::Open);
      actions.push_back(A::Remove);
      return actions;
    }
    case JobState::Failed: {
      std::vector<A> actions;
      if (!job.details.empty()) actions.push_back(A::Details);
      actions.push_back(A::Retry);
      actions.push_back(A::Remove);
      return actions;
    }
    case JobState::Cancelled: return {A::Retry, A::Remove};
    case JobState::Unknown: break;
  }
  return {};
}

}  // namespace velmora
