// Environment variables changed for one test and put back afterwards.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora_test {

class EnvGuard {
 public:
  EnvGuard() = default;
  // Sets (or, for null, unsets) one variable straight away.
  EnvGuard(const char* name, const char* value) { set(name, value); }
  ~EnvGuard();
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;

  // Null unsets the variable.
  void set(const char* name, const char* value);

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace velmora_test
