// Helpers shared by the module's sources.
#pragma once

#include <string>
#include <string_view>

#include "transcriptfile/transcriptfile.h"

namespace transcriptfile::internal {

// CR, LF, U+2028 and U+2029 written as blanks: a value that must stay on
// its line.
std::string one_line(std::string_view s);

// The Markdown metadata list of the present fields ("- **Key:** value"
// lines) and a blank line after it; empty when no field is present.
std::string markdown_metadata(const Metadata& m);

}  // namespace transcriptfile::internal
