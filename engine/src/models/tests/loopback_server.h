// A python HTTP server on 127.0.0.1 and a free port for tests, started as a
// child process and killed when the object goes away.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "temp_env.h"

// The child gets this environment unchanged through posix_spawn.
extern char** environ;

namespace loopback_test {

// The constructor picks a port, starts the script with it and returns once a connection succeeds,
// so a test can send requests right after construction. The object owns the child process until
// the destructor kills and reaps it.
class Server {
 public:
  // Runs `python3 script PORT` (extra arguments after the port).
  Server(const std::string& script, std::vector<std::string> extra = {}) : port_(velmora_test::free_port()) {
    // argv points into these strings, so the list must be complete before the pointers are
    // collected: inserting afterwards can move the strings and leave the pointers dangling. The
    // path is absolute because posix_spawn does no PATH search.
    std::vector<std::string> args = {"/usr/bin/python3", script, std::to_string(port_)};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    // posix_spawn finds the end of the argument array by this null pointer.
    argv.push_back(nullptr);
    // posix_spawn returns an error number directly, so zero is the success case. The null file
    // actions and attributes let the child inherit the standard streams.
    if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
      throw std::runtime_error("cannot start the test server");
    // A successful spawn doesn't mean that the script is listening yet, so the port is probed up
    // to 200 times with 25 ms between tries, about 5 seconds of waiting in all.
    for (int i = 0; i < 200; ++i) {
      if (accepts()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    throw std::runtime_error("the test server did not start");
  }
  ~Server() {
    // pid_ starts at -1, and kill with -1 would signal every process the user may signal, hence
    // the check.
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      int st;
      // Without this wait the killed child would stay as a zombie until the test process ends.
      waitpid(pid_, &st, 0);
    }
  }
  // A copy would hold the same pid, and both destructors would kill and wait for it.
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  int port() const { return port_; }
  // The path is appended as it is, so it has to bring its own leading slash.
  std::string url(const std::string& path = "/") const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  // Connecting is enough to show that the script has reached its listening state; no request is
  // sent.
  bool accepts() const {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // Port and address go into the structure in network byte order.
    a.sin_port = htons(static_cast<uint16_t>(port_));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
  }
  int port_;
  pid_t pid_ = -1;
};

// Serves model downloads under /<case>/<file>, and the files of an optional
// folder (second argument) for any other path.
inline const char* model_server_script = R"PY(
import http.server, os, socketserver, sys, time
PORT = int(sys.argv[1])
ROOT = sys.argv[2] if len(sys.argv) > 2 else None
MODEL = b"lmgg" + bytes(range(256)) * 800
class H(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *a):
        pass
    def send(self, code, body, length=True, ctype="application/octet-stream", extra=()):
        self.send_response(code)
        self.send_header("Content-Type", ctype)
        for k, v in extra:
            self.send_header(k, v)
        if length:
            self.send_header("Content-Length", str(len(body)))
        else:
            self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)
        self.wfile.flush()
    def do_GET(self):
        parts = self.path.split("/")
        case = parts[1] if len(parts) > 2 else ""
        if case == "ok":
            self.send(200, MODEL)
        elif case == "html":
            self.send(200, b"<html><body>Please log in to the network</body></html>", ctype="text/html")
        elif case == "nolen":
            self.close_connection = True
            self.send(200, MODEL, length=False)
        elif case == "short":
            self.send_response(200)
            self.send_header("Content-Length", str(len(MODEL)))
            self.end_headers()
            self.wfile.write(MODEL[:5000])
            self.wfile.flush()
            self.close_connection = True
        elif case == "slow":
            self.send_response(200)
            self.send_header("Content-Length", "100000000")
            self.end_headers()
            self.wfile.write(MODEL[:40000])
            self.wfile.flush()
            for _ in range(300):
                time.sleep(0.1)
                try:
                    self.wfile.write(b"x" * 64)
                    self.wfile.flush()
                except OSError:
                    return
            self.close_connection = True
        elif case == "hang":
            time.sleep(30)
        elif case == "late":
            time.sleep(1)
            self.send(200, MODEL)
        elif case == "redir-http":
            self.send(302, b"", extra=[("Location", "http://127.0.0.1:%d/ok/%s" % (PORT, parts[-1]))])
        elif case == "missing":
            self.send(404, b"not here", ctype="text/plain")
        elif ROOT:
            p = os.path.join(ROOT, self.path.lstrip("/").split("?")[0])
            if os.path.isfile(p):
                with open(p, "rb") as f:
                    body = f.read()
                ctype = "text/html" if p.endswith(".html") else "audio/mpeg" if p.endswith(".mp3") else "application/octet-stream"
                self.send(200, body, ctype=ctype)
            else:
                self.send(404, b"not found", ctype="text/plain")
        else:
            self.send(404, b"not found", ctype="text/plain")
class S(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    def handle_error(self, request, client_address):
        pass  # a client that hangs up early is part of the tests
S(("127.0.0.1", PORT), H).serve_forever()
)PY";

}  // namespace loopback_test
