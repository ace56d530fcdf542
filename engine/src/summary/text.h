// UTF-8 text helpers private to the summary module.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace summary::text {

// Decodes the character at s[i]; an invalid byte reads as U+FFFD of length 1.
char32_t decode(std::string_view s, size_t i, size_t* len);
bool is_space(char32_t c);  // Unicode white space
bool is_char_start(unsigned char b);

std::string_view trim_space(std::string_view s);
// Split at runs of white space and join with one blank.
std::string collapse_space(std::string_view s);
std::string ascii_lower(std::string_view s);
std::string unicode_lower(std::string_view s);
size_t char_count(std::string_view s);
// The first n characters.
std::string_view first_chars(std::string_view s, size_t n);
// The last n characters.
std::string_view last_chars(std::string_view s, size_t n);
// Invalid UTF-8 replaced by U+FFFD.
std::string valid_utf8(std::string_view s);
// The lines between "\n" (a trailing empty one included), each without a
// final "\r".
std::vector<std::string_view> lines(std::string_view s);

}  // namespace summary::text
