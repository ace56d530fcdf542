// Internal: the few file-system helpers that opening the library needs.
#pragma once

#include <string>
#include <string_view>

#include "golike/errors.h"
#include "golike/result.h"

namespace library::sysfs {

// "{op} {path}: {text}", the system message in lower case without a number.
golike::Error path_error(std::string_view op, std::string_view path, int err);
golike::Error path_error(std::string_view op, std::string_view path, std::string_view text);
std::string os_error_text(int err);
// Makes the folder and its missing parents with the mode.
golike::Status mkdir_all(const std::string& path, unsigned mode);
std::string join(std::string_view dir, std::string_view rel);

}  // namespace library::sysfs
