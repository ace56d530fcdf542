// UTF-8 decoding, Unicode classes and case mapping.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace base {

// One decoded character; `valid` is false for an invalid or truncated
// sequence (then width is 1, or 0 for empty input).
struct DecodedChar {
  char32_t ch = 0;
  int width = 0;
  bool valid = false;
};
inline constexpr char32_t kReplacementChar = 0xFFFD;

// Decodes the well-formed UTF-8 sequence at the start of b (RFC 3629).
DecodedChar decode_char(std::string_view b);
// Decodes the last character of b (used when walking backwards).
DecodedChar decode_last_char(std::string_view b);
// Appends the UTF-8 form of c (U+FFFD for a surrogate or a value above U+10FFFF).
void append_utf8(std::string& out, char32_t c);
std::string utf8_encode(char32_t c);

bool is_valid_utf8(std::string_view b);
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
