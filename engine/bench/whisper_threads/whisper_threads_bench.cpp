// Wall time of the real whisper-cli by its thread count (-t), on a spoken
// input made with espeak-ng, sox and ffmpeg, with the engine's own argument
// list otherwise. Counts 1, 2, 4, 6, 8, N-1 and N (N: the hardware threads
// available here), each run several times in turn; prints the median and the
// fastest time of each, how far each is from the best, and what the engine's
// rule picks (idle, and with the work running now).
//
//   whisper_threads_bench [seconds=60] [runs=3] [whisper-cli [model]]
//
// A run longer than twice the input (at least 30 s) is stopped and counted
// as that long.
//
// Without paths, whisper-cli and the random-weights model come from the
// build's real-tools.env (written by scripts/real-tools.sh).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "runner/runner.h"
#include "whisper/whisper.h"

extern char** environ;

namespace {

// Exit status; -2 when it ran past the limit (it is killed then).
int run(const std::vector<std::string>& argv, bool quiet, double limit_s = 0) {
  std::vector<std::string> copy = argv;
  std::vector<char*> a;
  for (auto& s : copy) a.push_back(s.data());
  a.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (quiet) {
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid;
  int rc = posix_spawnp(&pid, a[0], &fa, nullptr, a.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int st = 0;
  auto t0 = std::chrono::steady_clock::now();
  while (limit_s > 0 && waitpid(pid, &st, WNOHANG) == 0) {
    if (std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() > limit_s) {
      kill(pid, SIGKILL);
      waitpid(pid, &st, 0);
      return -2;
    }
    usleep(10000);
  }
  if (limit_s <= 0) waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

std::map<std::string, std::string> real_tools_env() {
  std::map<std::string, std::string> out;
  std::ifstream f(std::string(VELMORA_TEST_BINARY_DIR) + "/real-tools.env");
  std::string line;
  while (std::getline(f, line)) {
    auto eq = line.find('=');
    if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return out;
}

// The 1-minute load average: other work on the machine changes the figures
// a lot (whisper-cli's threads wait on each other), so it is shown with them.
double load_average() {
  std::ifstream f("/proc/loadavg");
  double v = 0;
  f >> v;
  return v;
}

const char* kText =
    "Good morning, and welcome back to the programme. Today we talk about the weather in the hills, "
    "the price of bread in the town market, and the long history of the old stone bridge by the river.";

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 60;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  // A run past this is stopped and counted at the limit (on a busy machine
  // many threads can take minutes).
  const double limit = std::max(30.0, seconds * 2);
  auto env = real_tools_env();
  const std::string cli = argc > 3 ? argv[3] : env["WHISPER_CLI"];
  const std::string model = argc > 4 ? argv[4] : env["MODELS"] + "/ggml-random-tiny.bin";
  if (cli.empty()) {
    std::fprintf(stderr, "no whisper-cli: run scripts/real-tools.sh --env build/real-tools.env, or pass its path\n");
    return 2;
  }

  char tmpl[] = "/tmp/whisper-threads-XXXXXX";
  if (!mkdtemp(tmpl)) return 2;
  const std::string dir = tmpl;
  const std::string voice = dir + "/voice.wav", looped = dir + "/looped.wav", wav = dir + "/audio.wav";
  if (run({"espeak-ng", "-w", voice, kText}, true) != 0 ||
      run({"sox", voice, looped, "repeat", "20", "trim", "0", fmt::format("{:.1f}", seconds)}, true) != 0 ||
      run({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", looped, "-ar", "16000", "-ac", "1", "-c:a",
           "pcm_s16le", wav},
          true) != 0) {
    std::fprintf(stderr, "could not make the input (espeak-ng, sox, ffmpeg)\n");
    return 2;
  }

  const int64_t n = runner::available_threads();
  std::set<int64_t> counts;
  for (int64_t c : {int64_t(1), int64_t(2), int64_t(4), int64_t(6), int64_t(8), n - 1, n})
    if (c >= 1 && c <= n) counts.insert(c);
  const int64_t chosen = whisper::recognition_threads(n, 0);  // the rule on an idle machine
  counts.insert(chosen);

  std::map<int64_t, std::vector<double>> times, loads;
  for (int r = 0; r < runs; ++r) {
    for (int64_t c : counts) {
      auto args = whisper::whisper_args(wav, dir + "/out", {model, "en", 0, std::nullopt});
      args.insert(args.begin(), cli);
      args.push_back("-t");
      args.push_back(std::to_string(c));
      loads[c].push_back(load_average());
      auto t0 = std::chrono::steady_clock::now();
      int rc = run(args, true, limit);
      if (rc == -2) {
        times[c].push_back(limit);
        std::fprintf(stderr, "run %d  -t %-3lld > %.0f s (stopped)  (load %.1f)\n", r + 1, static_cast<long long>(c),
                     limit, loads[c].back());
        continue;
      }
      if (rc != 0) {
        std::fprintf(stderr, "whisper-cli failed at -t %lld\n", static_cast<long long>(c));
        return 1;
      }
      times[c].push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
      std::fprintf(stderr, "run %d  -t %-3lld %6.2f s  (load %.1f)\n", r + 1, static_cast<long long>(c),
                   times[c].back(), loads[c].back());
    }
  }

  std::map<int64_t, double> median;
  double best = 1e300;
  for (auto& [c, v] : times) {
    std::sort(v.begin(), v.end());
    median[c] = v[v.size() / 2];
    best = std::min(best, median[c]);
  }
  fmt::print("whisper-cli on {:.0f} s of speech, {} runs each, {} hardware threads here\n\n", seconds, runs, n);
  fmt::print("| -t | median s | fastest s | vs best | load at start |\n|---:|---:|---:|---:|---:|\n");
  for (auto& [c, v] : times) {
    std::string label = std::to_string(c);
    if (c == n)
      label += " (N)";
    else if (c == n - 1)
      label += " (N-1)";
    if (c == chosen) label += " rule";
    auto& l = loads[c];
    std::sort(l.begin(), l.end());
    fmt::print("| {} | {}{:.2f} | {:.2f} | {:+.0f} % | {:.1f} |\n", label, median[c] >= limit ? ">" : "", median[c],
               v.front(), (median[c] / best - 1) * 100, l[l.size() / 2]);
  }
  const int64_t busy = whisper::busy_threads();
  fmt::print(
      "\nrule, idle: 4 threads -> {}, 8 -> {}, 16 -> {}, 32 -> {}, here ({}) -> {}; "
      "now ({} busy) -> {}\n",
      whisper::recognition_threads(4), whisper::recognition_threads(8), whisper::recognition_threads(16),
      whisper::recognition_threads(32), n, chosen, busy, whisper::recognition_threads(n, busy));
  run({"rm", "-rf", dir}, true);
  return 0;
}
