#pragma once
// Unicode helpers over UTF-8 text, backed by ICU. An invalid sequence
// decodes as its maximal ill-formed part, one U+FFFD for it (the engine
// takes one byte at a time instead).

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "utf8/utf8.h"

namespace velmora::unicode {

// Validity and encoding are shared with the engine.
using common::append_utf8;
using common::is_valid_utf8;

// One decoded character: its code point (U+FFFD for an invalid byte
// sequence) and the byte range it took in the text.
struct Char {
  char32_t cp = 0;
  std::size_t start = 0;
  std::size_t end = 0;
  bool valid = true;
};

// Decodes the character at byte offset `pos` (which must be < text.size()).
// An invalid sequence yields U+FFFD with valid = false and covers its
// maximal ill-formed part, so a walk always moves forward.
Char decode_at(std::string_view text, std::size_t pos);

// Every character of the text, in order.
std::vector<Char> decode(std::string_view text);

std::string to_utf8(char32_t cp);

// The bytes as text, each invalid sequence replaced by U+FFFD.
std::string sanitize_utf8(std::string_view bytes);

bool is_white_space(char32_t cp);
bool is_alphabetic(char32_t cp);
// General categories Mn, Mc, Me.
bool is_combining_mark(char32_t cp);
// General categories Nd, Nl, No.
bool is_numeric(char32_t cp);

// Canonical decomposition (NFD).
std::string nfd(std::string_view text);
// Full lower-case and upper-case mappings (language-neutral).
std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);

// White_Space trimming and splitting.
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);
std::vector<std::string_view> split_white_space(std::string_view text);

// ASCII helpers.
bool is_ascii_alpha(char32_t cp);
bool is_ascii_digit(char32_t cp);
bool is_ascii_alnum(char32_t cp);
char ascii_lower(char c);
std::string ascii_lower(std::string_view text);
bool starts_with_ascii_ci(std::string_view text, std::string_view prefix);

}  // namespace velmora::unicode
