/*
 * Finds tool programs and reuses the answers for as long as the file system looks the same as when
 * they were found. `locate` takes the current child PATH, lets `unchanged` compare the PATH text,
 * the names and the recorded statuses, and on a difference searches again, recording a `Seen` for
 * the PATH folders and the files met in them. `mu_` stays held during the file system calls, so a
 * slow folder delays other callers too.
 */
#include <sys/stat.h>

#include <ctime>

#include "execx/execx.h"
#include "base/filepath.h"
#include "base/strconv.h"
#include "base/unicode.h"

namespace execx {

namespace {

base::Error lookup_error(std::string_view name, std::string_view reason) {
  return base::Error("exec: " + base::quote(name) + ": " + std::string(reason));
}

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

}  // namespace

// One path's status as a lookup saw it.
struct ToolLocator::Seen {
  std::string path;
  bool exists = false;
  struct stat st {};

  static Seen of(std::string path) {
    Seen s;
    s.path = std::move(path);
    s.exists = ::stat(s.path.c_str(), &s.st) == 0;
    return s;
  }
  bool same_as(const Seen& o) const {
    if (exists != o.exists) return false;
    if (!exists) return true;
    // The change time catches a chmod and the inode a file swapped in by rename. The access time
    // is left out, since merely reading a file may move it.
    return st.st_dev == o.st.st_dev && st.st_ino == o.st.st_ino && st.st_mode == o.st.st_mode &&
           st.st_uid == o.st.st_uid && st.st_gid == o.st.st_gid && same_time(st.st_mtim, o.st.st_mtim) &&
           same_time(st.st_ctim, o.st.st_ctim);
  }
};

bool ToolLocator::unchanged(const std::string& path, const std::vector<std::string>& names) const {
  if (!valid_ || path != path_ || names != names_ || !seen_) return false;
  for (const auto& s : *seen_)
    if (!Seen::of(s.path).same_as(s)) return false;
  return true;
}

std::vector<base::Result<std::string>> ToolLocator::locate(const std::vector<std::string>& names) {
  std::string path = base::to_valid_utf8(child_path());
  std::lock_guard<std::mutex> g(mu_);
  if (unchanged(path, names)) return answers_;

  ++lookups_;
  // Wall clock, because file times use it, and read before the first stat, so that a change made
  // during the search counts as too recent.
  timespec started{};
  ::clock_gettime(CLOCK_REALTIME, &started);
  auto seen = std::make_shared<std::vector<Seen>>();
  std::vector<std::string> dirs;
  if (!path.empty()) {
    for (const auto& elem : split_colons(path)) {
      dirs.push_back(elem.empty() ? "." : elem);
      seen->push_back(Seen::of(dirs.back()));
    }
  }
  std::vector<base::Result<std::string>> answers;
  answers.reserve(names.size());
  for (const auto& name : names) {
    if (name.find('/') != std::string::npos || dirs.empty()) {
      answers.push_back(locate_tool(name));  // not a PATH lookup, or nothing to search
      continue;
    }
    std::optional<base::Result<std::string>> answer;
    for (const auto& dir : dirs) {
      std::string cand = base::clean_path(dir + "/" + name);
      Seen s = Seen::of(cand);
      if (!s.exists) continue;  // its appearance changes the folder
      bool runnable = !S_ISDIR(s.st.st_mode) && (s.st.st_mode & 0111) != 0;
      // Recorded even when not runnable: a later chmod could make this file the answer without
      // touching the folder's time.
      seen->push_back(std::move(s));
      if (!runnable) continue;
      if (cand[0] == '/') {
        answer = cand;
      } else {
        answer = lookup_error(name, "cannot run executable found relative to current directory");
      }
      break;
    }
    answers.push_back(answer ? std::move(*answer) : lookup_error(name, "executable file not found in $PATH"));
  }

  // A time within `settle_` of the start of this lookup may be shared by a
  // change made just after it, which the next comparison could not see.
  auto ns = [](const timespec& t) { return static_cast<__int128>(t.tv_sec) * 1000000000 + t.tv_nsec; };
  // With a start at 100 s and a settle time of 1 s, a file changed at 99.5 s leaves the answers
  // unsettled, one changed at 98 s does not. Unsettled answers are still returned, but `valid_` is
  // false and the next call searches again.
  const __int128 trusted_before = ns(started) - settle_.count();
  bool settled = true;
  for (const auto& s : *seen) {
    if (s.exists && (ns(s.st.st_mtim) >= trusted_before || ns(s.st.st_ctim) >= trusted_before)) settled = false;
  }
  valid_ = settled;
  path_ = std::move(path);
  names_ = names;
  seen_ = std::move(seen);
  answers_ = answers;
  return answers;
}

uint64_t ToolLocator::lookups() const {
  std::lock_guard<std::mutex> g(mu_);
  return lookups_;
}

}  // namespace execx
