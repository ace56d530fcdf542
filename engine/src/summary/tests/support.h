// Test helpers: a throw-away environment with recording test doubles on PATH
// and a loopback stand-in for the local model servers.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "execx/execx.h"
#include "temp_env.h"
#include "summary/local.h"
#include "summary/providers.h"

namespace summary_test {

namespace fs = std::filesystem;

// One recorded call of a test double.
struct Call {
  std::vector<std::string> argv;
  std::string stdin_text;
  std::string cwd;
  std::vector<std::string> files;  // names in the work folder at start, sorted
  std::string file(const std::string& name) const { return velmora_test::read_file(cwd_copy + "/" + name); }
  std::string cwd_copy;  // copy of the work folder made at start
};

inline std::string read_or_empty(const std::string& path) {
  if (!fs::exists(path)) return {};
  return velmora_test::read_file(path);
}

inline std::vector<std::string> split_nul(const std::string& s) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < s.size()) {
    size_t z = s.find('\0', start);
    if (z == std::string::npos) z = s.size();
    out.push_back(s.substr(start, z - start));
    start = z + 1;
  }
  return out;
}

class Env {
 public:
  Env() {
    execx::set_child_path(std::getenv("PATH"));
    fs::create_directories(env_.path("calls"));
    summary::set_local_ports(summary::LocalPorts{unused_port(), {unused_port(), unused_port()}});
  }
  ~Env() {
    summary::set_local_ports(summary::LocalPorts{});
    summary::set_deadline_wait({});
    summary::set_meminfo_path("/proc/meminfo");
    execx::reset_child_path();
  }
  velmora_test::TempEnv& temp() { return env_; }
  std::string root() const { return env_.root(); }

  // A port nothing listens on.
  static uint16_t unused_port() { return static_cast<uint16_t>(velmora_test::free_port()); }

  // A python3 double that records argv, stdin, cwd and a copy of its work
  // folder, then runs `body` (python; `data` holds stdin, `argv` the args).
  std::string add_double(const std::string& name, const std::string& body) {
    std::string calls = env_.path("calls");
    std::string script =
        "#!/usr/bin/python3\n"
        "import os, sys, shutil, json, time, signal\n"
        "calls = " +
        py_str(calls) +
        "\n"
        "name = " +
        py_str(name) +
        "\n"
        "n = len([f for f in os.listdir(calls) if f.startswith(name + '-') and f.endswith('.argv')])\n"
        "base = os.path.join(calls, '%s-%d' % (name, n))\n"
        "argv = sys.argv[1:]\n"
        "try:\n    data = sys.stdin.read()\nexcept Exception:\n    data = ''\n"
        "if os.path.basename(os.getcwd()).startswith('velmora-tldr-'):\n"
        "    shutil.copytree(os.getcwd(), base + '.dir')\n"
        "else:\n    os.mkdir(base + '.dir')\n"
        "open(base + '.stdin', 'w').write(data)\n"
        "open(base + '.cwd', 'w').write(os.getcwd())\n"
        "open(base + '.argv', 'w').write('\\0'.join(argv))\n"
        "def reply(result, is_error=False):\n"
        "    print(json.dumps({'type': 'result', 'is_error': is_error, 'result': result}))\n" +
        body + "\n";
    return env_.add_tool(name, script);
  }

  std::vector<Call> calls(const std::string& name) const {
    std::vector<Call> out;
    for (int n = 0;; ++n) {
      std::string base = env_.path("calls") + "/" + name + "-" + std::to_string(n);
      if (!fs::exists(base + ".argv")) break;
      Call c;
      std::string raw = velmora_test::read_file(base + ".argv");
      c.argv = split_nul(raw);
      // An argument list ending in an empty argument leaves a trailing NUL.
      if (!raw.empty() && raw.back() == '\0') c.argv.push_back("");
      c.stdin_text = velmora_test::read_file(base + ".stdin");
      c.cwd = velmora_test::read_file(base + ".cwd");
      c.cwd_copy = base + ".dir";
      for (auto& e : fs::directory_iterator(c.cwd_copy)) c.files.push_back(e.path().filename());
      std::sort(c.files.begin(), c.files.end());
      out.push_back(std::move(c));
    }
    return out;
  }

  static std::string py_str(const std::string& s) {
    std::string out = "'";
    for (char ch : s) {
      if (ch == '\\' || ch == '\'') out.push_back('\\');
      out.push_back(ch);
    }
    return out + "'";
  }

 private:
  velmora_test::TempEnv env_;
};

// The loopback stand-in for Ollama or llama-server.
class FakeServer {
 public:
  FakeServer(const std::string& root, uint16_t port, const std::string& config_json)
      : port_(port),
        config_(root + "/server-" + std::to_string(port) + ".json"),
        log_(root + "/server-" + std::to_string(port) + ".log") {
    velmora_test::write_file(config_, config_json);
    velmora_test::write_file(log_, "");
    std::string script = std::string(VELMORA_TEST_SOURCE_DIR) + "/engine/src/summary/tests/fake_local_server.py";
    int fds[2];
    if (pipe(fds) != 0) std::abort();
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[1], 1);
      close(fds[0]);
      close(fds[1]);
      std::string p = std::to_string(port);
      execl("/usr/bin/python3", "python3", script.c_str(), p.c_str(), config_.c_str(), log_.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    // Wait for its "ready" line.
    std::string got;
    char buf[64];
    while (got.find('\n') == std::string::npos) {
      ssize_t n = read(fds[0], buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        fprintf(stderr, "fake server: read gave %zd (%s)\n", n, n < 0 ? strerror(errno) : "eof");
        break;
      }
      got.append(buf, static_cast<size_t>(n));
    }
    ready_ = got.rfind("ready", 0) == 0;
    // Keep the pipe open so that the server never writes into a closed pipe.
    pipe_fd_ = fds[0];
  }
  ~FakeServer() {
    if (pipe_fd_ >= 0) close(pipe_fd_);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool ready() const { return ready_; }
  uint16_t port() const { return port_; }
  void configure(const std::string& config_json) { velmora_test::write_file(config_, config_json); }
  std::string log() const { return velmora_test::read_file(log_); }
  // Number of logged requests to the path.
  int count(const std::string& path) const {
    std::string l = log();
    std::string needle = "\"path\": \"" + path + "\"";
    int n = 0;
    for (size_t p = l.find(needle); p != std::string::npos; p = l.find(needle, p + 1)) ++n;
    return n;
  }

 private:
  uint16_t port_;
  std::string config_, log_;
  pid_t pid_ = -1;
  int pipe_fd_ = -1;
  bool ready_ = false;
};

// Runs the provider deadlines `factor` times faster than the real clock.
inline void fast_deadlines(long factor) {
  summary::set_deadline_wait(
      [factor](const base::Context& ctx, std::chrono::nanoseconds d) { return ctx.wait_done(d / factor); });
}

}  // namespace summary_test
