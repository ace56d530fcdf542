/*
 * Treats paths as plain text, except that abs_path asks for the working folder when its input is
 * relative. clean_path is the core: abs_path, dir_name and both filepath_join overloads pass their
 * non-empty results through it, so they share its rules. base_name and extension cut the text
 * directly without cleaning it.
 */
#include "base/filepath.h"

#include "base/errors.h"
#include "base/os.h"

namespace base {

std::string clean_path(std::string_view p) {
  const bool rooted = !p.empty() && p[0] == '/';
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    std::string_view elem = p.substr(i, j - i);
    i = j + 1;
    if (elem.empty() || elem == ".") continue;
    if (elem == "..") {
      // A ".." cancels the last kept element unless that is itself an unresolved "..": "a/../../b"
      // gives "../b", while "/../b" gives "/b".
      if (!out.empty() && out.back() != "..")
        out.pop_back();
      else if (!rooted)
        out.push_back(elem);
      continue;
    }
    out.push_back(elem);
  }
  std::string r = rooted ? "/" : "";
  for (size_t k = 0; k < out.size(); ++k) {
    if (k) r += '/';
    r += out[k];
  }
  return r.empty() ? "." : r;
}

Result<std::string> abs_path(std::string_view p) {
  if (!p.empty() && p[0] == '/') return clean_path(p);
  auto wd = getwd();
  if (!wd) return Error(os_error_text(wd.error()), {}, wd.error().sys_errno());
  if (wd->empty() && p.empty()) return std::string();
  std::string joined = wd->empty() ? std::string(p) : *wd + "/" + std::string(p);
  return clean_path(joined);
}

std::string base_name(std::string_view p) {
  if (p.empty()) return ".";
  while (!p.empty() && p.back() == '/') p.remove_suffix(1);
  if (p.empty()) return "/";
  const size_t i = p.rfind('/');
  return std::string(i == std::string_view::npos ? p : p.substr(i + 1));
}

std::string dir_name(std::string_view p) {
  const size_t i = p.rfind('/');
  if (i == std::string_view::npos) return ".";
  // The slash stays in the cut so that "/a" gives "/" and not "."; "a/b/" gives "a/b".
  return clean_path(p.substr(0, i + 1));
}

std::string extension(std::string_view p) {
  // A leading dot counts, so ".rc" is its own extension, but "a.b/c" has none.
  for (size_t i = p.size(); i > 0; --i) {
    if (p[i - 1] == '/') break;
    if (p[i - 1] == '.') return std::string(p.substr(i - 1));
  }
  return "";
}

bool is_abs(std::string_view p) { return !p.empty() && p[0] == '/'; }

template <class It>
static std::string join_range(It begin, It end) {
  std::string r;
  bool any = false;
  for (It it = begin; it != end; ++it) {
    std::string_view e(*it);
    if (e.empty()) continue;
    if (any) r += '/';
    r += e;
    any = true;
  }
  // clean_path would turn empty text into ".", hence the separate case.
  return any ? clean_path(r) : std::string();
}

std::string filepath_join(std::initializer_list<std::string_view> elems) {
  return join_range(elems.begin(), elems.end());
}

std::string filepath_join(const std::vector<std::string>& elems) { return join_range(elems.begin(), elems.end()); }

}  // namespace base
