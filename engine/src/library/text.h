// Internal: the Unicode text rules of search terms and categoriser texts.
#pragma once

#include <string>
#include <string_view>

#include "base/unicode.h"

namespace library::text {

// Splits at runs of Unicode white space, drops empty pieces and joins with
// one blank.
std::string normalize_space(std::string_view s);
using base::trim_space;
// The first n characters (an invalid byte counts as one).
std::string_view first_chars(std::string_view s, size_t n);
// True when the text has a letter or a decimal digit.
bool has_letter_or_digit(std::string_view s);

}  // namespace library::text
