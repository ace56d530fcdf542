// One input in the engine's job queue, as the engine reports it to the app.
// The wire form (key order, null versus empty) is a contract with the app.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/encoder.h"
#include "base/result.h"
#include "jobs/stage.h"
#include "settings/settings.h"

namespace queue {

enum class JobKind : int { None = 0, Media = 1, Import = 2, Tldr = 3 };

enum class JobState : int {
  None = 0,
  Queued = 1,
  Confirm = 2,
  Waiting = 3,
  Running = 4,
  Done = 5,
  DoneWarning = 6,
  Failed = 7,
  Cancelled = 8,
};

using jobs::Stage;

// Wire texts; a number outside the set gives "".
std::string_view kind_text(JobKind k);
std::string_view state_text(JobState s);
std::string_view stage_text(Stage s);

// queued, confirm, waiting, running.
bool is_active(JobState s);
// done, done-warning, failed, cancelled.
bool is_finished(JobState s);

// Times of a job: an instant with the local UTC offset it was read at.
using LocalTime = base::json::Time;

// The current local time (system clock and time zone).
LocalTime local_now();

struct ContextRequest {
  uint64_t current = 0;
  uint64_t requested = 0;
};

// The library entry that already holds an input.
struct Existing {
  int64_t id = 0;
  std::string date;  // "%Y-%m-%d", local
};

struct Job {
  int64_t id = 0;
  JobKind kind = JobKind::None;
  std::string input;
  int64_t libraryId = 0;
  settings::Settings settings;
  std::string label;
  JobState state = JobState::None;
  Stage stage = Stage::None;
  std::string title;
  std::string channel;
  double durationS = 0;
  int64_t pct = 0;
  double etaS = 0;
  std::string line;
  std::optional<ContextRequest> contextRequest;  // key left out when absent
  std::optional<std::vector<float>> peaks;
  int64_t modelDone = 0;
  int64_t modelTotal = 0;
  std::optional<std::vector<std::string>> waitingFor;
  std::optional<Existing> existing;
  std::string error;
  std::optional<std::vector<std::string>> details;
  std::string warning;
  bool retryTldr = false;
  std::optional<LocalTime> started;
  std::optional<LocalTime> finished;
};

// The job as one JSON object, keys in wire order. Fails only on a number
// that is not finite ("json: unsupported value: {}").
base::Result<std::string> job_json(const Job& job);

// A list of jobs as one JSON array.
base::Result<std::string> jobs_json(const std::vector<Job>& jobs);

// Writes the job object into a writer (for replies that embed jobs).
void write_job(base::json::Writer& w, const Job& job);

}  // namespace queue
