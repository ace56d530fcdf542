// Small file-system looks shared by the model, pipeline and job tests.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "base/os.h"

namespace test_files {

// The names in a folder, sorted; empty when it cannot be read.
inline std::vector<std::string> list_dir(const std::string& dir) {
  auto names = base::read_dir(dir);
  std::vector<std::string> out = names.ok() ? std::move(*names) : std::vector<std::string>{};
  std::sort(out.begin(), out.end());
  return out;
}

using base::exists;

}  // namespace test_files
