// Which jobs have just entered a state worth a notice (confirm, done,
// done-warning, failed), found by comparing each job with the state last seen
// for its id. Comparison is by id, so reordering the list reports nothing.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "protocol/records.h"

namespace velmora {

// The state last seen for every job id of the previous list.
using JobStateMemory = std::unordered_map<std::int64_t, JobState>;

bool is_notable_state(JobState state);

// Brings the memory up to the given list and gives copies of the jobs that
// entered a notable state since the last call, in list order. A silent call
// (a freshly loaded or cleared list) only brings the memory up to date.
std::vector<Job> job_transitions(JobStateMemory& memory, const std::vector<Job>& jobs, bool silent);

}  // namespace velmora
