/*
 * Creates folder chains, joins paths and turns system error numbers into errors worded "op path:
 * text". mkdir_all works from the deepest folder upwards by recursion and reports its failures
 * through path_error, which takes its wording from os_error_text. No state is shared between the
 * calls.
 */
#include "library/sysfs.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstring>

namespace library::sysfs {

std::string os_error_text(int err) {
  char buf[256];
  // The GNU form of strerror_r may return a fixed string and leave buf unused, so the returned
  // pointer is what counts.
  const char* msg = strerror_r(err, buf, sizeof buf);
  std::string s = msg ? msg : "unknown error";
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = static_cast<char>(s[0] - 'A' + 'a');
  return s;
}

golike::Error path_error(std::string_view op, std::string_view path, std::string_view text) {
  return golike::Error(fmt::format("{} {}: {}", op, path, text));
}

golike::Error path_error(std::string_view op, std::string_view path, int err) {
  return golike::Error(fmt::format("{} {}: {}", op, path, os_error_text(err)), {}, err);
}

golike::Status mkdir_all(const std::string& path, unsigned mode) {
  struct stat st {};
  if (path.empty()) return path_error("mkdir", path, ENOENT);
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return path_error("mkdir", path, ENOTDIR);
  }
  // Runs of slashes count as one separator, so the parent of "a//b" is "a". Position 0 is the root
  // and ends the recursion.
  auto pos = path.find_last_of('/');
  while (pos != std::string::npos && pos > 0 && path[pos - 1] == '/') --pos;
  if (pos != std::string::npos && pos > 0) {
    if (auto s = mkdir_all(path.substr(0, pos), mode); !s.ok()) return s;
  }
  if (::mkdir(path.c_str(), mode) != 0) {
    int e = errno;
    // Someone else may have made the folder since the first stat, and "a/b/" was already made as
    // its own parent "a/b"; both count as success. errno is saved first because this stat can
    // overwrite it.
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return path_error("mkdir", path, e);
  }
  return {};
}

std::string join(std::string_view dir, std::string_view rel) {
  std::string s(dir);
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  // An empty dir adds no slash, so a relative path stays relative; "/" and "x" give "/x", not
  // "//x".
  if (s.empty()) return std::string(rel);
  if (s != "/") s += '/';
  s += rel;
  return s;
}

}  // namespace library::sysfs
