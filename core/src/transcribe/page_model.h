// What the Transcribe page shows, worked out from the model's jobs, tools and
// settings: the link entry's plan, the choices and their patches, the queue's
// sections, the running card and each job row. The texts come from the core's
// text modules; this only picks and arranges them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "protocol/records.h"
#include "transcribe/jobtext.h"
#include "transcribe/queue.h"

namespace velmora::transcribe {

// ---- link entry ----

struct LinkPlan {
  bool has_link = false;            // enables "Add to Queue"
  std::vector<std::string> inputs;  // one per token, normalised, in order
  bool operator==(const LinkPlan&) const = default;
};
LinkPlan link_plan(std::string_view text);

// What becomes of an add handed to the model: sent now, held until the
// engine is ready, or refused (and reported by the model).
enum class AddOutcome { Sent, Held, Refused };
AddOutcome add_outcome(bool ready, bool settings_loaded, bool engine_failed);
// The entry keeps its text only when the add was refused, so nothing typed
// is lost.
inline bool clears_entry(AddOutcome outcome) { return outcome != AddOutcome::Refused; }

// ---- new transcript choices ----

// (value, text) pairs of a select; the model select's text is the name with
// its detail line under it.
struct SelectItem {
  std::string value;
  std::string text;
  std::string hint;
  bool operator==(const SelectItem&) const = default;
};
std::vector<SelectItem> model_items(const std::vector<ModelInfo>& models, const std::optional<Settings>& settings);
std::vector<SelectItem> language_items(const std::optional<Settings>& settings);

enum class ChoiceField { Model, Language, Tldr };
// The one-field patch for a choice; nothing without settings or when the
// value is the current one.
std::optional<Patch> choice_patch(ChoiceField field, std::string_view value, const std::optional<Settings>& settings);
std::optional<Patch> tldr_patch(bool on, const std::optional<Settings>& settings);

// "The title, channel, language and full transcript go to {}."
std::string tldr_privacy_note(std::string_view tldr_model);

// ---- missing tools ----

// The rows of the notice: the tools these settings need; none when every
// one of them is found.
std::vector<ToolStatus> missing_tools_rows(const std::vector<ToolStatus>& tools,
                                           const std::optional<Settings>& settings);

// ---- queue ----

struct QueueSections {
  std::optional<Job> running;  // the first running job
  std::vector<Job> up_next;    // waiting their turn, plus any job the card can't show
  std::vector<Job> finished;
};
// A second running job and a job in a state the app does not know are listed
// under "Up next", so that every job can be seen and removed.
QueueSections queue_sections(const std::vector<Job>& jobs);

// Whether the running card shows a TLDR step: the provider of the job's
// summary model can run with these tools.
bool tldr_step_allowed(const Job& job, const std::vector<ToolStatus>& tools);

inline constexpr std::size_t kWaveBars = 96;

struct RunningCardModel {
  std::string title;
  std::string source_line;
  std::vector<JobStep> steps;
  std::string status_line;
  std::string stage_line;
  std::optional<std::string> latest_line;
  double fraction = 0;  // 0..1
  bool indeterminate = false;
  std::vector<float> bars;  // kWaveBars heights in percent
};
RunningCardModel running_card_model(const Job& job, bool tldr_allowed);

// ---- job rows ----

enum class SourceKind { Link, LocalFile, Imported };
SourceKind source_kind(const Job& job);

// The row's actions; a job in an unknown state can still be removed.
std::vector<JobAction> row_actions(const Job& job);
// "{name}-{id}": the action's name, not its shown label.
std::string action_element_id(JobAction action, std::int64_t id);

struct RetryOverride {
  std::string spec;     // the settings' summary model, sent with `retry`
  std::string label;    // "Retry with {}"; empty for a provider not recognised
  std::string tooltip;  // "{model label} · {privacy note}"
  bool operator==(const RetryOverride&) const = default;
};
// Present when the job's summary would be retried with another model than
// the one it used.
std::optional<RetryOverride> retry_override(const Job& job, const std::optional<Settings>& settings);

struct RowButton {
  JobAction action = JobAction::Remove;
  std::string id;
  std::string label;
  std::string tooltip;
  bool icon_only = false;
  bool operator==(const RowButton&) const = default;
};

struct JobRowModel {
  std::string element_id;  // "job-row-{id}"
  SourceKind source = SourceKind::LocalFile;
  std::string title;
  std::vector<std::string> lines;  // status lines; every line after the first is a warning for done-warning
  bool warning_lines = false;
  std::vector<RowButton> buttons;
  std::vector<RowButton> menu;  // the same but Details
  std::vector<std::string> details;
  std::optional<RetryOverride> retry;
  bool operator==(const JobRowModel&) const = default;
};
JobRowModel job_row_model(const Job& job, const std::optional<Settings>& settings, bool narrow, bool details_open,
                          const DateTime& now);

}  // namespace velmora::transcribe
