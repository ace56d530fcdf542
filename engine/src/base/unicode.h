// UTF-8 decoding, Unicode classes and case mapping. An invalid sequence
// decodes one byte at a time, each byte to one U+FFFD (the engine's rule;
// the app's core takes a maximal ill-formed part instead).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "utf8/utf8.h"

namespace base {

// Validity and encoding are shared with the app's core.
using common::append_utf8;
using common::is_valid_utf8;
using common::kReplacementChar;

// One decoded character; `valid` is false for an invalid or truncated
// sequence (then width is 1, or 0 for empty input).
struct DecodedChar {
  char32_t ch = 0;
  int width = 0;
  bool valid = false;
};

// Decodes the well-formed UTF-8 sequence at the start of b (RFC 3629).
DecodedChar decode_char(std::string_view b);
// Decodes the last character of b (used when walking backwards).
DecodedChar decode_last_char(std::string_view b);
std::string utf8_encode(char32_t c);

// Each invalid sequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view b);
// Number of characters (an invalid byte counts as one).
size_t char_count(std::string_view b);

// Unicode White_Space property.
bool is_white_space(char32_t c);
// Not in a general category of group C (Cc, Cf, Cs, Co, Cn) or Z; U+0020 is printable.
bool is_print(char32_t c);
bool is_digit(char32_t c);   // Nd
bool is_number(char32_t c);  // N*

// The bytes without leading and trailing white space; stops at invalid bytes.
std::string_view trim_space(std::string_view b);

// Full Unicode lower-case mapping (root locale); invalid bytes become U+FFFD.
std::string to_lower(std::string_view s);
// Simple Unicode case folding of each character.
std::string fold_case(std::string_view s);
// a and b are equal under simple Unicode case folding.
bool equal_fold(std::string_view a, std::string_view b);
// First character lower-cased by the full mapping, the rest unchanged.
std::string lower_first(std::string_view s);

}  // namespace base
