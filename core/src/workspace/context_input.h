#pragma once

#include <string>
#include <string_view>

namespace velmora::workspace {

inline constexpr unsigned long long kDefaultCustomContext = 65536;

// The text the custom context-length input starts with: the value read as
// an unsigned 64-bit number (an optional "+", then digits only), written
// back in decimal; anything else gives 65536.
std::string custom_context_text(std::string_view current);

}  // namespace velmora::workspace
