/*
 * Reads requests as lines, runs each on a detached thread and writes answers and events as whole
 * lines to one shared output. The reader cuts the input and spawn_request counts each running
 * thread, so that wait_requests can refuse new work and wait for the count to reach zero. A signal
 * goes from the handler through a global atomic and a pipe to the watcher thread, which passes its
 * description into a channel. The serve function waits for the reader's end or a signal, whichever
 * comes first, then stops the backend and gives running requests a limited time.
 */
#include "server/transport.h"

#include <fmt/format.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <thread>

#include "base/errors.h"
#include "base/json/encoder.h"
#include "base/output.h"
#include "base/strconv.h"
#include "base/unicode.h"

namespace server {

using base::Error;
using base::Result;
using base::Status;

std::string escape_line_separators(std::string text) {
  // U+2028 is E2 80 A8, U+2029 is E2 80 A9.
  if (text.find("\xE2\x80\xA8") == std::string::npos && text.find("\xE2\x80\xA9") == std::string::npos) return text;
  std::string out;
  out.reserve(text.size() + 16);
  for (size_t i = 0; i < text.size(); ++i) {
    if (i + 2 < text.size() && text[i] == '\xE2' && text[i + 1] == '\x80' &&
        (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
      out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      // Together with the loop's own step this passes all three bytes of the character.
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

Server::Server(std::string version, std::shared_ptr<OutputWriter> output, LogFn log, RequestHandler handler,
               EventEncoder event_encoder)
    : version_(std::move(version)),
      log_(std::move(log)),
      handler_(std::move(handler)),
      event_encoder_(std::move(event_encoder)),
      output_(std::move(output)) {}

void Server::log(std::string_view message) const {
  if (log_) log_(message);
}

void Server::set_backend(std::shared_ptr<Backend> backend) {
  std::lock_guard lk(backend_mu_);
  backend_ = std::move(backend);
}

std::shared_ptr<Backend> Server::backend() const {
  std::lock_guard lk(backend_mu_);
  // The caller gets its own reference, so a later set_backend cannot destroy a backend that a
  // request is still using.
  return backend_;
}

void Server::write_line(std::string text) {
  std::string line = escape_line_separators(std::move(text));
  line += '\n';
  // Carried out of the locked block so that the log function runs without out_mu_; a log function
  // that itself wrote a line would otherwise deadlock.
  std::optional<Error> failure;
  {
    std::lock_guard lk(out_mu_);
    if (output_closed_ || !output_) return;
    // Text and newline go out in one call under the lock, which keeps lines from different threads
    // from mixing.
    Status st = output_->write_all(line);
    if (!st.ok() && !write_error_logged_) {
      write_error_logged_ = true;
      failure = st.error();
    }
  }
  if (failure) log(fmt::format("engine: writing: {} (later write errors are not logged)", failure->text()));
}

void Server::write_result(int64_t id, std::string_view result_json) {
  std::string line;
  line.reserve(result_json.size() + 32);
  line += "{\"id\":";
  line += std::to_string(id);
  line += ",\"result\":";
  // Inserted as it is, so the caller must pass valid JSON without raw newlines. The code and
  // message of an error response are plain text and get quoted instead.
  line += result_json;
  line += '}';
  write_line(std::move(line));
}

void Server::write_error_response(int64_t id, std::string_view code, std::string_view message) {
  std::string line = "{\"id\":" + std::to_string(id) + ",\"error\":{\"code\":";
  base::json::write_string(line, code);
  line += ",\"message\":";
  base::json::write_string(line, message);
  line += "}}";
  write_line(std::move(line));
}

void Server::write_event(const Event& event) {
  if (!event_encoder_) return;
  auto line = event_encoder_(event);
  // An event that cannot be encoded is logged and dropped; nothing is written for it.
  if (!line.ok()) {
    log(line.error().text());
    return;
  }
  write_line(std::move(line).value());
}

void Server::close_output() {
  std::lock_guard lk(out_mu_);
  output_closed_ = true;
}

bool Server::begin_request() {
  std::lock_guard lk(req_mu_);
  // The check and the count share one lock with wait_requests, so no request can slip in after
  // closing has begun.
  if (closing_) return false;
  ++running_;
  return true;
}

void Server::end_request() {
  std::lock_guard lk(req_mu_);
  if (running_ > 0 && --running_ == 0) req_cv_.notify_all();
}

bool Server::wait_requests(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lk(req_mu_);
  // Nothing here sets this back, so even a wait that times out ends the taking of new requests.
  closing_ = true;
  // The count is checked before the deadline: with nothing running the answer is true even if the
  // deadline has passed. The loop also covers wakeups that come without a cause.
  while (running_ != 0) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    req_cv_.wait_until(lk, deadline);
  }
  return true;
}

size_t Server::running_requests() const {
  std::lock_guard lk(req_mu_);
  return running_;
}

void Server::spawn_request(std::string line, const std::shared_ptr<Backend>& backend) {
  // Counted before the thread exists, so a wait that follows read_requests sees every request it
  // started.
  if (!begin_request()) return;
  // The detached thread holds this reference, which keeps the server alive until the request ends.
  // It requires the server to be owned by a shared_ptr.
  std::shared_ptr<Server> self = shared_from_this();
  try {
    std::thread([self, backend, line = std::move(line)]() mutable {
      // The count is given back however the handling ends.
      struct Done {
        Server* s;
        ~Done() { s->end_request(); }
      } done{self.get()};
      try {
        if (self->handler_) self->handler_(*self, backend, std::move(line));
      } catch (const std::exception& e) { self->log(fmt::format("engine: request: {}", e.what())); }
    }).detach();
  } catch (const std::exception& e) {
    // The thread never started, so its Done object cannot give the count back.
    end_request();
    log(fmt::format("engine: starting a thread: {}", e.what()));
  }
}

base::Status Server::read_requests(InputReader& input) {
  // Taken once, so a set_backend call during reading does not affect later lines of the same call.
  std::shared_ptr<Backend> backend = this->backend();
  if (!backend) return Error("engine: no backend");
  // Holds the start of a line whose newline has not been read yet.
  std::string pending;
  bool overlong = false;  // skipping the rest of a line that was too long
  char buf[8192];
  auto take_line = [&](std::string_view line) {
    std::string_view t = base::trim_space(line);
    if (!t.empty()) spawn_request(std::string(t), backend);
  };
  for (;;) {
    auto n = input.read(buf, sizeof buf);
    if (!n.ok()) return n.error();
    if (*n == 0) break;
    std::string_view chunk(buf, *n);
    while (!chunk.empty()) {
      size_t nl = chunk.find('\n');
      // Without a newline nl is npos, and the part is the whole rest of the chunk.
      std::string_view part = chunk.substr(0, nl);
      if (overlong) {
        if (nl == std::string_view::npos) break;
        // The newline ends the skipped line; what follows it in the chunk is handled as usual.
        overlong = false;
      } else if (pending.size() + part.size() > kMaxRequestLine) {
        pending.clear();
        pending.shrink_to_fit();
        // Sent as soon as the limit is passed, not at the line's end, and once per line. The id is
        // 0 because the line is never parsed. Blanks count, since trimming comes later, and a line
        // of exactly kMaxRequestLine bytes is still accepted.
        write_error_response(0, "invalid", fmt::format("invalid request: line longer than {} bytes", kMaxRequestLine));
        if (nl == std::string_view::npos) {
          overlong = true;
          break;
        }
      } else if (nl == std::string_view::npos) {
        pending.append(part);
        break;
      } else if (pending.empty()) {
        take_line(part);
      } else {
        pending.append(part);
        take_line(pending);
        pending.clear();
      }
      // Reached only with a newline found, since the branches without one break out; nl + 1
      // therefore cannot wrap round.
      chunk.remove_prefix(nl + 1);
    }
  }
  // A last line without a newline still counts as a request. After a read error the function has
  // already returned, and the unfinished line is dropped.
  if (!overlong && !pending.empty()) take_line(pending);
  return {};
}

void EventSink::send(const Event& event) const {
  if (auto server = server_.lock()) server->write_event(event);
}

void SignalChannel::send(std::string description) {
  std::lock_guard lk(mu_);
  // The first message wins; later ones, and those sent after close, are ignored.
  if (!msg_ && !closed_) msg_ = std::move(description);
  cv_.notify_all();
}

void SignalChannel::close() {
  std::lock_guard lk(mu_);
  closed_ = true;
  cv_.notify_all();
}

std::optional<std::string> SignalChannel::receive() {
  std::unique_lock lk(mu_);
  cv_.wait(lk, [&] { return msg_.has_value() || closed_; });
  // Returns a copy and leaves the message in place, so each later call gets it again. A message
  // sent before close is still delivered.
  return msg_;
}

namespace {
std::atomic<int> g_signal_cell{0};
// A signal handler may use an atomic only if it takes no lock, since the interrupted thread could
// be holding it.
static_assert(std::atomic<int>::is_always_lock_free);
// The self-pipe the handler wakes the watcher through; made once, kept for
// the process (a handler may run at any later time).
int g_wake_read = -1, g_wake_write = -1;

extern "C" void store_signal(int signo) {
  // The write below may change errno, and the interrupted code may be about to read its own value.
  int saved = errno;
  // Stored before the pipe is written, so a watcher woken by the byte finds the number.
  g_signal_cell.store(signo, std::memory_order_relaxed);
  if (g_wake_write >= 0) {
    char b = 1;
    (void)!::write(g_wake_write, &b, 1);  // a full pipe already wakes the watcher
  }
  errno = saved;
}

bool make_wake_pipe() {
  static std::once_flag once;
  static bool made = false;
  // Runs one time per process, even when it fails: later calls then return false without another
  // try.
  std::call_once(once, [] {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    g_wake_read = fds[0];
    g_wake_write = fds[1];
    made = true;
  });
  return made;
}

void drain(int fd) {
  char buf[64];
  // Ends because the pipes are non-blocking: an empty one gives -1 instead of waiting.
  while (::read(fd, buf, sizeof buf) > 0) {}
}

bool register_handler(int signo) {
  struct sigaction sa {};
  sa.sa_handler = store_signal;
  sigemptyset(&sa.sa_mask);
  // Lets interrupted calls such as a blocking read go on. Linux does not restart poll this way,
  // which is why the watcher accepts EINTR.
  sa.sa_flags = SA_RESTART;
  return sigaction(signo, &sa, nullptr) == 0;
}

// The watcher's own stop pipe: stop() wakes the thread at once.
struct StopPipe {
  int rd = -1, wr = -1;
  // The watcher and its thread share this object, so the descriptors close only when both have let
  // go.
  ~StopPipe() {
    if (rd >= 0) ::close(rd);
    if (wr >= 0) ::close(wr);
  }
};
}  // namespace

std::shared_ptr<SignalWatcher> SignalWatcher::start() {
  if (!make_wake_pipe()) return nullptr;
  auto pipe = std::make_shared<StopPipe>();
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return nullptr;
  pipe->rd = fds[0];
  pipe->wr = fds[1];
  if (!register_handler(SIGTERM) || !register_handler(SIGINT)) return nullptr;
  std::shared_ptr<SignalWatcher> w(new SignalWatcher());
  w->channel_ = std::make_shared<SignalChannel>();
  w->stop_ = std::make_shared<std::atomic<bool>>(false);
  w->pipe_ = pipe;
  auto channel = w->channel_;
  auto stop = w->stop_;
  auto thread = std::make_shared<std::thread>([channel, stop, pipe] {
    for (;;) {
      // Looked at before the stop flag, so a recorded signal is reported even if stop() was called
      // too. A wakeup between these checks and poll is not lost, because its byte waits in the
      // pipe.
      int signo = g_signal_cell.load(std::memory_order_relaxed);
      if (signo != 0) {
        channel->send(base::signal_name(signo));
        return;
      }
      if (stop->load()) {
        channel->close();
        return;
      }
      // Sleeps until a signal or stop() writes to one of the pipes.
      struct pollfd p[2] = {{g_wake_read, POLLIN, 0}, {pipe->rd, POLLIN, 0}};
      if (::poll(p, 2, -1) < 0 && errno != EINTR) {
        channel->close();
        return;
      }
      if (p[0].revents) drain(g_wake_read);
      if (p[1].revents) drain(pipe->rd);
    }
  });
  w->thread_ = thread;
  return w;
}

void SignalWatcher::stop() {
  if (!stop_) return;
  // Set before the byte is written, so the woken thread sees it on its next round.
  stop_->store(true);
  if (auto p = std::static_pointer_cast<StopPipe>(pipe_)) {
    char b = 1;
    (void)!::write(p->wr, &b, 1);
  }
  // After the first join the thread is no longer joinable, so the destructor may call stop() again
  // without harm.
  if (auto t = std::static_pointer_cast<std::thread>(thread_); t && t->joinable()) t->join();
}

SignalWatcher::~SignalWatcher() { stop(); }

namespace {
// Carries one of two things: the reader's result with reader_ended set, or the description of a
// signal.
struct StopMessage {
  bool reader_ended = false;
  Status reader_result;
  std::string signal;
};

// Multi-producer channel of the serve loop; receive gives nothing once every
// sender is gone without a message.
struct StopChannel {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<StopMessage> queue;
  int senders = 0;

  void send(StopMessage m) {
    std::lock_guard lk(mu);
    queue.push_back(std::move(m));
    cv.notify_all();
  }
  void add_sender() {
    std::lock_guard lk(mu);
    ++senders;
  }
  void drop_sender() {
    std::lock_guard lk(mu);
    --senders;
    cv.notify_all();
  }
  std::optional<StopMessage> receive() {
    std::unique_lock lk(mu);
    cv.wait(lk, [&] { return !queue.empty() || senders == 0; });
    // Queued messages are handed out first, even when their senders have already gone.
    if (queue.empty()) return std::nullopt;
    StopMessage m = std::move(queue.front());
    queue.pop_front();
    return m;
  }
};
}  // namespace

base::Status serve(const std::shared_ptr<Server>& server, std::shared_ptr<SignalChannel> signals,
                   const ServeHooks& hooks, std::chrono::milliseconds grace, std::shared_ptr<InputReader> input) {
  auto stop = std::make_shared<StopChannel>();
  // Counted before the thread starts; otherwise receive could see no senders and return at once.
  stop->add_sender();
  // The reader is never joined: it may stay blocked on its input until the
  // process ends, so it owns what it uses.
  std::thread([stop, server, input] {
    Status st = server->read_requests(*input);
    StopMessage m;
    m.reader_ended = true;
    m.reader_result = std::move(st);
    stop->send(std::move(m));
    stop->drop_sender();
  }).detach();
  if (signals) {
    stop->add_sender();
    std::thread([stop, signals] {
      // A channel closed without a message only removes this sender, and serve goes on waiting for
      // the reader.
      if (auto d = signals->receive()) {
        StopMessage m;
        m.signal = std::move(*d);
        stop->send(std::move(m));
      }
      stop->drop_sender();
    }).detach();
  }

  Status result;
  // Only the first message counts. The threads share ownership of the channel, so a later one can
  // still be sent after serve has returned.
  if (auto m = stop->receive()) {
    if (m->reader_ended) {
      result = std::move(m->reader_result);
    } else {
      server->log(fmt::format("engine: {}; shutting down", m->signal));
    }
  }
  // Runs before the wait, so requests may still be running when the backend is told to stop.
  if (hooks.stop_backend) hooks.stop_backend();
  // This also shuts out new requests, which matters after a signal because the reader may still be
  // taking lines.
  if (!server->wait_requests(std::chrono::steady_clock::now() + grace)) {
    server->log(
        fmt::format("engine: requests still running after {}; shutting down anyway", base::duration_text(grace)));
  }
  return result;
}

}  // namespace server
