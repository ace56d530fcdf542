// The queue panel: the running job, the jobs still to come and the ended
// ones, the subtitle of the waiting part, and the buttons of each job row.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/records.h"

namespace velmora {

struct QueueSplit {
  std::optional<Job> running_job;  // the first running job
  std::vector<Job> upcoming;       // queued, confirm, waiting
  std::vector<Job> ended;          // done, done-warning, failed, cancelled
};

// In the order the buttons appear.
enum class JobAction { Cancel, Remove, Retry, RetryTldr, Open, TranscribeAgain, ShowTranscript, Details };

// The button label of an action.
std::string_view job_action_label(JobAction action);

QueueSplit split_queue(const std::vector<Job>& jobs);
std::string queue_subtitle(const std::vector<Job>& jobs);
// Never gives ShowTranscript, which belongs to the finished notice.
std::vector<JobAction> job_actions(const Job& job);

}  // namespace velmora
