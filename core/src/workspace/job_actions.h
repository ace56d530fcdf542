#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora::workspace {

// What the workspace's job action does for a row action code
// (0 Cancel, 1 Remove, 2 Retry, 3 Retry TLDR, 4 Open, 5 Transcribe Again,
// 6 Show Transcript, 7 Details).
enum class JobEffect { Cancel, Remove, Retry, RetryWithModel, Notice, Confirm, Nothing };

struct JobActionPlan {
  JobEffect effect = JobEffect::Nothing;
  std::string notice;  // for Notice
  std::string model;   // for RetryWithModel
};

JobActionPlan job_action_plan(int kind, const std::optional<std::string>& text, const std::optional<std::string>& model,
                              std::string_view job_error);

}  // namespace velmora::workspace
