/*
 * Runs the demo's job queue as a state machine that moves a little with each call to demo_step.
 * Jobs enter through add_input, generate_tldr or retry_job, wait as Queued, are started by
 * start_job, go through their stages in advance, and end in finish_job, which adds a library item
 * or fills in a summary. The jobs, the library, the tick count and the outbox all live in the
 * DemoState that is passed in. Listeners learn of a change only through demo_emit, so code that
 * alters a queued job must also emit it.
 */
#include "demo/sim.h"

#include <algorithm>
#include <cmath>

#include "demo/data.h"
#include "demo/seed.h"
#include "protocol/records_json.h"
#include "text/links.h"
#include "text/unicode.h"

namespace velmora::demo {

const std::array<std::string_view, 4> sample_lines = {
    "…and the report said, quite plainly, that adding people to a late project makes it later.",
    "Nobody in the room disagreed. They hired forty more engineers anyway.",
    "So the estimate was never a prediction. It was a negotiation.",
    "What changed in fifty years? Mostly the vocabulary.",
};

namespace {

constexpr int64_t model_bytes_per_step = 40000000;
constexpr double eta_divisor = 5.4;
constexpr double default_link_duration = 1800;

bool is_finished(JobState s) {
  return s == JobState::Done || s == JobState::DoneWarning || s == JobState::Failed || s == JobState::Cancelled;
}

bool is_open(JobState s) {
  return s == JobState::Queued || s == JobState::Confirm || s == JobState::Waiting || s == JobState::Running;
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string lower(std::string_view text) { return unicode::to_lower(text); }

// The pointer goes into state.jobs, so it is good only until a job is added or removed.
Job* find_job(DemoState& state, int64_t id) {
  for (auto& job : state.jobs) {
    if (job.id == id) return &job;
  }
  return nullptr;
}

// A refused job gets no id from nextJobId, is not put into state.jobs and causes no event; it
// exists only as the answer to the caller.
Job refused_job(std::string_view input, const Settings& settings, std::string message) {
  Job job;
  job.state = JobState::Failed;
  job.error = std::move(message);
  job.input = input;
  job.settings = settings;
  job.label = job_label(settings);
  return job;
}

void start_job(Job& job, Instant now) {
  job.state = JobState::Running;
  job.started = local_date_time(now);
  job.pct = 0;
  bool link = is_link(job.input);
  if (job.kind == JobKind::Import)
    job.stage = Stage::Saving;
  else if (job.kind == JobKind::Tldr)
    job.stage = Stage::Summarizing;
  else
    job.stage = link ? Stage::Downloading : Stage::Converting;
  // A link has no title until this point, because add_input leaves it empty; other titles are
  // kept.
  if (job.title.empty()) job.title = link ? std::string(link_title) : file_stem(job.input);
  if (link && job.durationS == 0) job.durationS = default_link_duration;
}

void finish_job(DemoState& state, Job& job, Instant now) {
  if (job.kind == JobKind::Tldr) {
    for (auto& item : state.library) {
      if (item.view.id != job.libraryId) continue;
      // A draft written for this transcript wins over the generic text.
      item.view.tldr = item.tldrDraft.empty() ? generic_tldr() : item.tldrDraft;
      item.view.tldrModel = job.settings.tldrModel;
      break;
    }
  } else {
    // Deleted items still in the library count too, so their ids are not given out again.
    int64_t top = 0;
    for (const auto& item : state.library) top = std::max(top, item.view.id);
    bool import = job.kind == JobKind::Import;
    DemoItem item;
    auto& v = item.view;
    v.id = top + 1;
    v.title = job.title;
    v.channel = job.channel;
    v.source = job.input;
    v.sourceKind = import ? "import" : (is_link(job.input) ? "url" : "file");
    v.language = "en";
    v.model = job.settings.model;
    v.transcribed = utc_stamp(now);
    v.filePath = import ? job.input : std::string();
    // Spreads the four sample lines over quarters: 1800 seconds gives a step of 450 and starts at
    // 0, 450, 900 and 1350. Imports have no timing and stay at 0.
    double step = std::round(job.durationS * 0.25);
    for (std::size_t i = 0; i < sample_lines.size(); ++i) {
      v.paragraphs.push_back(Paragraph{import ? 0.0 : static_cast<double>(i) * step, std::string(sample_lines[i])});
    }
    if (job.settings.tldr) {
      v.tldr = generic_tldr();
      v.tldrModel = job.settings.tldrModel;
    }
    v.durationS = job.durationS;
    v.timed = !import;
    v.youTube = names_youtube(v.source);
    // Must come before the move below, because v refers into item.
    job.libraryId = v.id;
    state.library.insert(state.library.begin(), std::move(item));
  }
  job.state = JobState::Done;
  job.finished = local_date_time(now);
  job.line.clear();
  demo_emit(state, "library:changed", nullptr);
}

void next_line(Job& job) {
  auto it = std::find(sample_lines.begin(), sample_lines.end(), job.line);
  // An empty or unknown line starts at the first sample, and the last one wraps round. The first
  // test also keeps the end iterator from being incremented.
  if (it == sample_lines.end() || ++it == sample_lines.end()) it = sample_lines.begin();
  job.line = *it;
}

void advance(DemoState& state, Job& job, Instant now) {
  switch (job.stage) {
    case Stage::Model:
      // Capped at the total: 100000000 bytes take three steps, at 40000000, 80000000 and
      // 100000000.
      job.modelDone = std::min(job.modelDone + model_bytes_per_step, job.modelTotal);
      if (job.modelDone >= job.modelTotal) job.stage = Stage::Downloading;
      return;
    case Stage::Downloading:
      // Twenty steps of 5 reach 100 and move on; pct then restarts from 0, as it counts per stage.
      job.pct += 5;
      if (job.pct > 99) {
        job.stage = Stage::Converting;
        job.pct = 0;
      }
      return;
    case Stage::Converting:
      job.pct += 25;
      if (job.pct > 99) {
        job.peaks = peaks_for(job.id * 7);
        job.stage = Stage::Transcribing;
        job.pct = 0;
      }
      return;
    case Stage::Transcribing:
      // One percent per five ticks makes about 500 ticks for the stage. The estimate is the
      // remaining share of the duration over the divisor: 1800 seconds at 40 percent gives 0.6 *
      // 1800 / 5.4 = 200.
      if (state.tickCount % 5 == 0) job.pct += 1;
      job.etaS = std::round((100.0 - static_cast<double>(job.pct)) / 100.0 * job.durationS / eta_divisor);
      if (state.tickCount % 14 == 0) next_line(job);
      if (job.pct > 99) {
        if (job.settings.tldr) {
          job.stage = Stage::Summarizing;
          job.pct = 0;
          job.line.clear();
        } else {
          finish_job(state, job, now);
        }
      }
      return;
    case Stage::Saving:
      job.pct += 50;
      if (job.pct > 99) {
        if (job.settings.tldr) {
          job.stage = Stage::Summarizing;
          job.pct = 0;
        } else {
          finish_job(state, job, now);
        }
      }
      return;
    default:
      // Summarizing ends here on the thirteenth step, since twelve steps of 8 give only 96.
      job.pct += 8;
      if (job.pct > 99) finish_job(state, job, now);
      return;
  }
}

}  // namespace

std::string generic_tldr() {
  const std::vector<std::string_view> key_points = {"The key points follow as a list."};
  std::string list;
  for (auto point : key_points) {
    if (!list.empty()) list += '\n';
    list += "- ";
    list += point;
  }
  return "A short overview of the recording.\n\n" + list;
}

void demo_emit(DemoState& state, std::string_view event, Json data) {
  Json line = Json::object();
  line["event"] = std::string(event);
  line["data"] = std::move(data);
  // The data is turned into text at once, so later changes to a job do not alter an event already
  // queued.
  state.outbox.push_back(dump_json(line));
}

void demo_emit_job(DemoState& state, const Job& job) { demo_emit(state, "job:update", write_job(job)); }

bool is_link(std::string_view input) {
  auto links = find_links(input);
  // The whole input must be the link; a sentence that contains one does not count.
  return !links.empty() && links.front() == input;
}

std::string file_stem(std::string_view input) {
  while (!input.empty() && input.back() == '/') input.remove_suffix(1);
  auto slash = input.rfind('/');
  std::string_view name = slash == std::string_view::npos ? input : input.substr(slash + 1);
  auto dot = name.rfind('.');
  // A leading dot is part of the name: ".notes" stays whole, while "/a/talk.tar.gz" gives
  // "talk.tar".
  if (dot == std::string_view::npos || dot == 0) return std::string(name);
  return std::string(name.substr(0, dot));
}

void demo_step(DemoState& state, Instant now) {
  if (state.mode != DemoMode::Normal) return;
  ++state.tickCount;
  for (auto& job : state.jobs) {
    // Only the first running job advances, and a queued one starts only when none is running.
    if (job.state != JobState::Running) continue;
    // Work on a copy: finishing may insert into the library and emit.
    Job work = job;
    advance(state, work, now);
    Job* slot = find_job(state, work.id);
    if (slot) *slot = work;
    demo_emit_job(state, work);
    return;
  }
  // Holding for quit lets the running job go on but starts no new one.
  if (state.quitHold) return;
  for (auto& job : state.jobs) {
    if (job.state != JobState::Queued) continue;
    start_job(job, now);
    demo_emit_job(state, job);
    return;
  }
}

std::optional<Job> add_input(DemoState& state, std::string_view input, const Settings& settings) {
  if (unicode::trim(input).empty()) return std::nullopt;
  for (const auto& job : state.jobs) {
    if (is_open(job.state) && job.input == input) return std::nullopt;
  }
  std::string low = lower(input);
  // Has to come before the ".md" test below, which would accept the same name as an import.
  if (ends_with(low, ".tldr.md")) return refused_job(input, settings, "Already a TLDR");
  if (ends_with(input, "/")) return refused_job(input, settings, "Folders aren't supported");

  Job job;
  job.id = state.nextJobId++;
  job.kind = ends_with(low, ".md") || ends_with(low, ".txt") ? JobKind::Import : JobKind::Media;
  job.input = input;
  job.settings = settings;
  job.label = job_label(settings);
  if (!is_link(input)) job.title = file_stem(input);
  job.state = JobState::Queued;
  for (const auto& item : state.library) {
    if (item.deleted || item.view.source != input) continue;
    // Confirm keeps the job from starting, since demo_step picks up only Queued ones.
    job.state = JobState::Confirm;
    job.existing = Existing{item.view.id, item.view.transcribed.substr(0, 10)};
    break;
  }
  state.jobs.push_back(job);
  demo_emit_job(state, job);
  return job;
}

std::optional<Job> generate_tldr(DemoState& state, int64_t id, const Settings& settings) {
  for (const auto& job : state.jobs) {
    if (job.kind == JobKind::Tldr && job.libraryId == id && is_open(job.state)) return job;
  }
  const DemoItem* item = nullptr;
  for (const auto& it : state.library) {
    if (!it.deleted && it.view.id == id) {
      item = &it;
      break;
    }
  }
  if (!item) return std::nullopt;
  Job job;
  job.id = state.nextJobId++;
  job.kind = JobKind::Tldr;
  job.state = JobState::Queued;
  job.libraryId = id;
  job.title = item->view.title;
  job.settings = settings;
  // Set before the label is made, because job_label adds ", TLDR" only when summaries are on.
  job.settings.tldr = true;
  job.label = job_label(job.settings);
  state.jobs.push_back(job);
  demo_emit_job(state, job);
  return job;
}

bool retry_job(DemoState& state, int64_t id, std::string_view tldrModel) {
  const Job* found = nullptr;
  for (const auto& job : state.jobs) {
    if (job.id != id) continue;
    if (job.state == JobState::Failed || job.state == JobState::Cancelled ||
        (job.state == JobState::DoneWarning && job.retryTldr)) {
      found = &job;
      break;
    }
  }
  if (!found) return false;
  // Copied first, because remove_job erases the element that found points to.
  Job old = *found;
  remove_job(state, id);

  Job job;
  job.id = state.nextJobId++;
  job.state = JobState::Queued;
  if (old.kind == JobKind::Tldr || old.retryTldr) {
    job.kind = JobKind::Tldr;
    job.libraryId = old.libraryId;
    job.settings = old.settings;
    job.settings.tldr = true;
    // The context comes from the current settings, while the rest is kept from the old job.
    job.settings.tldrContext = state.settings.tldrContext;
    if (!tldrModel.empty()) job.settings.tldrModel = tldrModel;
  } else {
    job.kind = old.kind;
    job.input = old.input;
    job.settings = old.settings;
  }
  job.label = job_label(job.settings);
  state.jobs.push_back(job);
  demo_emit_job(state, job);
  return true;
}

void cancel_job(DemoState& state, int64_t id, Instant now) {
  Job* job = find_job(state, id);
  if (!job || is_finished(job->state)) return;
  // A running job stays in the list as Cancelled, so retry_job can still find it; one that has not
  // started is simply removed.
  if (job->state == JobState::Running) {
    job->state = JobState::Cancelled;
    job->finished = local_date_time(now);
    demo_emit_job(state, *job);
    return;
  }
  remove_job(state, id);
}

void remove_job(DemoState& state, int64_t id) {
  std::erase_if(state.jobs, [id](const Job& job) { return job.id == id; });
  demo_emit(state, "job:removed", id);
}

}  // namespace velmora::demo
