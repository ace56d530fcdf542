// Internal: the Unicode text rules of search terms and categoriser texts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace library::text {

// Unicode white space: U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_space(char32_t c);
// Decodes one UTF-8 character at pos (an invalid byte reads as U+FFFD and
// counts one byte); advances pos.
char32_t next_char(std::string_view s, size_t& pos);
// Splits at runs of white space, drops empty pieces and joins with one blank.
std::string normalize_space(std::string_view s);
// Trims white space at both ends.
std::string_view trim_space(std::string_view s);
// Number of characters (Unicode scalar values).
size_t char_count(std::string_view s);
// The first n characters.
std::string_view first_chars(std::string_view s, size_t n);
// True when the text has a letter or a decimal digit.
bool has_letter_or_digit(std::string_view s);
// The Unicode lower-case form.
std::string to_lower(std::string_view s);

}  // namespace library::text
