// The codec's one error kind: a text that does not decode, or a value the
// writer cannot write. The message is the codec's own text.
#pragma once

#include <string>
#include <string_view>

#include "base/errors.h"

namespace base::json {

inline constexpr std::string_view kind_json_error = "JsonError";
Error json_error(std::string message);

}  // namespace base::json
