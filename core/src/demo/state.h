// The demo engine's whole world: settings, tools, models, the sample
// library and the job queue, plus the few counters the protocol needs.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/records.h"

namespace velmora::demo {

// Chosen once at start from VELMORA_DEMO; only Normal advances jobs.
enum class DemoMode { Normal, Missing, Still, Model, Empty };

// "1" or "normal", "missing", "still", "model", "empty"; nothing for any
// other value (the engine program is used then).
std::optional<DemoMode> demo_mode_from_env(std::string_view value);

using Instant = std::chrono::system_clock::time_point;
// Where the demo reads the current time; tests pass a fixed one.
using NowFn = std::function<Instant()>;

// One transcript of the sample library: the transcript answer itself plus
// what only the demo keeps.
struct DemoItem {
  TranscriptView view;
  std::string tldrDraft;  // written into tldr when a TLDR is generated
  std::string category;
  bool deleted = false;
};

// What `delete` took from one finished job, given back by `undo`.
struct UndoEntry {
  int64_t jobId = 0;
  int64_t libraryId = 0;
  bool retryTldr = false;
};

struct DemoState {
  std::optional<int64_t> quitHold;
  Settings settings;
  std::vector<ToolStatus> tools;
  std::vector<ModelInfo> models;
  std::vector<DemoItem> library;  // newest first
  std::vector<Job> jobs;          // queue order
  std::vector<UndoEntry> undoLog;
  std::vector<std::string> outbox;
  int64_t nextJobId = 1;
  uint64_t tickCount = 0;
  int64_t lastSearchSeq = 0;
  int64_t lastResumeAttempt = 0;
  DemoMode mode = DemoMode::Normal;
};

// Time helpers shared by the seed and the simulation.
// The local calendar date of `now` minus `days`, at hour:minute local time.
// An ambiguous local time takes the earlier instant; a missing one gives now.
Instant local_time_days_ago(Instant now, int days, int hour, int minute);
// "%Y-%m-%dT%H:%M:%SZ" in UTC.
std::string utc_stamp(Instant t);
// The instant as local date and time with the local offset.
DateTime local_date_time(Instant t);

// The demo's sample host names.
inline constexpr std::string_view youtube_host = "www.youtube.com";
inline constexpr std::string_view youtube_short_host = "youtu.be";
inline constexpr std::string_view vimeo_host = "vimeo.com";
inline constexpr std::string_view demo_home = "/home/me";

std::string watch_link(std::string_view video_id);
// The source names the video site (plain substring test).
bool names_youtube(std::string_view source);

}  // namespace velmora::demo
