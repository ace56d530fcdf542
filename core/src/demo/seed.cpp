/*
 * Builds the state the demo starts from: settings, tools, models, the library and a job list
 * showing a range of job states. Times are computed back from the given moment, so the data keeps
 * its age whenever the demo starts. The base job list is built first, then changed for the missing
 * and model modes through its first two positions, and only then numbered, so the order in which
 * jobs are added matters. The empty mode stops before library and jobs.
 */
#include "demo/seed.h"

#include <algorithm>
#include <ctime>

#include "demo/data.h"
#include "demo/seed_texts.h"

namespace velmora::demo {

// Exact, case-sensitive match; any other value, an empty one included, gives nullopt and leaves
// the choice to the caller.
std::optional<DemoMode> demo_mode_from_env(std::string_view value) {
  if (value == "1" || value == "normal") return DemoMode::Normal;
  if (value == "missing") return DemoMode::Missing;
  if (value == "still") return DemoMode::Still;
  if (value == "model") return DemoMode::Model;
  if (value == "empty") return DemoMode::Empty;
  return std::nullopt;
}

namespace {

std::time_t to_time_t(Instant t) { return std::chrono::system_clock::to_time_t(t); }
Instant from_time_t(std::time_t t) { return std::chrono::system_clock::from_time_t(t); }

}  // namespace

// Gives the moment at hour:minute local time on the calendar day `days` before now. Subtracting
// days times 24 hours instead would land an hour off when a clock change lies between.
Instant local_time_days_ago(Instant now, int days, int hour, int minute) {
  std::time_t t = to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  // Calendar arithmetic on the date alone, so no clock change can move it.
  std::tm date{};
  date.tm_year = local.tm_year;
  date.tm_mon = local.tm_mon;
  // May drop to zero or below; timegm carries it into the month before. On 3 March with days = 5
  // it is -2, which becomes 26 February in a common year.
  date.tm_mday = local.tm_mday - days;
  date.tm_hour = 12;
  std::time_t noon = timegm(&date);
  gmtime_r(&noon, &date);

  std::optional<std::time_t> best;
  // Tries the wall time both as standard and as summer time, as an hour repeated in autumn exists
  // twice.
  for (int isdst : {0, 1}) {
    std::tm want{};
    want.tm_year = date.tm_year;
    want.tm_mon = date.tm_mon;
    want.tm_mday = date.tm_mday;
    want.tm_hour = hour;
    want.tm_min = minute;
    want.tm_isdst = isdst;
    std::time_t r = std::mktime(&want);
    if (r == static_cast<std::time_t>(-1)) continue;
    std::tm back{};
    localtime_r(&r, &back);
    // mktime may shift a time that does not exist under the tried setting, so the result counts
    // only if it reads back as the same date, hour and minute.
    bool same = back.tm_year == date.tm_year && back.tm_mon == date.tm_mon && back.tm_mday == date.tm_mday &&
                back.tm_hour == hour && back.tm_min == minute;
    if (same && (!best || r < *best)) best = r;
  }
  // A time skipped when clocks go forward has no valid reading, and the result is then now.
  return best ? from_time_t(*best) : now;
}

// The fixed width and the order from year to second let these stamps be compared as text, which
// seed_library's sort relies on.
std::string utc_stamp(Instant t) {
  std::time_t s = to_time_t(t);
  std::tm utc{};
  gmtime_r(&s, &utc);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return buf;
}

DateTime local_date_time(Instant t) {
  std::time_t s = to_time_t(t);
  std::tm local{};
  localtime_r(&s, &local);
  // Passes the offset in force at t, not today's, so a summer time keeps its summer offset in
  // winter.
  return DateTime::from_unix(static_cast<int64_t>(s), 0, static_cast<int32_t>(local.tm_gmtoff));
}

std::string watch_link(std::string_view video_id) {
  return "https://" + std::string(youtube_host) + "/watch?v=" + std::string(video_id);
}

bool names_youtube(std::string_view source) {
  return source.find(youtube_host) != std::string_view::npos ||
         source.find(youtube_short_host) != std::string_view::npos;
}

std::string job_label(const Settings& settings) {
  std::string label = settings.model + ", " + settings.language;
  if (settings.tldr) label += ", TLDR";
  return label;
}

Settings seed_settings() {
  Settings s;
  s.model = "turbo";
  s.language = "auto";
  s.tldr = true;
  s.tldrModel = "sonnet";
  s.folder = std::string(demo_home) + "/Documents/Transcripts";
  s.windowWidth = 1100;
  s.windowHeight = 720;
  return s;
}

// The missing mode reports whisper-cli and claude as not found; yt-dlp and ffmpeg are found in
// each mode.
std::vector<ToolStatus> seed_tools(DemoMode mode) {
  bool all = mode != DemoMode::Missing;
  auto row = [](std::string name, bool found, std::string path, std::string hint) {
    return ToolStatus{std::move(name), found, found ? std::move(path) : std::string(), std::move(hint)};
  };
  std::string home(demo_home);
  return {
      row("yt-dlp", true, home + "/.local/bin/yt-dlp",
          "curl -L https://github.com/yt-dlp/yt-dlp/releases/latest/download/yt-dlp_linux"
          " -o ~/.local/bin/yt-dlp && chmod +x ~/.local/bin/yt-dlp"),
      row("ffmpeg", true, "/usr/bin/ffmpeg", "sudo apt install ffmpeg (or your distro's package)"),
      row("whisper-cli", all, "/usr/local/bin/whisper-cli",
          "see the Requirements section of the README, or build whisper.cpp from "
          "https://github.com/ggml-org/whisper.cpp and put whisper-cli on PATH"),
      row("claude", all, home + "/.local/bin/claude",
          "curl -fsSL https://claude.ai/install.sh | bash, then run claude once to log in"),
  };
}

std::vector<ModelInfo> seed_models() {
  return {
      {"tiny", 75, 100, 30, false},   {"base", 142, 90, 44, true},   {"small", 466, 70, 62, false},
      {"medium", 1500, 34, 80, true}, {"turbo", 1600, 62, 93, true}, {"large-v3", 3100, 14, 100, false},
  };
}

namespace {

DemoItem seed_item(const SeedRow& row, Instant now) {
  DemoItem item;
  auto& v = item.view;
  v.id = row.id;
  v.title = row.title;
  v.source = row.video.empty() ? std::string(row.source) : watch_link(row.video);
  v.sourceKind = row.sourceKind;
  v.channel = row.channel;
  v.uploaded = row.uploaded;
  v.durationS = row.durationS;
  v.language = row.language;
  v.model = row.model;
  v.transcribed = utc_stamp(local_time_days_ago(now, row.daysAgo, row.hour, row.minute));
  v.filePath = row.filePath;
  v.timed = row.sourceKind != "import";
  for (const auto& p : row.paragraphs) v.paragraphs.push_back(Paragraph{p.startS, std::string(p.text)});
  v.tldr = row.tldr;
  // Keeps the rule that no TLDR model is named where there is no TLDR.
  v.tldrModel = row.tldr.empty() ? std::string() : std::string(row.tldrModel);
  v.youTube = names_youtube(v.source);
  item.tldrDraft = row.tldrDraft;
  return item;
}

DemoItem long_item(Instant now) {
  DemoItem item;
  auto& v = item.view;
  v.id = 9;
  v.title = "Office hours: three hours of questions about running Postgres";
  v.channel = "Data Engineering Weekly";
  v.source = watch_link("Pq2Hs8Lm4Vx");
  v.sourceKind = "url";
  v.uploaded = "2026-10-02";
  v.language = "en";
  v.model = "turbo";
  v.durationS = 10740;
  v.transcribed = utc_stamp(local_time_days_ago(now, 40, 13, 20));
  v.timed = true;
  auto paras = generate_paragraphs(41, 3000);
  v.paragraphs.reserve(paras.size());
  for (auto& p : paras) v.paragraphs.push_back(Paragraph{p.startS, std::move(p.text)});
  v.youTube = names_youtube(v.source);
  return item;
}

// State and stage are left at the defaults of Job, which the queued and import jobs in demo_seed
// keep.
Job seeded_job(const Settings& settings) {
  Job job;
  job.settings = settings;
  job.label = job_label(settings);
  return job;
}

// Clears the progress too, since the running job handed in was already seeded at 42 percent with a
// line and peaks.
void missing_tool_job(Job& job) {
  job.state = JobState::Waiting;
  job.waitingFor = {"whisper-cli"};
  job.stage = Stage::None;
  job.line.clear();
  job.peaks.clear();
  job.pct = 0;
  job.etaS = 0;
}

}  // namespace

std::vector<DemoItem> seed_library(Instant now) {
  std::vector<DemoItem> items;
  for (const auto& row : seed_rows()) items.push_back(seed_item(row, now));
  items.push_back(long_item(now));
  // Newest first; a stable sort keeps items with equal stamps in seed order. demo_search returns
  // its hits in this order.
  std::stable_sort(items.begin(), items.end(),
                   [](const DemoItem& a, const DemoItem& b) { return a.view.transcribed > b.view.transcribed; });
  return items;
}

DemoState demo_seed(DemoMode mode, Instant now) {
  DemoState state;
  // The still mode differs from normal only in this field; the seeded data is the same.
  state.mode = mode;
  state.settings = seed_settings();
  state.tools = seed_tools(mode);
  state.models = seed_models();
  if (mode == DemoMode::Empty) {
    state.nextJobId = 1;
    return state;
  }
  state.library = seed_library(now);

  const Settings& s = state.settings;
  std::vector<Job> jobs;

  Job running = seeded_job(s);
  running.state = JobState::Running;
  running.stage = Stage::Transcribing;
  running.input = watch_link("Qd8sT1mX4bE");
  running.title = "What the 1970s can teach us about software estimates";
  running.channel = "Tech Leads Forum";
  running.durationS = 5050;
  running.started = local_date_time(now - std::chrono::seconds(360));
  running.pct = 42;
  running.etaS = 540;
  running.line = "…and the report said, quite plainly, that adding people to a late project makes it later.";
  running.peaks = peaks_for(7);
  jobs.push_back(running);

  Job queued = seeded_job(s);
  queued.input = watch_link("Ew3rKp0nS2c");
  queued.title = "Ako funguje elektrická sieť, keď nefúka a nesvieti";
  queued.channel = "Podcast Pod napätím";
  queued.durationS = 3492;
  jobs.push_back(queued);

  // Left out in missing mode. It is added after the running and queued jobs, so positions 0 and 1
  // hold those two in either case.
  if (mode != DemoMode::Missing) {
    Job import = seeded_job(s);
    import.kind = JobKind::Import;
    import.input = std::string(demo_home) + "/Notes/kubecon-keynote-notes.md";
    jobs.push_back(import);
  }

  Job confirm = seeded_job(s);
  confirm.state = JobState::Confirm;
  confirm.input = watch_link("k3Vd9sXq2Lw");
  // Refers to library item 1, the same id and link as the finished job below. The first ten
  // characters of the stamp are its UTC date, as 2026-11-12 in 2026-11-12T08:14:00Z.
  confirm.existing = Existing{1, utc_stamp(local_time_days_ago(now, 0, 9, 14)).substr(0, 10)};
  jobs.push_back(confirm);

  Job failed = seeded_job(s);
  failed.state = JobState::Failed;
  failed.input = "https://" + std::string(vimeo_host) + "/884213907";
  failed.error = "Download failed. yt-dlp says the video is private.";
  failed.details = {
      "$ yt-dlp -x --audio-format m4a " + failed.input,
      "[vimeo] 884213907: Downloading webpage",
      "ERROR: [vimeo] 884213907: This video is private.",
      "exit status 1",
  };
  jobs.push_back(failed);

  Job done = seeded_job(s);
  done.state = JobState::Done;
  done.input = watch_link("k3Vd9sXq2Lw");
  done.title = "Simple made slow: what we got wrong about caching";
  done.channel = "Systems at Scale Conf";
  done.durationS = 2538;
  done.libraryId = 1;
  done.started = local_date_time(local_time_days_ago(now, 0, 9, 8));
  done.finished = local_date_time(local_time_days_ago(now, 0, 9, 14));
  jobs.push_back(done);

  Job warned = seeded_job(s);
  warned.state = JobState::DoneWarning;
  warned.input = std::string(demo_home) + "/Recordings/offsite-retro-2026-11-12.m4a";
  warned.title = "Team offsite retro, 12 November";
  warned.durationS = 3511;
  warned.warning = "TLDR skipped: claude is not installed";
  warned.started = local_date_time(local_time_days_ago(now, 0, 8, 40));
  warned.finished = local_date_time(local_time_days_ago(now, 0, 8, 57));
  jobs.push_back(warned);

  Job cancelled = seeded_job(s);
  cancelled.state = JobState::Cancelled;
  cancelled.stage = Stage::Downloading;
  cancelled.input = watch_link("Lr5vN8cQ0aY");
  cancelled.title = "Rust in the Linux kernel, two years on";
  cancelled.channel = "Kernel Recipes";
  cancelled.durationS = 2710;
  jobs.push_back(cancelled);

  // The list holds copies, so the changes must be made here and not on running or queued.
  if (mode == DemoMode::Missing) {
    missing_tool_job(jobs[0]);
    missing_tool_job(jobs[1]);
  }
  if (mode == DemoMode::Model) {
    Job& j = jobs[0];
    j.stage = Stage::Model;
    j.line.clear();
    j.peaks.clear();
    j.pct = 0;
    j.etaS = 0;
    // 368 of 1600 million is 23 percent, while pct stays 0 in this stage.
    j.modelDone = 368000000;
    j.modelTotal = 1600000000;
  }

  // Numbered last, in list order and without gaps: the confirm job is fourth, or third in missing
  // mode. nextJobId ends at the next free number.
  for (auto& job : jobs) job.id = state.nextJobId++;
  state.jobs = std::move(jobs);
  return state;
}

}  // namespace velmora::demo
