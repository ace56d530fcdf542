// The hooks a running job reports through, and what a run gives back.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/errors.h"
#include "jobs/stage.h"
#include "transcriptfile/transcriptfile.h"

namespace jobs {

// Every slot may be empty; callers test a slot before calling it. The queue's
// hooks change the job only while it is running (add_detail always appends)
// and are safe to call from any thread.
struct JobHooks {
  // Asks the user to allow a larger summary context: true only when allowed
  // in time and the job is not cancelled. Blocks up to 30 s.
  std::function<bool(const base::Context& job_ctx, uint64_t current, uint64_t requested)> ask_context;
  std::function<void(Stage)> set_stage;
  // Uses title (an empty one keeps the old title), channel and duration.
  std::function<void(const transcriptfile::Metadata&)> set_media;
  std::function<void(int64_t pct)> set_progress;
  std::function<void(const std::string& line)> set_line;
  std::function<void(const std::string& line)> set_status_line;
  std::function<void(const std::vector<float>& peaks)> set_peaks;
  std::function<void(int64_t done, int64_t total)> set_model_progress;
  // Left empty by the queue.
  std::function<void(const std::string& path)> tldr_stored;
  // A note that becomes part of the final warning; sends no update.
  std::function<void(const std::string& text)> add_detail;
};

// The library id the run stored (0: none) and the error of a failed run;
// both may be set (stored, then the summary failed).
struct RunOutcome {
  int64_t library_id = 0;
  std::optional<base::Error> error;
};

}  // namespace jobs
