#include "library/text.h"

#include "golike/unicode.h"

#include <re2/re2.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace library::text {

bool is_space(char32_t c) { return golike::is_white_space(c); }

char32_t next_char(std::string_view s, size_t& pos) {
  auto b = static_cast<unsigned char>(s[pos]);
  if (b < 0x80) {
    ++pos;
    return b;
  }
  int n = 0;
  char32_t c = 0;
  if ((b & 0xE0) == 0xC0) {
    n = 1;
    c = b & 0x1F;
  } else if ((b & 0xF0) == 0xE0) {
    n = 2;
    c = b & 0x0F;
  } else if ((b & 0xF8) == 0xF0) {
    n = 3;
    c = b & 0x07;
  } else {
    ++pos;
    return 0xFFFD;
  }
  if (pos + n >= s.size()) {
    ++pos;
    return 0xFFFD;
  }
  for (int i = 1; i <= n; ++i) {
    auto cb = static_cast<unsigned char>(s[pos + i]);
    if ((cb & 0xC0) != 0x80) {
      ++pos;
      return 0xFFFD;
    }
    c = (c << 6) | (cb & 0x3F);
  }
  static constexpr char32_t min_for[] = {0, 0x80, 0x800, 0x10000};
  if (c < min_for[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++pos;
    return 0xFFFD;
  }
  pos += n + 1;
  return c;
}

std::string normalize_space(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t pos = 0, piece = std::string_view::npos;
  auto flush = [&](size_t end) {
    if (piece == std::string_view::npos) return;
    if (!out.empty()) out += ' ';
    out.append(s.substr(piece, end - piece));
    piece = std::string_view::npos;
  };
  while (pos < s.size()) {
    size_t at = pos;
    char32_t c = next_char(s, pos);
    if (is_space(c)) {
      flush(at);
    } else if (piece == std::string_view::npos) {
      piece = at;
    }
  }
  flush(s.size());
  return out;
}

std::string_view trim_space(std::string_view s) {
  size_t pos = 0, start = s.size(), end = 0;
  while (pos < s.size()) {
    size_t at = pos;
    char32_t c = next_char(s, pos);
    if (!is_space(c)) {
      if (start == s.size()) start = at;
      end = pos;
    }
  }
  if (start >= end) return {};
  return s.substr(start, end - start);
}

size_t char_count(std::string_view s) {
  size_t n = 0, pos = 0;
  while (pos < s.size()) {
    next_char(s, pos);
    ++n;
  }
  return n;
}

std::string_view first_chars(std::string_view s, size_t n) {
  size_t pos = 0;
  for (size_t i = 0; i < n && pos < s.size(); ++i) next_char(s, pos);
  return s.substr(0, pos);
}

bool has_letter_or_digit(std::string_view s) {
  static const RE2* re = new RE2("[\\p{L}\\p{Nd}]");
  return RE2::PartialMatch(s, *re);
}

std::string to_lower(std::string_view s) {
  auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

}  // namespace library::text
