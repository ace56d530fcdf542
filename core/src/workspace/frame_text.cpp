/*
 * Builds the short texts and layout choices of the main window's frame from plain values such as
 * the queue count, the engine's status and the window width. The functions keep no state and don't
 * call one another.
 */
#include "workspace/frame_text.h"

#include <cmath>

#include <fmt/format.h>

namespace velmora::workspace {

// Any other word, an unknown one included, counts as finished.
bool is_unfinished_state(std::string_view state) {
  return state == "queued" || state == "confirm" || state == "waiting" || state == "running";
}

std::string page_switch_label(std::size_t unfinished) {
  if (unfinished == 0) return "Transcribe";
  return fmt::format("Transcribe · {}", unfinished);
}

// A running item wins over the count: with progress "40%" and no detail the text is "40%", however
// many are waiting.
std::string queue_status_text(std::size_t unfinished, const std::optional<RunningTexts>& running) {
  if (running) {
    // Most stages have no detail line; the progress then stands alone.
    if (running->detail.empty()) return running->progress;
    return fmt::format("{} · {}", running->progress, running->detail);
  }
  if (unfinished > 0) return fmt::format("{} waiting", unfinished);
  return "Queue empty";
}

std::string activity_tooltip(std::string_view progress) { return fmt::format("{} · Show the queue", progress); }

bool activity_shows_text(int window_width) { return window_width >= kActivityTextWidth; }

bool title_bar_compact(int window_width) { return window_width < kCompactTitleBarWidth; }

int status_area_max_width(int window_width) { return window_width >= 820 ? 420 : 220; }

// NaN needs its own test, as it fails both comparisons and lround has no defined result for it.
// 99.6 rounds to 100, 0.4 to 0.
int clamp_percent(double pct) {
  if (std::isnan(pct) || pct <= 0) return 0;
  if (pct >= 100) return 100;
  return static_cast<int>(std::lround(pct));
}

std::string engine_status_text(EngineStatus status, const std::optional<std::string>& version) {
  switch (status) {
    case EngineStatus::Starting: return "Starting the engine…";
    case EngineStatus::Running: return version ? fmt::format("Engine {}", *version) : "Demo engine";
    case EngineStatus::Failed: return "The engine can't be used";
    case EngineStatus::NotAnswering: return "The engine isn't answering";
  }
  // Reached only with a value outside the enum.
  return {};
}

std::string about_engine_text(bool demo, bool linked, std::string_view version) {
  if (demo) return "Demo (built in)";
  if (!linked) return "Not running";
  return std::string(version);
}

NotRunningTexts not_running_texts(std::string_view error) {
  // Matched by its exact text; any other error is shown under the general title.
  if (error == kEngineNotFound)
    return {std::string(kEngineNotFound), "Build it with make gui, or set VELMORA_ENGINE to its path."};
  return {"The Engine Isn't Running", std::string(error)};
}

// "2026/01/31 14:05:09 ready" is quoted as "ready". Blanks are trimmed after the stamp, so a stamp
// counts only at the very start of the line.
std::string engine_said_text(std::string_view line) {
  auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  // "2026/01/31 14:05:09 " in front of a log message.
  constexpr std::string_view shape = "dddd/dd/dd dd:dd:dd ";
  if (line.size() > shape.size()) {
    bool stamp = true;
    // In shape a "d" stands for any digit, other characters for themselves. The length test above
    // keeps line[i] in range, and the first mismatch ends the loop.
    for (std::size_t i = 0; i < shape.size() && stamp; ++i)
      stamp = shape[i] == 'd' ? is_digit(line[i]) : line[i] == shape[i];
    if (stamp) line.remove_prefix(shape.size());
  }
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.remove_suffix(1);
  if (line.empty()) return {};
  return fmt::format("The engine’s last message: “{}”", line);
}

std::vector<AppearanceItem> appearance_items() {
  return {{"Appearance: System", "system"}, {"Appearance: Light", "light"}, {"Appearance: Dark", "dark"}};
}

}  // namespace velmora::workspace
