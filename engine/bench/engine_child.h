// A child process for the benchmarks; with pipes, an engine speaking the
// line protocol over them.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

extern char** environ;

namespace velmora_bench {

// Owns the process and the parent's pipe ends. `buf` holds output read but not yet returned, and
// `scanned` is how much of it is known to have no newline. Without pipes, `in` and `out` stay -1
// and only the process calls, such as wait() and rss_kb(), are of use.
struct Child {
  pid_t pid = -1;
  int in = -1, out = -1;
  std::string buf;
  size_t scanned = 0;

  explicit Child(std::vector<std::string> args, bool pipes = true) {
    int a[2] = {-1, -1}, b[2] = {-1, -1};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (pipes) {
      // Close-on-exec keeps the original pipe ends out of started programs; the dup2 copies at 0
      // and 1 stay open in the child. A stray copy of the input's write end would keep the engine
      // from seeing end of input.
      if (pipe2(a, O_CLOEXEC) || pipe2(b, O_CLOEXEC)) std::exit(1);
      posix_spawn_file_actions_adddup2(&fa, a[0], 0);
      posix_spawn_file_actions_adddup2(&fa, b[1], 1);
    } else {
      posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
      posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    // These pointers go into the strings of `args`, which must stay unchanged until the spawn.
    for (auto& s : args) argv.push_back(s.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) {
      fmt::print(stderr, "cannot start {}\n", args[0]);
      std::exit(1);
    }
    posix_spawn_file_actions_destroy(&fa);
    if (pipes) {
      // The parent gives up the child's ends; while it held b[1], reading `out` would never reach
      // end of file after the child exits.
      close(a[0]);
      close(b[1]);
      in = a[1];
      out = b[0];
    }
  }
  // Both pipes are closed before the wait, which has no time-out: a child blocked on reading its
  // input or on writing to a full pipe would never exit.
  ~Child() {
    close_input();
    if (out >= 0) close(out);  // an engine still writing gets EPIPE and ends
    wait();
  }
  void close_input() {
    if (in >= 0) close(in);
    in = -1;
  }
  void wait() {
    // Makes a second call harmless; waitpid with -1 would wait for any child at all.
    if (pid < 0) return;
    int st;
    waitpid(pid, &st, 0);
    pid = -1;
  }
  void send(const std::string& text) {
    size_t off = 0;
    while (off < text.size()) {
      ssize_t n = write(in, text.data() + off, text.size() - off);
      if (n <= 0) std::exit(1);
      off += size_t(n);
    }
  }
  // Gives the next line without its newline, or "" at end of output or on a read error. Text after
  // the newline stays in `buf` for the next call.
  std::string line() {
    for (;;) {
      size_t nl = buf.find('\n', scanned);
      if (nl != std::string::npos) {
        std::string l = buf.substr(0, nl);
        buf.erase(0, nl + 1);
        scanned = 0;
        return l;
      }
      scanned = buf.size();
      char c[1 << 16];
      ssize_t n = read(out, c, sizeof c);
      if (n <= 0) return "";
      buf.append(c, size_t(n));
    }
  }
  // Reads until n more response lines have come (events are skipped)
  // without keeping their text: only the third byte of each line is looked
  // at ({"id": or {"event":).
  bool responses(size_t n) {
    // Bytes that line() read beyond its last line come first, or their responses would be missed.
    std::string head = buf;
    buf.clear();
    scanned = 0;
    std::vector<char> chunk(1 << 20);
    size_t got = 0;
    auto take = [&](const char* p, size_t len) {
      size_t i = 0;
      while (i < len && got < n) {
        // Counts on the third byte, then jumps to the newline with memchr. line_pos outlives the
        // chunk, so a line split between reads still counts: if a chunk ends after {" it is 2, and
        // an 'i' opening the next chunk is seen as the third byte.
        if (line_pos < 3) {
          if (line_pos == 2) got += p[i] == 'i';
          if (p[i] == '\n') {
            line_pos = 0;
          } else {
            ++line_pos;
          }
          ++i;
          continue;
        }
        const void* nl = std::memchr(p + i, '\n', len - i);
        if (!nl) return;
        i = size_t(static_cast<const char*>(nl) - p) + 1;
        line_pos = 0;
      }
    };
    take(head.data(), head.size());
    while (got < n) {
      ssize_t r = read(out, chunk.data(), chunk.size());
      if (r <= 0) return false;
      take(chunk.data(), size_t(r));
    }
    return true;
  }
  size_t line_pos = 0;  // bytes of the current line seen, up to 3
  static std::string request(int64_t id, const std::string& method, const std::string& params = "") {
    return "{\"id\":" + std::to_string(id) + ",\"method\":\"" + method + "\"" +
           (params.empty() ? "" : ",\"params\":" + params) + "}\n";
  }
  // The response with that id (events are skipped).
  std::string call(int64_t id, const std::string& method, const std::string& params = "") {
    send(request(id, method, params));
    // The comma ends the number, so waiting for id 1 doesn't accept the response to id 12.
    std::string prefix = "{\"id\":" + std::to_string(id) + ",";
    for (;;) {
      std::string l = line();
      if (l.empty() || l.rfind(prefix, 0) == 0) return l;
    }
  }
  // Resident memory in kB from the VmRSS line of /proc, or -1 when there is none, as after wait()
  // has cleared the pid.
  long rss_kb() const {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    while (f >> key) {
      if (key == "VmRSS:") {
        long kb;
        f >> kb;
        return kb;
      }
      f.ignore(1 << 20, '\n');
    }
    return -1;
  }
};

std::vector<std::string> engine_args(const std::string& db, const std::string& settings) {
  return {VELMORA_ENGINE_BINARY, "-db", db, "-settings", settings};
}

}  // namespace velmora_bench
