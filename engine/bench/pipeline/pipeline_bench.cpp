// The engine's own work per media job, beyond the time of the external
// programs: a 60-minute 16 kHz mono WAV goes through the whole pipeline
// (real ffmpeg, the whisper-cli stand-in writing one segment per 5 s, a real
// library database and transcript file). ffmpeg and whisper-cli are started
// through small wrappers that log when they begin and end, so their time can
// be taken off the total. Prints the overhead per run and the peak resident
// memory of this process (the children are not counted).
//
//   pipeline_bench [minutes] [runs]
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "audio/wav.h"
#include "execx/execx.h"
#include "library/library.h"
#include "pipeline/pipeline.h"
#include "temp_env.h"
#include "whisper/tests/whisper_double.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

void le16(std::string& out, uint16_t v) {
  out += char(v & 0xff);
  out += char(v >> 8);
}
void le32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xff);
}

// Writes a speech-like signal (tone bursts with pauses) without holding it
// in memory.
void write_wav(const std::string& path, uint32_t seconds) {
  const uint32_t samples = seconds * 16000;
  std::string h = "RIFF";
  le32(h, 36 + samples * 2);
  h += "WAVEfmt ";
  le32(h, 16);
  le16(h, 1);
  le16(h, 1);
  le32(h, 16000);
  le32(h, 32000);
  le16(h, 2);
  le16(h, 16);
  h += "data";
  le32(h, samples * 2);
  std::ofstream f(path, std::ios::binary);
  f.write(h.data(), std::streamsize(h.size()));
  std::vector<int16_t> buf(16000);
  for (uint32_t s = 0; s < seconds; ++s) {
    bool pause = (s % 7) == 6;
    for (uint32_t i = 0; i < 16000; ++i) {
      double t = double(s) + i / 16000.0;
      double env = pause ? 0.02 : 0.3 + 0.3 * std::sin(t * 3.1);
      buf[i] = int16_t(12000 * env * std::sin(2 * M_PI * (180 + 40 * std::sin(t)) * t));
    }
    f.write(reinterpret_cast<const char*>(buf.data()), std::streamsize(buf.size() * 2));
  }
}

// A wrapper that logs "<name> <start ns> <end ns>" around the real program.
std::string timing_wrapper(const std::string& name, const std::string& real, const std::string& log) {
  return "#!/bin/sh\ns=$(date +%s%N)\n'" + real + "' \"$@\"\nrc=$?\necho \"" + name + " $s $(date +%s%N)\" >> '" + log +
         "'\nexit $rc\n";
}

double external_seconds(const std::string& log, double* ffmpeg, double* whisper) {
  std::ifstream in(log);
  std::string name;
  long long s, e;
  double total = 0;
  *ffmpeg = *whisper = 0;
  while (in >> name >> s >> e) {
    double d = double(e - s) / 1e9;
    total += d;
    (name == "ffmpeg" ? *ffmpeg : *whisper) += d;
  }
  return total;
}

long peak_rss_kb() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  const uint32_t minutes = argc > 1 ? uint32_t(std::atoi(argv[1])) : 60;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  velmora_test::TempEnv env;  // before any thread: it sets the environment

  const std::string input = env.path("talk-60min.wav");
  auto t0 = Clock::now();
  write_wav(input, minutes * 60);
  fmt::print("input: {} min WAV, {:.1f} MB, written in {:.2f} s\n", minutes, minutes * 60 * 32000 / 1e6,
             seconds_since(t0));

  const std::string model =
      velmora_test::write_file(env.path("models/ggml-base.bin"), "lmgg" + std::string(1024, '\0'));
  const std::string whisper_real = velmora_test::write_file(
      env.path("tools/whisper-cli"),
      [] {
        whisper_test::WhisperDouble d;
        d.auto_pieces = true;
        d.progress_steps = 20;
        return whisper_test::whisper_double_script(d);
      }(),
      0755);
  const std::string log = env.path("times.log");
  env.add_tool("ffmpeg", timing_wrapper("ffmpeg", "/usr/bin/ffmpeg", log));
  env.add_tool("whisper-cli", timing_wrapper("whisper-cli", whisper_real, log));
  execx::reset_child_path();

  auto lib = library::open_library(env.path("data/library.db"));
  if (!lib.ok()) {
    fmt::print(stderr, "library: {}\n", lib.error().text());
    return 1;
  }
  jobs::JobSettings js;
  js.model_path = model;
  js.file_format = "md";
  js.out_path = pipeline::out_path_in(env.path("Transcripts"));
  js.threads = 4;
  js.library = *lib;
  js.timestamps = true;
  js.keep_audio = true;  // moves the 115 MB WAV out of the work directory too

  int64_t progress_calls = 0, line_calls = 0;
  jobs::JobHooks hooks;
  hooks.set_stage = [](jobs::Stage) {};
  hooks.set_media = [](const transcriptfile::Metadata&) {};
  hooks.set_progress = [&](int64_t) { ++progress_calls; };
  hooks.set_line = [&](const std::string&) { ++line_calls; };
  hooks.set_peaks = [](const std::vector<float>&) {};
  hooks.add_detail = [](const std::string&) {};

  // The pure engine steps on their own, for the record.
  {
    auto t = Clock::now();
    auto p = audio::wav_peaks(input, 600);
    double peaks_s = seconds_since(t);
    t = Clock::now();
    auto d = audio::wav_duration(input);
    double dur_s = seconds_since(t);
    fmt::print("wav_peaks (600 of {} samples): {:.3f} s; wav_duration: {:.6f} s\n", minutes * 60 * 16000, peaks_s,
               dur_s);
    if (!p.ok() || !d.ok()) return 1;
  }

  std::vector<double> overheads;
  for (int r = 0; r < runs; ++r) {
    std::remove(log.c_str());
    progress_calls = line_calls = 0;
    auto t = Clock::now();
    auto res = pipeline::run_pipeline(base::Context::background(), input, js, hooks);
    double total = seconds_since(t);
    if (res.error) {
      fmt::print(stderr, "run failed: {}\n", res.error->text());
      return 1;
    }
    double ff, wh;
    double ext = external_seconds(log, &ff, &wh);
    double overhead = total - ext;
    overheads.push_back(overhead);
    auto row = lib->get(base::Context::background(), res.record.library_id);
    fmt::print(
        "run {}: total {:.3f} s = ffmpeg {:.3f} s + whisper-cli {:.3f} s + engine {:.3f} s "
        "({} paragraphs, {} progress, {} lines, file {})\n",
        r + 1, total, ff, wh, overhead, row.ok() ? row->paragraphs.size() : 0, progress_calls, line_calls,
        res.record.path);
  }
  std::sort(overheads.begin(), overheads.end());
  fmt::print("engine overhead per job: median {:.3f} s, best {:.3f} s, worst {:.3f} s (target < 1 s)\n",
             overheads[overheads.size() / 2], overheads.front(), overheads.back());
  fmt::print("peak RSS of the engine process: {:.1f} MB (target < 50 MB)\n", peak_rss_kb() / 1024.0);
  (void)lib->close();
  return 0;
}
