// The real velmora-engine started as a child with piped standard input and
// output, the way the app runs it; standard error goes to a file.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/json/value.h"

namespace server_test {

using namespace std::chrono_literals;
using base::json::Value;

class EngineProcess {
 public:
  // Starts the engine with the flags; stderr goes to stderr_path. Without an
  // environment list the test's own environment is passed on.
  // With closed_stdout the read end of its standard output is closed at
  // once, as when the app has gone away.
  EngineProcess(std::vector<std::string> args, std::string stderr_path,
                std::optional<std::vector<std::string>> env = std::nullopt, bool closed_stdout = false);
  ~EngineProcess();
  EngineProcess(const EngineProcess&) = delete;
  EngineProcess& operator=(const EngineProcess&) = delete;

  pid_t pid() const { return pid_; }

  // Writes bytes to the engine's standard input.
  void write(std::string_view bytes);
  void send(std::string_view line) { write(std::string(line) + "\n"); }
  void close_stdin();

  // The next output line not yet taken, within the timeout.
  std::optional<std::string> next_line(std::chrono::milliseconds timeout = 10s);
  // Sends a request and waits for the response with its id; other lines
  // (events, other responses) are kept for later.
  std::optional<std::string> call(int64_t id, std::string_view method, std::string_view params = {},
                                  std::chrono::milliseconds timeout = 10s);
  // The response line with that id, waiting for it.
  std::optional<std::string> response(int64_t id, std::chrono::milliseconds timeout = 10s);
  // The first kept or new line that satisfies the predicate (it is taken).
  std::optional<std::string> wait_for(const std::function<bool(const std::string&)>& pred,
                                      std::chrono::milliseconds timeout = 10s);
  // Every output line read so far (taken or not), in order.
  std::vector<std::string> all_lines();

  // Exit status (0-255), 128+signal when killed, or nothing within the timeout.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout = 10s);
  void kill(int signo);
  std::string stderr_text() const;

 private:
  void read_loop();

  pid_t pid_ = -1;
  int in_fd_ = -1;
  int out_fd_ = -1;
  std::string stderr_path_;
  std::thread reader_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::string> pending_;
  std::vector<std::string> all_;
  bool eof_ = false;
  std::optional<int> status_;
};

// Parses a line; a null value when it is not JSON.
Value parse(const std::string& line);
// True when the line is an event of that name.
bool is_event(const std::string& line, std::string_view name);
// Standard test settings (JSON) with the transcripts folder given.
std::string settings_json(const std::string& folder, const std::string& model = "tiny");
// Runs a program found on PATH and waits: its exit status, or -1.
int run(const std::vector<std::string>& argv);
// Gone, or a zombie nobody has reaped yet.
bool process_gone(pid_t pid);

}  // namespace server_test
