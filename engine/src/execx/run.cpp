/*
 * Starts a program, moves its streams through threads and turns its end into a status.
 * `spawn_child` forks and learns over a report pipe whether exec worked. Detached helpers then
 * feed standard input, read the output pipes and wait for the child, and they report as events on
 * one `Channel`, which `run_program` empties on the calling thread, where the line callbacks run
 * too. `ChildState` is shared with the waiter and the cancel callback, and its lock keeps kills
 * and the final reap apart. The wrappers at the end choose what happens to standard output.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "execx/execx.h"
#include "base/unicode.h"

namespace execx {

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kReadBlock = 32768;
// Longest text without LF that is kept before a piece is delivered, which bounds the buffer when a
// program does not end its line.
constexpr size_t kMaxLine = 1048576;
// Time left for the run to wind down, counted from the program's end or the context's end,
// whichever is seen first.
constexpr auto kGrace = std::chrono::seconds(3);
// With the 10 ms pause this makes up to 51 attempts over about half a second.
constexpr int kBusyRetries = 50;

// `bytes` belongs to the chunk kinds, the last three fields to Exited. `status` has the layout
// that waitpid gives.
struct ChildEvent {
  enum class Kind { StdoutChunk, StderrChunk, StdoutClosed, StderrClosed, Exited, ContextEnded };
  Kind kind;
  std::string bytes;
  bool wait_failed = false;
  unsigned int status = 0;
  int wait_errno = 0;
};

// Unbounded, many senders, one receiver.
class Channel {
 public:
  void add_sender() {
    std::lock_guard<std::mutex> g(mu_);
    ++senders_;
  }
  void release_sender() {
    std::lock_guard<std::mutex> g(mu_);
    if (--senders_ == 0) cv_.notify_all();
  }
  bool send(ChildEvent ev) {
    std::lock_guard<std::mutex> g(mu_);
    if (receiver_gone_) return false;
    q_.push_back(std::move(ev));
    cv_.notify_all();
    return true;
  }
  enum class Recv { Got, Timeout, Disconnected };
  // Queued events go out before a disconnect or a timeout is reported, so a program's last output
  // is not lost when its senders are gone.
  Recv receive(ChildEvent& out, std::optional<Clock::time_point> deadline) {
    std::unique_lock<std::mutex> g(mu_);
    for (;;) {
      if (!q_.empty()) {
        out = std::move(q_.front());
        q_.pop_front();
        return Recv::Got;
      }
      if (senders_ == 0) return Recv::Disconnected;
      if (deadline) {
        if (cv_.wait_until(g, *deadline) == std::cv_status::timeout && q_.empty() && senders_ != 0)
          return Recv::Timeout;
      } else {
        cv_.wait(g);
      }
    }
  }
  void close_receiver() {
    std::lock_guard<std::mutex> g(mu_);
    receiver_gone_ = true;
    q_.clear();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<ChildEvent> q_;
  int senders_ = 0;
  bool receiver_gone_ = false;
};

// Counts as one sender from construction until `release` or destruction. It cannot be copied, so
// the count goes down once for each time it went up.
class Sender {
 public:
  explicit Sender(std::shared_ptr<Channel> ch) : ch_(std::move(ch)) { ch_->add_sender(); }
  Sender(const Sender&) = delete;
  Sender& operator=(const Sender&) = delete;
  ~Sender() { release(); }
  bool send(ChildEvent ev) { return ch_ && ch_->send(std::move(ev)); }
  void release() {
    if (ch_) ch_->release_sender();
    ch_.reset();
  }

 private:
  std::shared_ptr<Channel> ch_;
};

// What the kill callback and the final reap share. The child is reaped only
// at the end of the run (the waiter waits with WNOWAIT), so its pid and
// process group id cannot be reused while any kill may still be sent.
struct ChildState {
  pid_t pid = 0;
  std::mutex mu;
  bool exited = false;  // the waiter has seen the end
  bool reaped = false;
  std::atomic<bool> killed{false};
};

// The lock is held across the kill, so the final reap cannot free the pid between the test and the
// signal.
void kill_group(ChildState& cs) {
  std::lock_guard<std::mutex> g(cs.mu);
  if (cs.reaped) return;
  ::kill(-cs.pid, SIGKILL);
}

// Owns `fd` and closes it. A read error is reported like end of file, so the receiver does not
// wait for a stream that has failed.
void read_pipe(int fd, std::shared_ptr<Sender> sender, ChildEvent::Kind chunk, ChildEvent::Kind closed) {
  std::string buf(kReadBlock, '\0');
  for (;;) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      sender->send(ChildEvent{closed, {}});
      break;
    }
    if (!sender->send(ChildEvent{chunk, std::string(buf.data(), static_cast<size_t>(n))})) break;
  }
  ::close(fd);
  sender->release();
}

// Owns `fd`; closing it gives the program end of file, also after empty text. A program that stops
// reading ends the loop with EPIPE, which is no error of the run. That needs SIGPIPE ignored, or
// the signal would end the engine.
void feed_stdin(std::string data, int fd) {
  size_t off = 0;
  while (off < data.size()) {
    ssize_t n = ::write(fd, data.data() + off, data.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    off += static_cast<size_t>(n);
  }
  std::string().swap(data);
  ::close(fd);
}

void wait_child(std::shared_ptr<ChildState> cs, std::shared_ptr<Sender> sender) {
  siginfo_t info{};
  int rc;
  do { rc = ::waitid(P_PID, static_cast<id_t>(cs->pid), &info, WEXITED | WNOWAIT); } while (rc < 0 && errno == EINTR);
  ChildEvent ev{ChildEvent::Kind::Exited, {}};
  if (rc < 0) {
    ev.wait_failed = true;
    ev.wait_errno = errno;
  } else {
    // Rebuilds the wait status from siginfo: exit code 3 gives 0x300, death by signal 9 gives 9,
    // and signal 11 with a core dump gives 0x8B.
    switch (info.si_code) {
      case CLD_EXITED: ev.status = static_cast<unsigned>(info.si_status & 0xFF) << 8; break;
      case CLD_DUMPED: ev.status = static_cast<unsigned>(info.si_status & 0x7F) | 0x80; break;
      default: ev.status = static_cast<unsigned>(info.si_status & 0x7F); break;
    }
  }
  {
    std::lock_guard<std::mutex> g(cs->mu);
    cs->exited = true;
    if (rc < 0) cs->reaped = true;  // nothing of ours to reap or signal
  }
  sender->send(std::move(ev));
  sender->release();
}

// Splits a stream into lines: LF (and a CR before it) removed; a run of
// 1 MiB without LF is delivered in 1 MiB pieces.
class LineSplitter {
 public:
  template <class F>
  void feed(std::string_view chunk, F&& deliver) {
    // The text kept from earlier chunks holds no LF, so only the new bytes are scanned.
    size_t scan_from = buf_.size();
    buf_.append(chunk);
    size_t start = 0;
    for (;;) {
      size_t lf = buf_.find('\n', scan_from);
      if (lf == std::string::npos) break;
      size_t end = lf;
      // The CR may have come with an earlier chunk. `end > start` keeps an empty line from looking
      // at the byte before its own start.
      if (end > start && buf_[end - 1] == '\r') --end;
      deliver(base::to_valid_utf8(std::string_view(buf_).substr(start, end - start)));
      start = lf + 1;
      scan_from = start;
    }
    while (buf_.size() - start >= kMaxLine) {
      deliver(base::to_valid_utf8(std::string_view(buf_).substr(start, kMaxLine)));
      start += kMaxLine;
    }
    buf_.erase(0, start);
  }
  template <class F>
  void finish(F&& deliver) {
    // Output that ended with LF leaves nothing here, so no extra empty line is delivered.
    if (buf_.empty()) return;
    std::string_view rest(buf_);
    if (rest.back() == '\r') rest.remove_suffix(1);
    // A lone CR left at the end is still a line, an empty one.
    deliver(base::to_valid_utf8(rest));
    buf_.clear();
  }

 private:
  std::string buf_;
};

struct Pipe {
  int r = -1, w = -1;
  bool open() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    r = fds[0];
    w = fds[1];
    return true;
  }
  // `run_program` sets an end to -1 once it is closed or a thread owns it; otherwise this could
  // close a number that by now belongs to another file.
  void close_all() {
    if (r >= 0) ::close(r);
    if (w >= 0) ::close(w);
    r = w = -1;
  }
};

void sleep_10ms() {
  struct timespec ts {
    0, 10000000
  };
  // This call returns the error number itself and puts the remaining time in `ts`, so an
  // interrupted pause goes on and does not start over.
  while (::clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, &ts) == EINTR) {}
}

// Ends with `_exit` and not exit: the forked copy must not run the engine's exit handlers or flush
// its buffers a second time.
[[noreturn]] void report_and_exit(int report, int err) {
  ssize_t n;
  do { n = ::write(report, &err, sizeof err); } while (n < 0 && errno == EINTR);
  ::_exit(127);
}

// What the child does between fork and exec: only async-signal-safe calls,
// on data built before the fork. Reports the errno of a failed step on
// `report` and exits; a successful exec closes `report` (close-on-exec).
[[noreturn]] void exec_child(const char* path, char* const* argv, char* const* envp, const char* dir,
                             const int (&src)[3], int report, pid_t parent) {
  auto fail = [report](int err) { report_and_exit(report, err); };
  // A group of its own, so that a cancel kills the child with what it starts.
  if (::setpgid(0, 0) != 0) fail(errno);
  // The child ends with the engine however the engine ends; one that the
  // engine left before this was set has another parent by now.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail(errno);
  if (::getppid() != parent) ::_exit(127);

  int fd[3] = {src[0], src[1], src[2]};
  // A source below 3 that is not its own target would be overwritten by an
  // earlier dup2: move it up first.
  for (int i = 0; i < 3; ++i) {
    // With sources {5, 0, 7}, step 0 would put 5 over descriptor 0 before step 1 could copy it, so
    // 0 is first moved to 3 or above.
    if (fd[i] < 3 && fd[i] != i) {
      fd[i] = ::fcntl(fd[i], F_DUPFD_CLOEXEC, 3);
      if (fd[i] < 0) fail(errno);
    }
  }
  for (int i = 0; i < 3; ++i) {
    if (fd[i] == i) {
      // dup2 onto the same number does nothing and would leave close-on-exec set, so the stream
      // would be lost at exec.
      if (::fcntl(i, F_SETFD, 0) != 0) fail(errno);
    } else if (::dup2(fd[i], i) < 0) {
      fail(errno);
    }
  }
  // No other descriptor of the engine reaches the program.
  if (report > 3) ::syscall(SYS_close_range, 3u, static_cast<unsigned>(report - 1), 0u);
  // Where close_range fails, as on a kernel without it, descriptors are closed one by one up to
  // the soft limit: with 1024, 3 to 1023 except `report`, which is still needed to carry an exec
  // error.
  if (::syscall(SYS_close_range, static_cast<unsigned>(report + 1), ~0u, 0u) != 0) {
    struct rlimit rl {};
    int top = ::getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY
                  ? static_cast<int>(std::min<rlim_t>(rl.rlim_cur, 65536))
                  : 65536;
    for (int f = 3; f < top; ++f)
      if (f != report) ::close(f);
  }
  // From here on a relative program path is looked up in the new directory, not in the engine's.
  if (dir && ::chdir(dir) != 0) fail(errno);
  // An ignored signal and a signal mask both survive exec, so they are reset here.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  ::sigemptyset(&dfl.sa_mask);
  ::sigaction(SIGPIPE, &dfl, nullptr);  // the engine ignores it; programs expect the default
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(path, argv, envp);
  report_and_exit(report, errno);
}

// Starts the child; returns 0 or the errno of the failure. fork and exec
// rather than posix_spawn, so that the child can ask to be killed when the
// engine dies before it runs the program.
int spawn_child(const std::string& path, std::string_view program, const std::vector<std::string>& args,
                const std::optional<std::string>& working_dir, int in_fd, int out_fd, int err_fd, pid_t* pid) {
  // Environment and arguments are built before the fork, because another thread may hold the
  // allocator's lock when it happens. The pointers lead into `env` and `argv_store`, which must
  // not change while they are in use.
  std::vector<std::string> env = child_environment();
  std::vector<char*> envp;
  envp.reserve(env.size() + 1);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string arg0(program);
  std::vector<std::string> argv_store;
  argv_store.reserve(args.size() + 1);
  argv_store.push_back(arg0);
  for (const auto& a : args) argv_store.push_back(a);
  std::vector<char*> argv;
  for (auto& a : argv_store) argv.push_back(a.data());
  argv.push_back(nullptr);
  const char* dir = working_dir ? working_dir->c_str() : nullptr;
  const int src[3] = {in_fd, out_fd, err_fd};
  const pid_t parent = ::getpid();

  int rc = 0;
  for (int attempt = 0;; ++attempt) {
    // The child's report of a failed step; end of file means it ran exec.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return errno;
    // The child fills 0 to 2 with its streams, so the report end must lie above them.
    if (report[1] < 3) {
      int moved = ::fcntl(report[1], F_DUPFD_CLOEXEC, 3);
      int e = errno;
      ::close(report[1]);
      if (moved < 0) {
        ::close(report[0]);
        return e;
      }
      report[1] = moved;
    }
    // No handler of the engine may run in the child before exec.
    sigset_t all, old;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &old);
    pid_t child = ::fork();
    if (child == 0) exec_child(path.c_str(), argv.data(), envp.data(), dir, src, report[1], parent);
    // Kept before the next calls can change errno. The parent's copy of the write end has to go
    // too, or the read below would not see end of file.
    int fork_err = errno;
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    ::close(report[1]);
    if (child < 0) {
      ::close(report[0]);
      return fork_err;
    }
    int err = 0;
    ssize_t n;
    // Blocks until exec closes the pipe or a failed step writes its errno, so a program that
    // cannot start is known before a helper thread exists.
    do { n = ::read(report[0], &err, sizeof err); } while (n < 0 && errno == EINTR);
    ::close(report[0]);
    if (n == 0) {
      *pid = child;
      return 0;
    }
    int st;
    while (::waitpid(child, &st, 0) < 0 && errno == EINTR) {}
    // A short or failed read carries no usable errno and becomes EIO. ETXTBSY means that the
    // program file is open for writing somewhere, which may pass quickly, so that error alone is
    // tried again.
    rc = n == static_cast<ssize_t>(sizeof err) ? err : EIO;
    if (rc != ETXTBSY || attempt >= kBusyRetries) break;
    sleep_10ms();
  }
  return rc;
}

bool is_blank(const std::string& line) { return base::trim_space(line).empty(); }

}  // namespace

base::Status run_program(const base::Context& ctx, std::string_view program, const std::vector<std::string>& args,
                         const std::optional<std::string>& working_dir, std::optional<std::string> stdin_data,
                         StdoutMode stdout_mode, LineFn stderr_line) {
  ignore_sigpipe();
  const std::string name(program);

  auto resolved = resolve_program(program);
  if (!resolved.ok()) return base::Error::wrap(name, resolved.error());
  if (ctx.is_done()) return base::Error::wrap(name, base::canceled_error());

  // Pipes and the null device.
  Pipe in, out, err;
  int devnull = -1;
  auto cleanup_fds = [&] {
    in.close_all();
    out.close_all();
    err.close_all();
    if (devnull >= 0) ::close(devnull);
  };
  auto sys_fail = [&](const char* what) {
    int e = errno;
    cleanup_fds();
    return base::Error::wrap(name, base::Error(fmt::format("{}: {}", what, base::os_error_text(e)), {}, e));
  };
  const bool pipe_out = stdout_mode.kind != StdoutMode::Kind::Discard;
  if (!stdin_data || !pipe_out) {
    // Opened for reading and writing, since one descriptor may serve both as standard input and as
    // the discarded standard output.
    devnull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devnull < 0) return sys_fail("open /dev/null");
  }
  if (stdin_data && !in.open()) return sys_fail("pipe");
  if (pipe_out && !out.open()) return sys_fail("pipe");
  if (!err.open()) return sys_fail("pipe");

  pid_t pid = 0;
  int rc = spawn_child(*resolved, program, args, working_dir, stdin_data ? in.r : devnull, pipe_out ? out.w : devnull,
                       err.w, &pid);
  if (rc != 0) {
    cleanup_fds();
    return base::Error::wrap(name,
                             base::Error(fmt::format("fork/exec {}: {}", *resolved, base::os_error_text(rc)), {}, rc));
  }
  // Parent keeps only its own ends.
  if (devnull >= 0) ::close(devnull);
  devnull = -1;
  // A write end left open here would keep the reader threads from seeing end of file, and the read
  // end would keep `feed_stdin` from getting EPIPE.
  if (in.r >= 0) ::close(in.r);
  if (out.w >= 0) ::close(out.w);
  ::close(err.w);
  in.r = out.w = err.w = -1;

  auto channel = std::make_shared<Channel>();
  auto own_sender = std::make_unique<Sender>(channel);
  auto cs = std::make_shared<ChildState>();
  cs->pid = pid;

  // Helper threads. When the system refuses one, the child is killed and
  // reaped here and the descriptors no helper took over are closed.
  auto start = [](auto&&... a) {
    // Detached threads may outlive this call, for instance a reader whose pipe a grandchild still
    // holds, so they get copies or shared ownership and no references to locals.
    try {
      std::thread(std::forward<decltype(a)>(a)...).detach();
      return 0;
    } catch (const std::system_error& e) { return e.code().value() ? e.code().value() : EAGAIN; }
  };
  int thread_err = 0;
  if (stdin_data) {
    thread_err = start(feed_stdin, std::move(*stdin_data), in.w);
    // The thread owns the descriptor now. After a failed start it is still ours, and `cleanup_fds`
    // closes it.
    if (!thread_err) in.w = -1;
  }
  if (!thread_err && pipe_out) {
    thread_err = start(read_pipe, out.r, std::make_shared<Sender>(channel), ChildEvent::Kind::StdoutChunk,
                       ChildEvent::Kind::StdoutClosed);
    if (!thread_err) out.r = -1;
  }
  if (!thread_err) {
    thread_err = start(read_pipe, err.r, std::make_shared<Sender>(channel), ChildEvent::Kind::StderrChunk,
                       ChildEvent::Kind::StderrClosed);
    if (!thread_err) err.r = -1;
  }
  if (!thread_err) thread_err = start(wait_child, cs, std::make_shared<Sender>(channel));
  if (thread_err) {
    // The waiter is started last, so on this path none is running and the waitpid below has the
    // child to itself. Readers already started stop at their next send or at end of file.
    channel->close_receiver();
    ::kill(-pid, SIGKILL);
    int st;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {}
    {
      std::lock_guard<std::mutex> g(cs->mu);
      cs->reaped = true;
    }
    cleanup_fds();
    return base::Error::wrap(
        name, base::Error(fmt::format("start helper thread: {}", base::os_error_text(thread_err)), {}, thread_err));
  }

  base::AfterDoneHandle registration;
  if (ctx.cancellable()) {
    auto cb_sender = std::make_shared<Sender>(channel);
    registration = ctx.after_done([cs, cb_sender] {
      {
        std::lock_guard<std::mutex> g(cs->mu);
        if (!cs->reaped) {
          // `killed` turns the result into a cancel, so it is set only while the waiter has not
          // noted the end: a program that exited with 0 just before the context ended still counts
          // as a success.
          int r = ::kill(-cs->pid, SIGKILL);
          // A kill after the child's end is only for what is left of its group.
          if ((r == 0 || errno != ESRCH) && !cs->exited) cs->killed.store(true);
        }
      }
      cb_sender->send(ChildEvent{ChildEvent::Kind::ContextEnded, {}});
      cb_sender->release();
    });
  }
  own_sender.reset();

  // Collect.
  std::optional<ChildEvent> wait_result;
  bool stdout_open = pipe_out, stderr_open = true, draining = false;
  std::optional<Clock::time_point> grace;
  LineSplitter err_lines, out_lines;
  std::deque<std::string> tail;
  auto note_stderr_line = [&](const std::string& line) {
    if (stderr_line) stderr_line(line);
    if (is_blank(line)) return;
    tail.push_back(line);
    // Of seven non-blank lines, the third to the seventh stay.
    if (tail.size() > 5) tail.pop_front();
  };
  auto deliver_stdout = [&](const std::string& line) {
    if (stdout_mode.lines) stdout_mode.lines(line);
  };

  for (;;) {
    // While draining, output no longer matters and the child's end is enough. Otherwise both
    // streams must close as well, so that text still in the pipes is delivered.
    if (draining && wait_result) break;
    if (!draining && !stdout_open && !stderr_open && wait_result) break;
    ChildEvent ev;
    // No deadline while draining: SIGKILL has been sent, and the child's end is what is left to
    // wait for.
    auto deadline = draining ? std::nullopt : grace;
    auto r = channel->receive(ev, deadline);
    if (r == Channel::Recv::Disconnected) break;
    if (r == Channel::Recv::Timeout) {
      if (wait_result) {
        // A grandchild still holds a pipe: end the rest of the group too.
        kill_group(*cs);
        break;
      }
      {
        std::lock_guard<std::mutex> g(cs->mu);
        // The grace time after the context's end ran out without the child's end being seen. The
        // signal goes to the pid, so it also reaches a child that left its group.
        if (!cs->reaped) ::kill(cs->pid, SIGKILL);
      }
      draining = true;
      continue;
    }
    switch (ev.kind) {
      case ChildEvent::Kind::StdoutChunk:
        if (draining) break;
        if (stdout_mode.kind == StdoutMode::Kind::Capture) {
          if (stdout_mode.capture) stdout_mode.capture->append(ev.bytes);
        } else {
          out_lines.feed(ev.bytes, deliver_stdout);
        }
        break;
      case ChildEvent::Kind::StderrChunk:
        if (draining) break;
        err_lines.feed(ev.bytes, note_stderr_line);
        break;
      case ChildEvent::Kind::StdoutClosed: stdout_open = false; break;
      case ChildEvent::Kind::StderrClosed: stderr_open = false; break;
      case ChildEvent::Kind::Exited:
        registration.stop();
        wait_result = std::move(ev);
        // The first of exit and context end sets the deadline and the second does not move it:
        // with a context end at 0 s and an exit at 2 s it stays at 3 s.
        if (!grace) grace = Clock::now() + kGrace;
        break;
      case ChildEvent::Kind::ContextEnded:
        if (!grace) grace = Clock::now() + kGrace;
        break;
    }
  }

  // Finish.
  registration.stop();
  channel->close_receiver();
  {
    std::lock_guard<std::mutex> g(cs->mu);
    // Reaping and marking are one step under the lock, so the cancel callback either signals a pid
    // that is still held or sees `reaped`. With `exited` set, waitpid has a finished child to
    // collect and does not block.
    if (!cs->reaped && cs->exited) {
      int st;
      while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {}
      cs->reaped = true;
    }
  }
  // A last line without LF comes out here, and it must do so before the error message is built
  // from `tail`.
  err_lines.finish(note_stderr_line);
  if (stdout_mode.kind == StdoutMode::Kind::Lines) out_lines.finish(deliver_stdout);

  const bool killed = cs->killed.load();
  // Exit 0 is a success even if the context has ended by now, unless the kill came before the
  // child's end was noted. Other endings read as canceled when the context is done, whatever the
  // status.
  if (wait_result && !wait_result->wait_failed && wait_result->status == 0 && !killed) return {};
  if (killed || ctx.is_done()) return base::Error::wrap(name, base::canceled_error());
  std::string status_text;
  if (!wait_result)
    status_text = "wait: no child process";
  else if (wait_result->wait_failed)
    status_text = "wait: " + base::os_error_text(wait_result->wait_errno);
  else
    status_text = base::exit_status_text(wait_result->status);
  std::string msg = fmt::format("{}: {}", name, status_text);
  for (const auto& l : tail) {
    msg += "\n    ";
    msg += l;
  }
  return base::Error(std::move(msg));
}

Output program_output(const base::Context& ctx, std::optional<std::string> stdin_data,
                      const std::optional<std::string>& working_dir, std::string_view program,
                      const std::vector<std::string>& args) {
  std::string captured;
  base::Status st =
      run_program(ctx, program, args, working_dir, std::move(stdin_data), StdoutMode::capture_into(&captured), {});
  // Converted in one go after the run, so a character split between two reads stays whole.
  return Output{base::to_valid_utf8(captured), std::move(st)};
}

base::Status run(const base::Context& ctx, std::string_view program, const std::vector<std::string>& args,
                 LineFn stdout_line, LineFn stderr_line) {
  // Without a handler, standard output goes to the null device and needs no pipe or reader thread.
  StdoutMode mode = stdout_line ? StdoutMode::line_by_line(std::move(stdout_line)) : StdoutMode::discard();
  return run_program(ctx, program, args, std::nullopt, std::nullopt, std::move(mode), std::move(stderr_line));
}

Output run_output(const base::Context& ctx, std::string_view program, const std::vector<std::string>& args,
                  const std::optional<std::string>& working_dir, std::optional<std::string> stdin_text) {
  return program_output(ctx, std::move(stdin_text), working_dir, program, args);
}

}  // namespace execx
