// UTF-8 as RFC 3629 defines it: whether bytes are well-formed, and the
// bytes of a code point.
#pragma once

#include <string>
#include <string_view>

namespace common {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// Well-formed UTF-8: no overlong form, no surrogate, nothing above U+10FFFF,
// no truncated sequence.
bool is_valid_utf8(std::string_view bytes);

// Appends the UTF-8 form of `cp` (U+FFFD for a surrogate or a value above
// U+10FFFF).
void append_utf8(std::string& out, char32_t cp);

}  // namespace common
