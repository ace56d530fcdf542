/*
 * Gives a test its own home, tool folder and environment, and takes them away again. The TempEnv
 * constructor saves the variables in kVars, creates the folders under a new root and points the
 * environment at them; the destructor restores the saved values and deletes the root. write_file
 * and read_file are plain helpers, and free_port reserves ports between processes through lock
 * files.
 */
#include "temp_env.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace velmora_test {
namespace fs = std::filesystem;

namespace {
// Each variable the constructor changes must be listed here, or the destructor will not put it
// back.
const char* kVars[] = {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "TMPDIR", "PATH", "VELMORA_DB"};
}

TempEnv::TempEnv(std::vector<std::string> path_dirs) {
  for (const char* v : kVars) {
    if (const char* old = std::getenv(v))
      saved_[v] = old;
    else
      unset_.push_back(v);
  }
  // This must come before TMPDIR is changed below, as temp_directory_path reads that variable.
  std::string tmpl = (fs::temp_directory_path() / "velmora-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  // Symbolic links are resolved, so paths built from root_ equal those a program reports after
  // resolving them itself.
  root_ = fs::canonical(tmpl).string();
  home_ = root_ + "/home";
  bin_ = root_ + "/bin";
  for (auto d : {home_, bin_, root_ + "/tmp", home_ + "/.config", home_ + "/.cache", home_ + "/.local/share"})
    fs::create_directories(d);
  setenv("HOME", home_.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home_ + "/.config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home_ + "/.cache").c_str(), 1);
  setenv("XDG_DATA_HOME", (home_ + "/.local/share").c_str(), 1);
  setenv("TMPDIR", (root_ + "/tmp").c_str(), 1);
  unsetenv("VELMORA_DB");
  std::string path = bin_;
  for (auto& d : path_dirs) path += ":" + d;
  setenv("PATH", path.c_str(), 1);
}

TempEnv::~TempEnv() {
  for (auto& [k, v] : saved_) setenv(k.c_str(), v.c_str(), 1);
  for (auto& k : unset_) unsetenv(k.c_str());
  std::error_code ec;
  // The error_code form does not throw on a failed removal, which matters in a destructor.
  fs::remove_all(root_, ec);
}

std::string TempEnv::add_tool(const std::string& name, const std::string& script) const {
  return write_file(bin_ + "/" + name, script, 0755);
}

std::vector<std::string> TempEnv::environ_list() {
  std::vector<std::string> out;
  for (char** e = environ; *e; ++e) out.emplace_back(*e);
  return out;
}

std::string write_file(const std::string& path, const std::string& content, int mode) {
  fs::create_directories(fs::path(path).parent_path());
  {
    // The inner block closes the file before its mode is set, so a script is complete and no
    // longer open for writing when it is run.
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << content;
  }
  ::chmod(path.c_str(), mode);
  return path;
}

// A file that cannot be opened gives an empty string, not an error.
std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Test processes run side by side, and a port the kernel has just handed out
// as free can go to another test before our server binds it. So ports come
// from below the ephemeral range (client sockets never take them) and each
// is reserved across processes by a lock file held until this process ends.
int free_port() {
  static const std::string dir = [] {
    std::string d = VELMORA_TEST_PORTS_DIR;
    ::mkdir(d.c_str(), 0755);
    return d;
  }();
  static std::mt19937 rng(std::random_device{}());
  std::uniform_int_distribution<int> pick(20000, 32000);
  for (int attempt = 0; attempt < 1000; ++attempt) {
    int port = pick(rng);
    std::string lock = dir + "/" + std::to_string(port);
    int lfd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (lfd < 0) continue;
    // flock belongs to the open file, so a second open in this same process is refused too and a
    // port is not handed out twice.
    if (::flock(lfd, LOCK_EX | LOCK_NB) != 0) {
      ::close(lfd);
      continue;
    }
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // The lock only keeps out other users of free_port; the trial bind finds ports that unrelated
    // programs hold.
    bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    if (ok) return port;  // lfd stays open: the reservation lasts the process
    ::close(lfd);
  }
  throw std::runtime_error("no free loopback port");
}

}  // namespace velmora_test
