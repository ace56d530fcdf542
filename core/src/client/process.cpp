#include "client/process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "client/log.h"
#include "text/unicode.h"

extern char** environ;

namespace velmora {

// ---- lookup -------------------------------------------------------------------

namespace {

std::string join_path(std::string_view dir, std::string_view name) {
  std::string out(dir);
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

}  // namespace

std::vector<std::string> engine_candidate_paths(const std::optional<std::string>& explicit_path,
                                                const std::optional<std::string>& exe,
                                                const std::optional<std::string>& path) {
  std::vector<std::string> out;
  if (explicit_path && !explicit_path->empty()) out.push_back(*explicit_path);
  if (exe) {
    const size_t slash = exe->rfind('/');
    if (slash != std::string::npos) {
      // The parent of "/velmora" is "/".
      const std::string dir = slash == 0 ? std::string("/") : exe->substr(0, slash);
      out.push_back(join_path(dir, kEngineFileName));
      out.push_back(join_path(join_path(dir, kEngineRelativeDir), kEngineFileName));
    }
  }
  if (path) {
    std::string_view rest = *path;
    while (true) {
      const size_t colon = rest.find(':');
      std::string_view part = rest.substr(0, colon);
      if (!part.empty() && part.front() == '/') out.push_back(join_path(part, kEngineFileName));
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  return out;
}

std::optional<std::string> first_executable(const std::vector<std::string>& candidates) {
  for (const auto& c : candidates) {
    struct stat st {};
    if (::stat(c.c_str(), &st) != 0) continue;
    if (!S_ISREG(st.st_mode)) continue;
    if ((st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0) continue;
    return c;
  }
  return std::nullopt;
}

std::optional<std::string> engine_candidates(const std::optional<std::string>& explicit_path,
                                             const std::optional<std::string>& exe,
                                             const std::optional<std::string>& path) {
  // The engine that was asked for by name is used when it is there at all,
  // so a mistake in it shows when it fails to start instead of another
  // engine quietly running in its place.
  if (explicit_path && !explicit_path->empty()) {
    struct stat st {};
    if (::stat(explicit_path->c_str(), &st) == 0) return *explicit_path;
  }
  return first_executable(engine_candidate_paths(explicit_path, exe, path));
}

std::optional<std::string> own_program_path() {
  std::string buf(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  if (n <= 0 || static_cast<size_t>(n) >= buf.size()) return std::nullopt;
  buf.resize(static_cast<size_t>(n));
  return buf;
}

std::string system_error_text(int err) {
  const char* name = ::strerrorname_np(err);
  const char* desc = ::strerrordesc_np(err);
  return fmt::format("{}: {}", name ? name : fmt::format("E{}", err), desc ? desc : "unknown error");
}

// ---- the child's input ----------------------------------------------------------

EngineInput::~EngineInput() { close(); }

namespace {

// Writes with SIGPIPE blocked in this thread, and takes back a SIGPIPE that
// the write raised, so a reader that went away is an EPIPE error and never
// ends the app.
ssize_t write_no_sigpipe(int fd, const char* data, size_t n) {
  sigset_t pipe_set, old_set;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set);
  sigset_t pending;
  sigemptyset(&pending);
  sigpending(&pending);
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;

  ssize_t w;
  do { w = ::write(fd, data, n); } while (w < 0 && errno == EINTR);
  const int err = errno;

  if (w < 0 && err == EPIPE && !was_pending) {
    const struct timespec zero {};
    while (sigtimedwait(&pipe_set, nullptr, &zero) < 0 && errno == EINTR) {}
  }
  pthread_sigmask(SIG_SETMASK, &old_set, nullptr);
  errno = err;
  return w;
}

}  // namespace

std::optional<std::string> EngineInput::write_line(std::string_view line) {
  std::lock_guard lk(mu_);
  if (fd_ < 0) return std::string("The engine's input is closed.");
  while (!line.empty()) {
    const ssize_t w = write_no_sigpipe(fd_, line.data(), line.size());
    if (w < 0) return fmt::format("Couldn't write to the engine: {}", std::strerror(errno));
    if (w == 0) return std::string("Couldn't write to the engine: nothing was written");
    line.remove_prefix(static_cast<size_t>(w));
  }
  return std::nullopt;
}

void EngineInput::close() {
  int fd;
  {
    std::lock_guard lk(mu_);
    fd = std::exchange(fd_, -1);
  }
  if (fd >= 0) ::close(fd);
}

bool EngineInput::closed() const {
  std::lock_guard lk(mu_);
  return fd_ < 0;
}

// ---- signalling and waiting ------------------------------------------------------

ChildShared::~ChildShared() {
  if (pidfd >= 0) ::close(pidfd);
}

namespace {

void send_signal(const KillHandle& handle, int signo, std::string_view name) {
  const auto& child = handle.shared();
  if (!child) return;
  int err = 0;
  {
    std::lock_guard lk(child->mu);
    if (child->reaped.load()) return;
    if (child->pid < 0) return;
    int rc;
#ifdef SYS_pidfd_send_signal
    if (child->pidfd >= 0) {
      rc = static_cast<int>(::syscall(SYS_pidfd_send_signal, child->pidfd, signo, nullptr, 0));
    } else {
      rc = ::kill(child->pid, signo);
    }
#else
    rc = ::kill(child->pid, signo);
#endif
    if (rc != 0) err = errno;
  }
  if (err != 0) {
    log_warn(kProcessLogTarget, fmt::format("couldn't send {} to the engine: {}", name, system_error_text(err)));
  }
}

}  // namespace

void terminate_engine(const KillHandle& handle) { send_signal(handle, SIGTERM, "SIGTERM"); }

void kill_engine(const KillHandle& handle) { send_signal(handle, SIGKILL, "SIGKILL"); }

std::optional<int> wait_engine(EngineChild& child) {
  if (child.input) child.input->close();
  auto& shared = *child.shared;
  // Wait without reaping first: the zombie keeps its process id, so a signal
  // sent meanwhile cannot reach another process. The reap and the flag then
  // change together under the signalling mutex.
  siginfo_t info{};
  int rc;
  do {
    rc = ::waitid(P_PID, static_cast<id_t>(shared.pid), &info, WEXITED | WNOWAIT);
  } while (rc < 0 && errno == EINTR);
  int err = rc < 0 ? errno : 0;
  int status = 0;
  {
    std::lock_guard lk(shared.mu);
    if (err == 0) {
      pid_t r;
      do { r = ::waitpid(shared.pid, &status, 0); } while (r < 0 && errno == EINTR);
      if (r < 0) err = errno;
    }
    shared.reaped.store(true);
  }
  if (err != 0) {
    log_warn(kProcessLogTarget, fmt::format("waiting for the engine failed: {}", system_error_text(err)));
    return std::nullopt;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return std::nullopt;
}

// ---- output lines ----------------------------------------------------------------

void LineSplitter::feed(std::string_view bytes) {
  while (!bytes.empty()) {
    const size_t nl = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, nl);
    if (!skipping_) {
      if (buf_.size() + piece.size() > max_line_) {
        buf_.append(piece.substr(0, max_line_ - std::min(max_line_, buf_.size())));
        log_warn(kProcessLogTarget,
                 fmt::format("dropped an engine line (longer than {} bytes): {}", max_line_, log_excerpt(buf_, 200)));
        if (overlong_) overlong_(buf_.substr(0, kOverlongLineStart));
        buf_.clear();
        buf_.shrink_to_fit();
        skipping_ = true;
      } else {
        buf_.append(piece);
      }
    }
    if (nl == std::string_view::npos) return;
    if (!skipping_) emit_(std::exchange(buf_, std::string()));
    skipping_ = false;
    bytes.remove_prefix(nl + 1);
  }
}

void LineSplitter::finish() {
  if (!skipping_ && !buf_.empty()) emit_(std::exchange(buf_, std::string()));
  buf_.clear();
  skipping_ = false;
}

// ---- the running engine ------------------------------------------------------------

namespace {

// A pipe whose ends are both above the standard descriptors (so the
// descriptor moves in the child never collide) and close on exec.
bool make_pipe(int fds[2]) {
  int raw[2];
  if (::pipe2(raw, O_CLOEXEC) != 0) return false;
  int err = 0;
  for (int& end : raw) {
    if (end > 2) continue;
    const int moved = ::fcntl(end, F_DUPFD_CLOEXEC, 3);
    if (moved < 0) err = errno;
    ::close(end);
    end = moved;
  }
  if (raw[0] < 0 || raw[1] < 0) {
    for (int end : raw) {
      if (end >= 0) ::close(end);
    }
    errno = err;
    return false;
  }
  fds[0] = raw[0];
  fds[1] = raw[1];
  return true;
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

void read_failed(int err) {
  log_warn(kProcessLogTarget, fmt::format("reading the engine's output failed: {}", system_error_text(err)));
}

// Hands on each line as text: the engine's output is meant to be UTF-8, and
// one bad byte must not cost the whole line.
std::string as_text(std::string line) {
  if (unicode::is_valid_utf8(line)) return line;
  return unicode::sanitize_utf8(line);
}

}  // namespace

// The pidfd matters because a process the child left behind may hold the
// pipe open for ever.
void read_engine_output(int fd, int wake_fd, int exit_fd, const std::function<void(std::string_view bytes)>& feed) {
  char buf[65536];
  // What the pipe holds now, without waiting for more (bounded: something
  // left behind may go on writing).
  auto drain = [&] {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    for (int reads = 0; reads < 64;) {
      const ssize_t r = ::read(fd, buf, sizeof buf);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK) read_failed(errno);
      if (r <= 0) return;
      feed(std::string_view(buf, static_cast<size_t>(r)));
      ++reads;
    }
  };
  const nfds_t count = exit_fd >= 0 ? 3 : 2;
  while (true) {
    struct pollfd fds[3] = {{fd, POLLIN, 0}, {wake_fd, POLLIN, 0}, {exit_fd, POLLIN, 0}};
    const int n = ::poll(fds, count, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return read_failed(errno);
    }
    // Woken or exited: lines already written are still handed on.
    if (fds[1].revents != 0 || (count == 3 && fds[2].revents != 0)) return drain();
    if (fds[0].revents == 0) continue;
    const ssize_t r = ::read(fd, buf, sizeof buf);
    if (r < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return read_failed(errno);
    }
    if (r == 0) return;
    feed(std::string_view(buf, static_cast<size_t>(r)));
  }
}

EngineProcess::Started EngineProcess::start(const std::string& program, EngineCallbacks callbacks,
                                            EngineStartOptions options) {
  Started out;
  int in[2] = {-1, -1}, outp[2] = {-1, -1}, errp[2] = {-1, -1};
  auto fail = [&](std::string text) {
    close_fd(in[0]), close_fd(in[1]), close_fd(outp[0]), close_fd(outp[1]), close_fd(errp[0]), close_fd(errp[1]);
    out.error = std::move(text);
    return std::move(out);
  };
  if (!make_pipe(in) || !make_pipe(outp) || !make_pipe(errp)) {
    return fail(fmt::format("couldn't start the engine: {}", std::strerror(errno)));
  }
  const int wake = ::eventfd(0, EFD_CLOEXEC);
  if (wake < 0) return fail(fmt::format("couldn't start the engine: {}", std::strerror(errno)));

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, outp[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errp[1], 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The child starts with default signal handling and nothing blocked,
  // whatever the app has set up for itself.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int s : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGCHLD}) sigaddset(&defaults, s);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // A process group of its own: Ctrl+C in the app's terminal reaches the
  // app, which then ends the engine in order, instead of both at once.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  std::vector<std::string> argv_store;
  argv_store.push_back(program);
  for (auto& a : options.args) argv_store.push_back(a);
  std::vector<char*> argv;
  for (auto& a : argv_store) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    ::close(wake);
    return fail(fmt::format("couldn't start the engine {}: {}", program, std::strerror(rc)));
  }
  close_fd(in[0]);
  close_fd(outp[1]);
  close_fd(errp[1]);

  std::unique_ptr<EngineProcess> p(new EngineProcess());
  p->callbacks_ = std::move(callbacks);
  p->max_line_ = options.max_line;
  p->shared_ = std::make_shared<ChildShared>();
  p->shared_->pid = pid;
#ifdef SYS_pidfd_open
  // Only this process reaps the child, so the id still names it here.
  p->shared_->pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#endif
  p->input_ = std::make_shared<EngineInput>(std::exchange(in[1], -1));
  p->wake_fd_ = wake;
  const int out_fd = std::exchange(outp[0], -1);
  const int err_fd = std::exchange(errp[0], -1);
  EngineProcess* self = p.get();
  p->stderr_thread_ = std::thread([self, err_fd] { self->read_stderr(err_fd); });
  p->stdout_thread_ = std::thread([self, out_fd] { self->read_stdout(out_fd); });
  out.process = std::move(p);
  return out;
}

void EngineProcess::read_stdout(int fd) {
  pthread_setname_np(pthread_self(), "engine-stdout");
  LineSplitter lines(
      max_line_,
      [this](std::string line) {
        if (callbacks_.on_stdout_line) callbacks_.on_stdout_line(as_text(std::move(line)));
      },
      [this](std::string start) {
        if (callbacks_.on_stdout_overlong) callbacks_.on_stdout_overlong(as_text(std::move(start)));
      });
  read_engine_output(fd, wake_fd_, shared_->pidfd, [&](std::string_view bytes) { lines.feed(bytes); });
  lines.finish();
  ::close(fd);
  EngineChild child{shared_, input_};
  const std::optional<int> status = wait_engine(child);
  // The exit callback may destroy this process object: it runs last, from a
  // copy, and nothing of the object is touched after it.
  auto on_exit = callbacks_.on_exit;
  {
    std::lock_guard lk(exit_mu_);
    exit_ = status;
  }
  exit_cv_.notify_all();
  if (on_exit) on_exit(status);
}

void EngineProcess::read_stderr(int fd) {
  pthread_setname_np(pthread_self(), "engine-stderr");
  LineSplitter lines(max_line_, [this](std::string line) {
    if (callbacks_.on_stderr_line) callbacks_.on_stderr_line(as_text(std::move(line)));
  });
  read_engine_output(fd, wake_fd_, -1, [&](std::string_view bytes) { lines.feed(bytes); });
  lines.finish();
  ::close(fd);
}

std::optional<std::optional<int>> EngineProcess::exit_status() const {
  std::lock_guard lk(exit_mu_);
  return exit_;
}

bool EngineProcess::wait_for_exit(std::chrono::milliseconds timeout) const {
  std::unique_lock lk(exit_mu_);
  return exit_cv_.wait_for(lk, timeout, [&] { return exit_.has_value(); });
}

EngineProcess::~EngineProcess() {
  input_->close();
  if (!shared_->reaped.load()) kill_engine(kill_handle());
  // A grandchild may still hold the output pipes open; the wake descriptor
  // ends the readers regardless.
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t w = ::write(wake_fd_, &one, sizeof one);
  for (std::thread* t : {&stdout_thread_, &stderr_thread_}) {
    if (!t->joinable()) continue;
    if (t->get_id() == std::this_thread::get_id()) {
      t->detach();
    } else {
      t->join();
    }
  }
  ::close(wake_fd_);
}

}  // namespace velmora
