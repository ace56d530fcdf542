// Small jobs for the tests of the texts, states and pages built over job lists.
#pragma once

#include <cstdint>
#include <vector>

#include "protocol/records.h"

namespace velmora_test {

// A job with only its id and state set.
velmora::Job job(std::int64_t id, velmora::JobState state);
// The jobs' ids, in list order.
std::vector<std::int64_t> job_ids(const std::vector<velmora::Job>& jobs);

}  // namespace velmora_test
