// A throw-away folder for tests that work on real files.
#pragma once

#include <filesystem>
#include <string>

namespace velmora_test {

// Made under the temporary folder, removed with everything in it at the end
// (read-only folders the test left behind included).
struct TempDir {
  explicit TempDir(const std::string& prefix = "velmora-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::filesystem::path path;
};

}  // namespace velmora_test
