/*
 * Turns a row action code and its optional texts into a JobActionPlan; the effect is only
 * described here, and an unlisted code yields Nothing.
 */
#include "workspace/job_actions.h"

namespace velmora::workspace {

JobActionPlan job_action_plan(int kind, const std::optional<std::string>& text, const std::optional<std::string>& model,
                              std::string_view job_error) {
  switch (kind) {
    case 0: return {JobEffect::Cancel, {}, {}};
    case 1: return {JobEffect::Remove, {}, {}};
    case 2:
    case 3:
      if (model && !model->empty()) return {JobEffect::RetryWithModel, {}, *model};
      return {JobEffect::Retry, {}, {}};
    case 4:
    case 6:
      // A present but empty text still wins over job_error; with neither, the default plan means
      // Nothing.
      if (text) return {JobEffect::Notice, *text, {}};
      if (!job_error.empty()) return {JobEffect::Notice, std::string(job_error), {}};
      return {};
    case 5: return {JobEffect::Confirm, {}, {}};
    default: return {};
  }
}

}  // namespace velmora::workspace
