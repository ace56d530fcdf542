#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::workspace {

// A job counts as unfinished while it is queued, asks for confirmation,
// waits for a tool or runs.
bool is_unfinished_state(std::string_view state);

// One pass over the job list: the unfinished count and the first running job.
struct JobScan {
  std::size_t unfinished = 0;
  std::optional<std::size_t> running;  // index of the first running job
};
template <class Jobs, class StateOf>
JobScan scan_jobs(const Jobs& jobs, StateOf state_of) {
  JobScan scan;
  std::size_t i = 0;
  for (const auto& job : jobs) {
    std::string_view state = state_of(job);
    if (is_unfinished_state(state)) ++scan.unfinished;
    if (!scan.running && state == "running") scan.running = i;
    ++i;
  }
  return scan;
}

// "Transcribe", or "Transcribe · {}" with the unfinished count.
std::string page_switch_label(std::size_t unfinished);

// The running job's two texts, as the core job texts form them.
struct RunningTexts {
  std::string progress;  // percentage and time left
  std::string detail;    // "{} · Speed {}% · Accuracy {}%" while transcribing
};

// The queue half of the status line.
std::string queue_status_text(std::size_t unfinished, const std::optional<RunningTexts>& running);

// Tooltip of the activity button.
std::string activity_tooltip(std::string_view progress);
// From this width on the activity button shows its text beside the indicator.
inline constexpr int kActivityTextWidth = 900;
bool activity_shows_text(int window_width);
// Below this width the title bar drops the title and the palette button's
// words so that it fits the smallest window, and the status line moves to a
// row of its own under it.
inline constexpr int kCompactTitleBarWidth = 640;
bool title_bar_compact(int window_width);
// The status area's widest size for a window width.
int status_area_max_width(int window_width);
// A job percentage clamped to 0..100 (NaN counts as 0).
int clamp_percent(double pct);

// NotAnswering: linked, but a request has waited far longer than its kind
// takes (a hung or stopped engine).
enum class EngineStatus { Starting, Running, Failed, NotAnswering };

// The engine half of the status line. `version` is none for the demo engine.
std::string engine_status_text(EngineStatus status, const std::optional<std::string>& version);

// The About dialog's engine row.
std::string about_engine_text(bool demo, bool linked, std::string_view version);

// The engine-not-running screen's heading and detail for an error text.
inline constexpr std::string_view kEngineNotFound = "Can't find velmora-engine";
struct NotRunningTexts {
  std::string heading;
  std::string detail;
};
NotRunningTexts not_running_texts(std::string_view error);
// The engine's last standard-error line as the not-running screen shows it,
// without the log's date and time; empty when the engine said nothing.
std::string engine_said_text(std::string_view line);

// The three appearance items of a popup menu, with their preference values.
struct AppearanceItem {
  std::string label;  // "Appearance: System"
  std::string value;  // "system"
};
std::vector<AppearanceItem> appearance_items();

}  // namespace velmora::workspace
