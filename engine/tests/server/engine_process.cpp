/*
 * Drives a real engine child over two pipes. The constructor spawns it and starts a reader thread,
 * which cuts the child's output into lines and queues them under a mutex. The test thread takes
 * lines from that queue with waits bounded by a timeout, and writes requests straight to the input
 * pipe. Lines passed over by a search stay queued for later calls. The destructor closes the
 * input, reaps the child, joins the reader and turns sanitizer reports into test failures.
 */
#include "engine_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "temp_env.h"

extern char** environ;

namespace server_test {

EngineProcess::EngineProcess(std::vector<std::string> args, std::string stderr_path,
                             std::optional<std::vector<std::string>> env, bool closed_stdout)
    : stderr_path_(std::move(stderr_path)) {
  ::signal(SIGPIPE, SIG_IGN);
  int in[2], out[2];
  // Close-on-exec keeps the parent's pipe ends out of every child. A stray copy of a write end
  // would keep its reader from seeing end of file. The dup2 actions below give the child
  // descriptors 0 and 1 without that flag.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  // Appending lets several engines, one after another or together, share one error file without
  // overwriting each other.
  posix_spawn_file_actions_addopen(&fa, 2, stderr_path_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  std::vector<std::string> argv_s;
  argv_s.push_back(VELMORA_ENGINE_BINARY);
  for (auto& a : args) argv_s.push_back(a);
  std::vector<char*> argv;
  // Pointers are taken only once argv_s is complete, since a growing vector may move its strings.
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  if (env) {
    for (auto& v : *env) envp.push_back(v.data());
    envp.push_back(nullptr);
  }
  int rc = posix_spawn(&pid_, VELMORA_ENGINE_BINARY, &fa, nullptr, argv.data(), env ? envp.data() : environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(in[0]);
  ::close(out[1]);
  // posix_spawn returns the error number itself, so errno is not consulted.
  if (rc != 0) throw std::runtime_error(std::string("posix_spawn: ") + std::strerror(rc));
  in_fd_ = in[1];
  if (closed_stdout) {
    ::close(out[0]);
    // No reader runs in this mode, so end of output is set here and the waiting methods return at
    // once instead of sleeping until their timeout.
    eof_ = true;
    return;
  }
  out_fd_ = out[0];
  reader_ = std::thread([this] { read_loop(); });
}

EngineProcess::~EngineProcess() {
  // An exit status already collected means the child is reaped and its pid may belong to another
  // process, so it must not be signalled.
  if (!status_) {
    close_stdin();
    if (!wait_exit(15s)) {
      ::kill(pid_, SIGKILL);
      wait_exit(5s);
    }
  }
  // The reader uses out_fd_, so it is joined before the descriptor is closed.
  if (reader_.joinable()) reader_.join();
  if (out_fd_ >= 0) ::close(out_fd_);
  // Sanitizer builds report into the engine's standard error.
  std::string err = stderr_text();
  for (const char* mark : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"})
    if (err.find(mark) != std::string::npos) ADD_FAILURE() << "engine sanitizer report:\n" << err;
}

void EngineProcess::read_loop() {
  std::string buf;
  char chunk[65536];
  for (;;) {
    ssize_t n = ::read(out_fd_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    buf.append(chunk, static_cast<size_t>(n));
    size_t nl;
    // One read may hold several lines or part of one; the unfinished rest stays in buf for the
    // next read.
    while ((nl = buf.find('\n')) != std::string::npos) {
      std::lock_guard lk(mu_);
      pending_.push_back(buf.substr(0, nl));
      all_.push_back(pending_.back());
      buf.erase(0, nl + 1);
      cv_.notify_all();
    }
  }
  std::lock_guard lk(mu_);
  // Output that ends without a newline still counts as a last line.
  if (!buf.empty()) {
    pending_.push_back(buf);
    all_.push_back(buf);
  }
  eof_ = true;
  cv_.notify_all();
}

void EngineProcess::write(std::string_view bytes) {
  while (!bytes.empty() && in_fd_ >= 0) {
    ssize_t n = ::write(in_fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // With SIGPIPE ignored, writing to an engine that has gone fails here and the remaining bytes
    // are dropped.
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

void EngineProcess::close_stdin() {
  if (in_fd_ >= 0) ::close(in_fd_);
  in_fd_ = -1;
}

std::optional<std::string> EngineProcess::next_line(std::chrono::milliseconds timeout) {
  std::unique_lock lk(mu_);
  // Lines queued before the end of output are still handed out; nothing is returned only when the
  // queue is empty.
  if (!cv_.wait_for(lk, timeout, [&] { return !pending_.empty() || eof_; })) return std::nullopt;
  if (pending_.empty()) return std::nullopt;
  std::string s = std::move(pending_.front());
  pending_.pop_front();
  return s;
}

std::optional<std::string> EngineProcess::wait_for(const std::function<bool(const std::string&)>& pred,
                                                   std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  std::unique_lock lk(mu_);
  // Lines below this index have already failed the predicate. The reader only appends, so after a
  // wake-up just the new ones are tested.
  size_t checked = 0;
  for (;;) {
    for (size_t i = checked; i < pending_.size(); ++i) {
      if (pred(pending_[i])) {
        std::string s = pending_[i];
        pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(i));
        return s;
      }
    }
    checked = pending_.size();
    if (eof_) return std::nullopt;
    // If a line arrived just as the deadline passed, the sizes differ and the loop scans once more
    // before giving up.
    if (cv_.wait_until(lk, deadline) == std::cv_status::timeout && pending_.size() == checked) return std::nullopt;
  }
}

std::optional<std::string> EngineProcess::response(int64_t id, std::chrono::milliseconds timeout) {
  // The trailing comma keeps id 1 from matching a response with id 10.
  std::string prefix = "{\"id\":" + std::to_string(id) + ",";
  return wait_for([&](const std::string& l) { return l.rfind(prefix, 0) == 0; }, timeout);
}

std::optional<std::string> EngineProcess::call(int64_t id, std::string_view method, std::string_view params,
                                               std::chrono::milliseconds timeout) {
  std::string line = "{\"id\":" + std::to_string(id) + ",\"method\":\"" + std::string(method) + "\"";
  if (!params.empty()) line += ",\"params\":" + std::string(params);
  line += "}";
  send(line);
  return response(id, timeout);
}

std::vector<std::string> EngineProcess::all_lines() {
  std::lock_guard lk(mu_);
  return all_;
}

std::optional<int> EngineProcess::wait_exit(std::chrono::milliseconds timeout) {
  // A child can be reaped only once, so the first result is kept and returned by later calls.
  if (status_) return status_;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int st = 0;
    pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      // An engine ended by SIGKILL, signal 9, gives 128 + 9 = 137.
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      return status_;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(5ms);
  }
}

void EngineProcess::kill(int signo) { ::kill(pid_, signo); }

std::string EngineProcess::stderr_text() const { return velmora_test::read_file(stderr_path_); }

Value parse(const std::string& line) {
  auto v = Value::parse(line);
  return v.ok() ? *v : Value();
}

bool is_event(const std::string& line, std::string_view name) {
  return line.rfind("{\"event\":\"" + std::string(name) + "\"", 0) == 0;
}

std::string settings_json(const std::string& folder, const std::string& model) {
  return "{\"model\":\"" + model +
         "\",\"language\":\"en\",\"tldr\":false,\"tldrModel\":\"sonnet\",\"fileFormat\":\"md\",\"folder\":\"" + folder +
         "\",\"fileTimestamps\":true,\"keepAudio\":false}";
}

int run(const std::vector<std::string>& argv) {
  std::vector<std::string> copy = argv;
  std::vector<char*> a;
  for (auto& s : copy) a.push_back(s.data());
  a.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, a[0], nullptr, nullptr, a.data(), environ) != 0) return -1;
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

bool process_gone(pid_t pid) {
  // Signal 0 delivers nothing and only checks that the pid exists.
  if (::kill(pid, 0) != 0) return errno == ESRCH;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The program name stands in parentheses and may itself contain one, so the last is searched
  // for. In "42 (sh) Z 1" it is at index 6 and the state letter at 8.
  size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && (line[close + 2] == 'Z' || line[close + 2] == 'X');
}

}  // namespace server_test
