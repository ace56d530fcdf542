// Speech recognition with the external whisper-cli program: its command line,
// the progress and recognised lines it prints while it runs, and the JSON file
// it writes with -oj.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/result.h"

namespace whisper {

using Nanos = std::chrono::nanoseconds;

// One recognised piece: trimmed text (never empty) and its times.
struct Segment {
  std::string text;
  Nanos start{0};
  Nanos end{0};
  bool operator==(const Segment&) const = default;
};

struct Settings {
  std::string model_path;
  std::string language;  // empty: automatic detection ("auto")
  int64_t threads = 0;   // hardware threads the job may use; "-t" only when > 0
  // Of those, how many other work keeps busy; unset: busy_threads() when
  // whisper-cli is started.
  std::optional<int64_t> busy_threads;
};

struct Transcription {
  std::string language;  // as whisper-cli used or detected it
  std::vector<Segment> segments;
};

using ProgressHook = std::function<void(int64_t percent)>;
using LineHook = std::function<void(const std::string& text)>;

// The -t count for whisper-cli given the hardware threads available and how
// many of them other work keeps busy: half of them, at most 8, never more
// than the idle ones, at least 1. More makes it much slower: its workers
// spin and wait on each other, so each one that loses its CPU stalls all.
int64_t recognition_threads(int64_t hardware_threads, int64_t busy_threads = 0);

// Threads of other programs running right now (the median of a few looks at
// /proc/stat's procs_running, this one taken off); 0 when unknown.
int64_t busy_threads();

// -m MODEL -f WAV -l LANG|auto -oj -of PREFIX -np -pp [-t N], N from
// recognition_threads(settings.threads, settings.busy_threads).
std::vector<std::string> whisper_args(const std::string& wav_path, const std::string& out_prefix,
                                      const Settings& settings);

// The text of a printed "[hh:mm:ss.mmm --> hh:mm:ss.mmm]  text" line, trimmed;
// nothing for other lines, empty texts and lone noise markers ("[Music]").
std::optional<std::string> segment_line_text(std::string_view line);

// True for a text that is one bracketed or parenthesised token as a whole.
bool is_noise(std::string_view text);

// Standard-output handler: forwards recognised line texts to the hook.
void on_whisper_line(std::string_view line, const LineHook& hook);
// Standard-error handler: forwards "progress = N%" as N to the hook. Values
// above 100 (whisper-cli can print them) are passed as 100.
void on_whisper_progress(std::string_view line, const ProgressHook& hook);

// Decodes the text of the output file ("whisper.jsonOutput"): its segments
// in order, texts trimmed, empty and noise-only pieces dropped, negative
// offsets taken as 0. Raw control characters inside its strings (whisper-cli
// writes them unescaped) are read as those characters, and become spaces in
// the segment texts; anything else that is not JSON is an error.
base::Result<Transcription> decode_whisper_json(std::string_view text);

// Runs "whisper-cli" (busy_threads() taken just before) on the WAV with the output prefix WORKDIR/out and reads
// WORKDIR/out.json. Errors: the run's error; "reading whisper output: open
// ..."; "parsing whisper output: ...". The hooks are called on this thread
// while the program runs, never after it returns.
base::Result<Transcription> whisper_transcribe(const base::Context& ctx, const std::string& wav_path,
                                               const std::string& work_dir, const Settings& settings,
                                               const ProgressHook& progress, const LineHook& line);

}  // namespace whisper
