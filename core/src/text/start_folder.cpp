/*
 * Walks up from the wanted folder to the first one the predicate accepts, then falls back to home
 * and at last to root; the short overload supplies a predicate built on stat.
 */
#include "text/start_folder.h"

#include <sys/stat.h>

namespace velmora {

namespace {

// Cuts at the last slash: "/a/b" gives "/a", "/a" gives "/", and "/" gives an empty string.
std::string parent_of(const std::string& path) {
  const std::string& p = path;
  const auto slash = p.rfind('/');
  if (slash == std::string::npos) return {};
  if (slash == 0) return p == "/" ? std::string() : std::string("/");
  return p.substr(0, slash);
}

}  // namespace

std::string dialog_start_folder(std::string_view wanted, std::string_view home,
                                const std::function<bool(const std::string&)>& is_dir) {
  // Only absolute folders: a relative one would be taken from the working
  // folder, which is what this avoids.
  if (!wanted.empty() && wanted.front() == '/') {
    std::string start(wanted);
    while (start.size() > 1 && start.back() == '/') start.pop_back();
    for (std::string p = start; !p.empty(); p = parent_of(p)) {
      // Root is not offered here, so an accepted home wins over it.
      if (p == "/") break;
      if (is_dir(p)) return p;
    }
  }
  if (!home.empty() && is_dir(std::string(home))) return std::string(home);
  return "/";
}

std::string dialog_start_folder(std::string_view wanted, std::string_view home) {
  return dialog_start_folder(wanted, home, [](const std::string& p) {
    // stat follows symbolic links, so a link to a folder counts as one.
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  });
}

}  // namespace velmora
