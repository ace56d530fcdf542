/*
 * Gives jobs their wire form: enum texts, state groups and the JSON writer for one job or a list.
 * write_job() does the writing for both job_json() and jobs_json(), which check the writer's
 * status once at the end.
 */
#include "queue/job.h"

#include <chrono>

namespace queue {

std::string_view kind_text(JobKind k) {
  switch (k) {
    case JobKind::Media: return "media";
    case JobKind::Import: return "import";
    case JobKind::Tldr: return "tldr";
    default: return "";
  }
}

std::string_view state_text(JobState s) {
  switch (s) {
    case JobState::Queued: return "queued";
    case JobState::Confirm: return "confirm";
    case JobState::Waiting: return "waiting";
    case JobState::Running: return "running";
    case JobState::Done: return "done";
    case JobState::DoneWarning: return "done-warning";
    case JobState::Failed: return "failed";
    case JobState::Cancelled: return "cancelled";
    default: return "";
  }
}

std::string_view stage_text(Stage s) {
  switch (s) {
    case Stage::Model: return "model";
    case Stage::Downloading: return "downloading";
    case Stage::Converting: return "converting";
    case Stage::Transcribing: return "transcribing";
    case Stage::Saving: return "saving";
    case Stage::Summarizing: return "summarizing";
    default: return "";
  }
}

// None belongs neither here nor in is_finished(). Confirm counts as active, so a job that awaits
// the user's word still blocks a second one with the same input.
bool is_active(JobState s) {
  return s == JobState::Queued || s == JobState::Confirm || s == JobState::Waiting || s == JobState::Running;
}

bool is_finished(JobState s) {
  return s == JobState::Done || s == JobState::DoneWarning || s == JobState::Failed || s == JobState::Cancelled;
}

LocalTime local_now() { return base::json::Time::local(std::chrono::system_clock::now()); }

namespace {

// An absent list becomes null and an empty one becomes [], so the reader can tell them apart.
void write_strings(base::json::Writer& w, const std::optional<std::vector<std::string>>& list) {
  if (!list) {
    w.null();
    return;
  }
  w.begin_array();
  for (const auto& s : *list) w.string(s);
  w.end_array();
}

}  // namespace

// The order of the calls is the key order on the wire, so a new key has to be placed with care.
void write_job(base::json::Writer& w, const Job& j) {
  w.begin_object();
  w.key("id").integer(j.id);
  w.key("kind").string(kind_text(j.kind));
  w.key("input").string(j.input);
  w.key("libraryId").integer(j.libraryId);
  // The settings are already JSON text and go in as they are; string() would quote them.
  w.key("settings").raw(settings::to_json(j.settings));
  w.key("label").string(j.label);
  w.key("state").string(state_text(j.state));
  w.key("stage").string(stage_text(j.stage));
  w.key("title").string(j.title);
  w.key("channel").string(j.channel);
  w.key("durationS").float64(j.durationS);
  w.key("pct").integer(j.pct);
  w.key("etaS").float64(j.etaS);
  w.key("line").string(j.line);
  // This key is left out when absent, whereas "existing" below is written as null.
  if (j.contextRequest) {
    w.key("contextRequest").begin_object();
    w.key("current").unsigned_integer(j.contextRequest->current);
    w.key("requested").unsigned_integer(j.contextRequest->requested);
    w.end_object();
  }
  w.key("peaks").float32_list(j.peaks);
  w.key("modelDone").integer(j.modelDone);
  w.key("modelTotal").integer(j.modelTotal);
  w.key("waitingFor");
  write_strings(w, j.waitingFor);
  w.key("existing");
  if (j.existing) {
    w.begin_object();
    w.key("id").integer(j.existing->id);
    w.key("date").string(j.existing->date);
    w.end_object();
  } else {
    w.null();
  }
  w.key("error").string(j.error);
  w.key("details");
  write_strings(w, j.details);
  w.key("warning").string(j.warning);
  w.key("retryTldr").boolean(j.retryTldr);
  w.key("started").time(j.started);
  w.key("finished").time(j.finished);
  w.end_object();
}

base::Result<std::string> job_json(const Job& job) {
  std::string out;
  base::json::Writer w(out);
  write_job(w, job);
  // Text written before an error is dropped, and the caller gets the error alone.
  if (!w.ok()) return w.status().error();
  return out;
}

base::Result<std::string> jobs_json(const std::vector<Job>& jobs) {
  std::string out;
  base::json::Writer w(out);
  w.begin_array();
  for (const auto& j : jobs) write_job(w, j);
  w.end_array();
  // One job that cannot be written fails the whole list.
  if (!w.ok()) return w.status().error();
  return out;
}

}  // namespace queue
