// A throw-away HOME for tests: HOME, XDG folders and TMPDIR point into a
// fresh temporary folder, and PATH holds only the system folders (plus what
// the test adds), so no test ever sees the user's real files or tools.
// Construct it before any thread starts: it changes the process environment.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace velmora_test {

class TempEnv {
 public:
  explicit TempEnv(std::vector<std::string> path_dirs = {"/usr/bin", "/bin"});
  ~TempEnv();
  TempEnv(const TempEnv&) = delete;
  TempEnv& operator=(const TempEnv&) = delete;

  const std::string& root() const { return root_; }
  const std::string& home() const { return home_; }
  std::string path(const std::string& rel) const { return root_ + "/" + rel; }

  // Folder placed first on PATH; test doubles go here.
  const std::string& bin() const { return bin_; }
  // Writes an executable script into bin().
  std::string add_tool(const std::string& name, const std::string& script) const;

  // The environment as a list of NAME=VALUE (for child processes).
  static std::vector<std::string> environ_list();

 private:
  std::string root_, home_, bin_;
  std::map<std::string, std::string> saved_;
  std::vector<std::string> unset_;
};

// Writes a file (parents created); returns its path.
std::string write_file(const std::string& path, const std::string& content, int mode = 0644);
std::string read_file(const std::string& path);
// A free loopback TCP port, reserved for this process against other test
// processes.
int free_port();

}  // namespace velmora_test
