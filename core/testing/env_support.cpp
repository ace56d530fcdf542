/*
 * Changes environment variables for the whole process and, on destruction, puts back the values
 * they had before the guard first touched them.
 */
#include "env_support.h"

#include <cstdlib>

namespace velmora_test {

void EnvGuard::set(const char* name, const char* value) {
  bool known = false;
  for (auto& s : saved_) known = known || s.first == name;
  // Only the first change saves a value; saving again would restore the test's own setting.
  if (!known) {
    const char* v = std::getenv(name);
    saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
  }
  if (value)
    ::setenv(name, value, 1);
  else
    ::unsetenv(name);
}

EnvGuard::~EnvGuard() {
  for (auto& [name, value] : saved_) {
    if (value)
      ::setenv(name.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name.c_str());
  }
}

}  // namespace velmora_test
