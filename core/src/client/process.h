// The engine program on disk and as a running child: finding it, starting it
// with piped standard input, output and error, reading its output on two
// threads, and the steps that end it (closing its input, SIGTERM, SIGKILL,
// waiting). The order and timing of those steps belong to the app's engine
// link.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "client/line_sink.h"

namespace velmora {

inline constexpr std::string_view kEngineFileName = "velmora-engine";
// Beside the app's own folder in an installed tree (bin/ and libexec/velmora/).
inline constexpr std::string_view kEngineRelativeDir = "../libexec/velmora";
// Longest engine output line that is read; a longer one is dropped with a
// warning instead of being held in memory. Matches the engine's own cap on
// request lines.
inline constexpr size_t kMaxEngineLine = size_t{64} << 20;

inline constexpr std::string_view kProcessLogTarget = "velmora_core::process";

// ---- lookup -------------------------------------------------------------------

// Every place the engine may be, in order: `explicit_path` (VELMORA_ENGINE)
// when not empty, then beside `exe` and in ../libexec/velmora from there,
// then each absolute entry of `path`. Empty and relative PATH entries are
// skipped: a relative entry names a folder that depends on where the app was
// started from.
std::vector<std::string> engine_candidate_paths(const std::optional<std::string>& explicit_path,
                                                const std::optional<std::string>& exe,
                                                const std::optional<std::string>& path);

// The first candidate that is a regular file (symbolic links followed) with
// at least one execute bit; unreadable candidates, folders and files without
// execute bits are passed over.
std::optional<std::string> first_executable(const std::vector<std::string>& candidates);

// `explicit_path` when it exists, whatever it is (starting it then reports
// what is wrong with it); else first_executable(engine_candidate_paths(...)).
std::optional<std::string> engine_candidates(const std::optional<std::string>& explicit_path,
                                             const std::optional<std::string>& exe,
                                             const std::optional<std::string>& path);

// The running program's own path (/proc/self/exe), if it can be read.
std::optional<std::string> own_program_path();

// ---- the child's input ----------------------------------------------------------

// The write end of the child's standard-input pipe. One mutex serialises the
// request lines and the close, so a line is written whole before the close
// or finds the input closed.
class EngineInput {
 public:
  explicit EngineInput(int fd) : fd_(fd) {}
  ~EngineInput();
  EngineInput(const EngineInput&) = delete;
  EngineInput& operator=(const EngineInput&) = delete;

  // Writes the whole line, retrying interrupted writes. Errors: "The
  // engine's input is closed." and "Couldn't write to the engine: {}".
  // A reader that went away gives an error, never SIGPIPE.
  std::optional<std::string> write_line(std::string_view line);
  // Takes the descriptor out and closes it; a later close does nothing.
  void close();
  bool closed() const;

 private:
  mutable std::mutex mu_;
  int fd_;
};

// The LineSink over a child's standard input.
class EngineInputSink : public LineSink {
 public:
  explicit EngineInputSink(std::shared_ptr<EngineInput> input) : input_(std::move(input)) {}
  std::optional<std::string> send_line(std::string_view line) override { return input_->write_line(line); }

 private:
  std::shared_ptr<EngineInput> input_;
};

// ---- signalling and waiting ------------------------------------------------------

// What the kill handle and the waiter share. The reaped flag is set under
// the mutex once the child has been waited for; signals are sent under the
// same mutex and only while it is clear, so a process id that may already
// name another process is never signalled.
struct ChildShared {
  pid_t pid = -1;
  int pidfd = -1;  // sends the signals where the kernel has pidfds
  std::mutex mu;
  std::atomic<bool> reaped{false};
  ~ChildShared();
};

class KillHandle {
 public:
  KillHandle() = default;
  explicit KillHandle(std::shared_ptr<ChildShared> child) : child_(std::move(child)) {}
  pid_t pid() const { return child_ ? child_->pid : -1; }
  bool reaped() const { return !child_ || child_->reaped.load(); }
  const std::shared_ptr<ChildShared>& shared() const { return child_; }

 private:
  std::shared_ptr<ChildShared> child_;
};

// SIGTERM / SIGKILL to the child unless it has been reaped or has no id.
// A failure is logged as "couldn't send {} to the engine: {}".
void terminate_engine(const KillHandle& handle);
void kill_engine(const KillHandle& handle);

// The record the waiter uses: the child and its input pipe.
struct EngineChild {
  std::shared_ptr<ChildShared> shared;
  std::shared_ptr<EngineInput> input;
};

// Closes the child's input, waits for it to exit and marks it reaped.
// Returns its exit status, or none when a signal ended it or the wait
// failed ("waiting for the engine failed: {}").
std::optional<int> wait_engine(EngineChild& child);

// "ESRCH: No such process".
std::string system_error_text(int err);

// ---- output lines ----------------------------------------------------------------

// How much of the start of an over-long line is handed on.
inline constexpr size_t kOverlongLineStart = 256;

// Cuts a byte stream into lines at line feeds, holding at most `max_line`
// bytes of one line. A longer line is dropped up to its line feed, with the
// warning "dropped an engine line (longer than {} bytes): {}" (its first 200
// characters), and its first kOverlongLineStart bytes go to `on_overlong`;
// `finish` hands on a last line that has no line feed.
class LineSplitter {
 public:
  using Emit = std::function<void(std::string line)>;
  using Overlong = std::function<void(std::string start)>;
  LineSplitter(size_t max_line, Emit on_line, Overlong on_overlong = {})
      : max_line_(max_line), emit_(std::move(on_line)), overlong_(std::move(on_overlong)) {}
  void feed(std::string_view bytes);
  void finish();

 private:
  size_t max_line_;
  Emit emit_;
  Overlong overlong_;
  std::string buf_;
  bool skipping_ = false;
};

// Reads `fd` until its end, or until `wake_fd` is signalled, or (when
// `exit_fd` is not -1) until that pidfd shows the child has exited and what
// is left in the pipe has been read; hands every chunk to `feed`.
// Interrupted reads are retried; another read error is logged as "reading
// the engine's output failed: {}" and ends the reading.
void read_engine_output(int fd, int wake_fd, int exit_fd, const std::function<void(std::string_view bytes)>& feed);

// ---- the running engine ------------------------------------------------------------

// Called on the reader threads, never on the caller's: the engine link
// hands the lines on to the user-interface thread, where the client reads
// them. They may run until the EngineProcess destructor returns.
struct EngineCallbacks {
  // One line of standard output, without its line feed; on "engine-stdout".
  // Bytes that are not UTF-8 come as U+FFFD, in both kinds of line.
  std::function<void(std::string line)> on_stdout_line;
  // One line of standard error; on "engine-stderr".
  std::function<void(std::string line)> on_stderr_line;
  // Once, on "engine-stdout", after the last output line: the exit status
  // (none when a signal ended the child or the wait failed). It may destroy
  // the EngineProcess; the line callbacks must not.
  std::function<void(std::optional<int> status)> on_exit;
  // Instead of an output line too long to read: its start (the client
  // fails the request it answers); on "engine-stdout".
  std::function<void(std::string start)> on_stdout_overlong;
};

struct EngineStartOptions {
  std::vector<std::string> args;  // after the program name
  size_t max_line = kMaxEngineLine;
};

class EngineProcess {
 public:
  struct Started;
  // Starts `program` with its standard input, output and error piped and the
  // two reader threads running. On failure the result holds no process and
  // the error text.
  static Started start(const std::string& program, EngineCallbacks callbacks, EngineStartOptions options = {});

  // Closes the input and, if the child still runs, kills it; then joins the
  // reader threads. The engine link ends the child in order before this.
  ~EngineProcess();
  EngineProcess(const EngineProcess&) = delete;
  EngineProcess& operator=(const EngineProcess&) = delete;

  pid_t pid() const { return shared_->pid; }
  std::shared_ptr<EngineInput> input() const { return input_; }
  // A sink that writes to the child's standard input.
  std::shared_ptr<LineSink> sink() const { return std::make_shared<EngineInputSink>(input_); }
  KillHandle kill_handle() const { return KillHandle(shared_); }

  void close_input() { input_->close(); }
  void terminate() { terminate_engine(kill_handle()); }
  void kill() { kill_engine(kill_handle()); }

  // The exit status once the exit callback has run: outer none while the
  // child is still running.
  std::optional<std::optional<int>> exit_status() const;
  // Waits up to `timeout` for the exit; returns whether it happened.
  bool wait_for_exit(std::chrono::milliseconds timeout) const;

 private:
  EngineProcess() = default;
  void read_stdout(int fd);
  void read_stderr(int fd);

  EngineCallbacks callbacks_;
  size_t max_line_ = kMaxEngineLine;
  std::shared_ptr<ChildShared> shared_;
  std::shared_ptr<EngineInput> input_;
  int wake_fd_ = -1;  // eventfd that ends the readers on destruction
  std::thread stdout_thread_, stderr_thread_;

  mutable std::mutex exit_mu_;
  mutable std::condition_variable exit_cv_;
  std::optional<std::optional<int>> exit_;
};

struct EngineProcess::Started {
  std::unique_ptr<EngineProcess> process;
  std::string error;
};

}  // namespace velmora
