/*
 * Builds jobs that keep the record's defaults apart from id and state, and lists ids with
 * duplicates kept.
 */
#include "jobs_support.h"

namespace velmora_test {

velmora::Job job(std::int64_t id, velmora::JobState state) {
  velmora::Job j;
  j.id = id;
  j.state = state;
  return j;
}

std::vector<std::int64_t> job_ids(const std::vector<velmora::Job>& jobs) {
  std::vector<std::int64_t> out;
  for (const auto& j : jobs) out.push_back(j.id);
  return out;
}

}  // namespace velmora_test
