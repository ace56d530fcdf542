// Helpers shared by the module's sources.
#pragma once

#include <string>
#include <string_view>

namespace transcriptfile::internal {

// CR, LF, U+2028 and U+2029 written as blanks: a value that must stay on
// its line.
std::string one_line(std::string_view s);

}  // namespace transcriptfile::internal
