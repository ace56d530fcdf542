// The engine's transport on standard input and output: one reader thread,
// one thread per request, one writer of whole lines under a lock, events
// through a weak sink, and the stop with a grace period for running requests.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/os.h"
#include "base/output.h"
#include "base/result.h"

namespace server {

class Backend;
struct Event;

// Longest request line the reader accepts; a longer one is answered with an
// error and skipped up to its line feed.
inline constexpr size_t kMaxRequestLine = 64u << 20;

// Where output lines go (standard output in the program).
class OutputWriter {
 public:
  virtual ~OutputWriter() = default;
  // Writes every byte or fails.
  virtual base::Status write_all(std::string_view bytes) = 0;
};

// Writes to a file descriptor (1 for the program's standard output), which
// it leaves open.
class FdWriter : public OutputWriter {
 public:
  explicit FdWriter(int fd, std::string path = "/dev/stdout") : file_(fd, std::move(path)) {}
  ~FdWriter() override { file_.release(); }
  base::Status write_all(std::string_view bytes) override { return file_.write_all(bytes); }

 private:
  base::File file_;
};

// Where request lines come from (standard input in the program).
class InputReader {
 public:
  virtual ~InputReader() = default;
  // Bytes read into buf (0 at end of input) or the read error.
  virtual base::Result<size_t> read(char* buf, size_t n) = 0;
};

// Reads a file descriptor (0 for the program's standard input), which it
// leaves open.
class FdReader : public InputReader {
 public:
  explicit FdReader(int fd) : file_(fd, "/dev/stdin") {}
  ~FdReader() override { file_.release(); }
  base::Result<size_t> read(char* buf, size_t n) override { return file_.read(buf, n); }

 private:
  base::File file_;
};

using LogFn = std::function<void(std::string_view)>;

using base::log_line;

// Replaces U+2028 and U+2029 by their six-character JSON escapes.
std::string escape_line_separators(std::string text);

class Server;

// Turns one request line into exactly one response line (the protocol layer).
using RequestHandler = std::function<void(Server& server, const std::shared_ptr<Backend>& backend, std::string line)>;

// Encodes an event as its JSON line (without the line feed) or fails.
using EventEncoder = std::function<base::Result<std::string>(const Event& event)>;

class Server : public std::enable_shared_from_this<Server> {
 public:
  Server(std::string version, std::shared_ptr<OutputWriter> output, LogFn log, RequestHandler handler,
         EventEncoder event_encoder);

  const std::string& version() const { return version_; }
  void log(std::string_view message) const;

  void set_backend(std::shared_ptr<Backend> backend);
  std::shared_ptr<Backend> backend() const;

  // Escapes the line separators, appends a line feed and writes the whole
  // line under the output lock. The first failure is logged once.
  void write_line(std::string text);
  // {"id":N,"result":R} with R already encoded.
  void write_result(int64_t id, std::string_view result_json);
  // {"id":N,"error":{"code":C,"message":M}}
  void write_error_response(int64_t id, std::string_view code, std::string_view message);
  // {"event":E,"data":D}; an encoding failure is logged and the event dropped.
  void write_event(const Event& event);
  // Waits for the line being written, then drops every later line, so the
  // process can end without cutting a line in half.
  void close_output();

  // Request bookkeeping of the serve loop.
  bool begin_request();  // false once closing
  void end_request();
  // Sets the closing flag and waits until no request runs or the deadline.
  bool wait_requests(std::chrono::steady_clock::time_point deadline);
  size_t running_requests() const;

  // Starts a thread that runs the handler for the line; drops the line when
  // closing.
  void spawn_request(std::string line, const std::shared_ptr<Backend>& backend);

  // Reads request lines until end of input or a read error.
  base::Status read_requests(InputReader& input);

 private:
  std::string version_;
  LogFn log_;
  RequestHandler handler_;
  EventEncoder event_encoder_;

  std::mutex out_mu_;
  std::shared_ptr<OutputWriter> output_;
  bool write_error_logged_ = false;
  bool output_closed_ = false;

  mutable std::mutex backend_mu_;
  std::shared_ptr<Backend> backend_;

  mutable std::mutex req_mu_;
  std::condition_variable req_cv_;
  size_t running_ = 0;
  bool closing_ = false;
};

// The backend's way of talking back: holds the server weakly, so events
// after the server is gone are dropped.
class EventSink {
 public:
  EventSink() = default;
  explicit EventSink(std::weak_ptr<Server> server) : server_(std::move(server)) {}
  void send(const Event& event) const;

 private:
  std::weak_ptr<Server> server_;
};

// A one-message channel from the signal watcher to the serve loop.
class SignalChannel {
 public:
  void send(std::string description);
  void close();
  // The description, or nothing when the channel closed without one.
  std::optional<std::string> receive();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::optional<std::string> msg_;
  bool closed_ = false;
};

// SIGTERM and SIGINT handling: the handler stores the number and wakes the
// watcher thread through a pipe; the watcher sends the description on the
// channel. stop() wakes it through a pipe of its own, so it ends at once.
class SignalWatcher {
 public:
  // Registers the handlers and starts the watcher; nothing when a handler
  // cannot be registered.
  static std::shared_ptr<SignalWatcher> start();
  ~SignalWatcher();
  std::shared_ptr<SignalChannel> channel() const { return channel_; }
  // Ends the watcher thread.
  void stop();

 private:
  SignalWatcher() = default;
  std::shared_ptr<SignalChannel> channel_;
  std::shared_ptr<std::atomic<bool>> stop_;
  std::shared_ptr<void> thread_;
  std::shared_ptr<void> pipe_;
};

// Hooks of the serve loop into the backend's stop.
struct ServeHooks {
  std::function<void()> stop_backend;
};

// Serves until end of input, a read error or a signal; then stops the
// backend's intake and waits up to `grace` for running requests. Returns the
// reader's error, if any.
base::Status serve(const std::shared_ptr<Server>& server, std::shared_ptr<SignalChannel> signals,
                   const ServeHooks& hooks, std::chrono::milliseconds grace, std::shared_ptr<InputReader> input);

}  // namespace server
