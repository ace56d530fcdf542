/*
 * Creates a uniquely named folder and deletes it on destruction, where errors are ignored because
 * a destructor must not throw.
 */
#include "files_support.h"

#include <unistd.h>

#include <stdexcept>

namespace velmora_test {

namespace fs = std::filesystem;

TempDir::TempDir(const std::string& prefix) {
  std::string templ = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
  // mkdtemp replaces the X's in place, so `templ` then holds the real path.
  if (!::mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  path = templ;
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path, ec);
}

}  // namespace velmora_test
