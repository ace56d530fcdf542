/*
 * Keeps the PATH that children get and finds programs on it. Until a value is stored, `child_path`
 * reads the environment on each call; after that the stored text wins, for lookups and for
 * `child_environment`, while the engine's own environment stays as it is. `resolve_program` picks
 * what to start, and `locate_tool` reports on a tool, checking a name with a slash too.
 */
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "execx/execx.h"
#include "base/filepath.h"
#include "base/strconv.h"
#include "base/unicode.h"

extern char** environ;

namespace execx {

namespace {

std::mutex g_path_mu;
std::optional<std::string> g_path;  // set once the engine owns the value

// `extend_child_path` takes this lock while holding `g_path_mu`; code that needs both must keep
// that order or risk a deadlock.
std::mutex g_tool_mu;
std::string g_tool_folder;

std::string environment_path() {
  const char* p = std::getenv("PATH");
  return p ? std::string(p) : std::string();
}

std::string join_colons(const std::vector<std::string>& parts) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out.push_back(':');
    out += parts[i];
  }
  return out;
}

base::Error exec_error(std::string_view name, std::string_view reason) {
  return base::Error(fmt::format("exec: {}: {}", base::quote(name), reason));
}

bool is_dir_path(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::vector<std::string> split_colons(std::string_view s) {
  std::vector<std::string> out;
  size_t start = 0;
  // "a::b" gives "a", "" and "b", and a trailing ':' gives a last empty element. The lookups read
  // an empty element as the current directory.
  for (;;) {
    size_t c = s.find(':', start);
    if (c == std::string_view::npos) {
      out.emplace_back(s.substr(start));
      return out;
    }
    out.emplace_back(s.substr(start, c - start));
    start = c + 1;
  }
}

std::string child_path() {
  std::lock_guard<std::mutex> g(g_path_mu);
  if (g_path) return *g_path;
  return environment_path();
}

void set_child_path(std::string path) {
  std::lock_guard<std::mutex> g(g_path_mu);
  g_path = std::move(path);
}

void reset_child_path() {
  std::lock_guard<std::mutex> g(g_path_mu);
  g_path.reset();
}

void set_tool_folder(std::string folder) {
  std::lock_guard<std::mutex> g(g_tool_mu);
  g_tool_folder = std::move(folder);
}

std::string put_folder_first(std::string_view path_list, std::string_view folder) {
  // "/a::/t:/b" with "/t" becomes "/t:/a:/b": the empty element and the second "/t" are dropped.
  std::vector<std::string> parts{std::string(folder)};
  for (auto& e : split_colons(path_list))
    if (!e.empty() && e != folder) parts.push_back(std::move(e));
  return join_colons(parts);
}

void extend_child_path(const std::string& home) {
  std::lock_guard<std::mutex> g(g_path_mu);
  // Reads `g_path` directly, because `child_path` would lock the same non-recursive mutex again.
  std::string old = base::to_valid_utf8(g_path ? *g_path : environment_path());
  std::vector<std::string> known;
  if (!old.empty()) known = split_colons(old);
  std::vector<std::string> candidates;
  if (!home.empty()) {
    for (const char* rel : {".local/bin", ".opencode/bin", ".lmstudio/bin", "bin", "go/bin"})
      candidates.push_back(base::clean_path(home + "/" + rel));
  }
  for (const char* c : {"/opt/homebrew/bin", "/usr/local/bin", "/usr/bin"}) candidates.emplace_back(c);
  std::vector<std::string> added;
  for (const auto& c : candidates) {
    bool seen = false;
    for (const auto& k : known)
      if (k == c) seen = true;
    // Folders compare as text, so "/usr/bin/" on the PATH does not count as "/usr/bin". Adding to
    // `known` as well keeps a folder that two candidates name from going in twice, as with home
    // "/usr/local" and its "bin".
    if (seen || !is_dir_path(c)) continue;
    known.push_back(c);
    added.push_back(c);
  }
  std::string value;
  if (added.empty()) {
    value = old;
  } else {
    // If only "/h/bin" and "/usr/local/bin" are new, an old "/usr/bin:/bin" becomes
    // "/h/bin:/usr/local/bin:/usr/bin:/bin". After an empty old value no ':' is added, since the
    // empty element would bring the current directory into the search.
    value = join_colons(added);
    if (!old.empty()) value += ":" + old;
  }
  std::string tool;
  {
    std::lock_guard<std::mutex> tg(g_tool_mu);
    tool = g_tool_folder;
  }
  if (!tool.empty()) value = put_folder_first(value, tool);
  g_path = std::move(value);
}

base::Result<std::string> resolve_program(std::string_view name) {
  // Not checked here; a wrong path shows up as the error of the start itself.
  if (name.find('/') != std::string_view::npos) return std::string(name);
  if (name.empty()) return exec_error(name, "executable file not found in $PATH");
  std::string path = child_path();
  if (path.empty()) return exec_error(name, "executable file not found in $PATH");
  for (const auto& elem : split_colons(path)) {
    std::string dir = elem.empty() ? "." : elem;
    std::string cand = dir;
    if (cand.back() != '/') cand.push_back('/');
    cand += name;
    struct stat st;
    // One execute bit of any class is enough here; whether this user may run the file is settled
    // by exec.
    if (::stat(cand.c_str(), &st) != 0 || S_ISDIR(st.st_mode) || (st.st_mode & 0111) == 0) continue;
    if (cand[0] == '/') return cand;
    // The first match ends the search even when it is relative: the program is refused, not passed
    // over for one in a later folder.
    return exec_error(name, "cannot run executable found relative to current directory");
  }
  return exec_error(name, "executable file not found in $PATH");
}

base::Result<std::string> check_executable(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    // Saved at once, before formatting can change errno.
    int e = errno;
    return base::Error(fmt::format("stat {}: {}", path, base::os_error_text(e)), {}, e);
  }
  if (S_ISDIR(st.st_mode)) return base::Error("is a directory");
  if (st.st_mode & 0111) return path;
  return base::Error("permission denied");
}

base::Result<std::string> locate_tool(std::string_view name) {
  if (name.find('/') != std::string_view::npos) {
    auto r = check_executable(std::string(name));
    if (r.ok()) return std::string(name);
    return exec_error(name, r.error().message());
  }
  std::string path = base::to_valid_utf8(child_path());
  if (!path.empty()) {
    for (const auto& elem : split_colons(path)) {
      std::string dir = elem.empty() ? "." : elem;
      std::string cand = base::clean_path(dir + "/" + std::string(name));
      if (!check_executable(cand).ok()) continue;
      if (cand[0] == '/') return cand;
      return exec_error(name, "cannot run executable found relative to current directory");
    }
  }
  return exec_error(name, "executable file not found in $PATH");
}

std::vector<std::string> child_environment() {
  std::optional<std::string> path;
  {
    std::lock_guard<std::mutex> g(g_path_mu);
    path = g_path;
  }
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view kv(*e);
    // Once a value is stored, inherited PATH entries are dropped here and one is added at the end,
    // so the child does not get two.
    if (path && kv.substr(0, 5) == "PATH=") continue;
    env.emplace_back(kv);
  }
  if (path) env.push_back("PATH=" + *path);
  return env;
}

void ignore_sigpipe() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction sa {};
    sa.sa_handler = SIG_IGN;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGPIPE, &sa, nullptr);
  });
}

}  // namespace execx
