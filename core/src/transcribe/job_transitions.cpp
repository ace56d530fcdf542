#include "transcribe/job_transitions.h"

#include <utility>

namespace velmora {

bool is_notable_state(JobState state) {
  switch (state) {
    case JobState::Confirm:
    case JobState::Done:
    case JobState::DoneWarning:
    case JobState::Failed: return true;
    default: return false;
  }
}

std::vector<Job> job_transitions(JobStateMemory& memory, const std::vector<Job>& jobs, bool silent) {
  JobStateMemory seen;
  seen.reserve(jobs.size());
  std::vector<Job> entered;
  for (const Job& job : jobs) {
    // Looked up in the memory as it was before this call, never in `seen`.
    auto previous = memory.find(job.id);
    seen[job.id] = job.state;
    if (silent) continue;
    // A job seen for the first time counts as changed.
    if (previous != memory.end() && previous->second == job.state) continue;
    if (is_notable_state(job.state)) entered.push_back(job);
  }
  // Jobs that left the list are forgotten; one coming back counts as new.
  memory = std::move(seen);
  return entered;
}

}  // namespace velmora
