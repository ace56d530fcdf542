#include "summary/text.h"

#include <unicode/unistr.h>
#include <unicode/locid.h>

namespace summary::text {

bool is_char_start(unsigned char b) { return (b & 0xC0) != 0x80; }

char32_t decode(std::string_view s, size_t i, size_t* len) {
  auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    *len = 1;
    return b0;
  }
  size_t n = 0;
  char32_t cp = 0, min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    n = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    *len = 1;
    return 0xFFFD;
  }
  if (i + n > s.size()) {
    *len = 1;
    return 0xFFFD;
  }
  for (size_t k = 1; k < n; ++k) {
    auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      *len = 1;
      return 0xFFFD;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    *len = 1;
    return 0xFFFD;
  }
  *len = n;
  return cp;
}

bool is_space(char32_t c) {
  switch (c) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view trim_space(std::string_view s) {
  size_t start = 0;
  while (start < s.size()) {
    size_t len;
    char32_t c = decode(s, start, &len);
    if (!is_space(c)) break;
    start += len;
  }
  size_t end = s.size();
  while (end > start) {
    size_t p = end - 1;
    while (p > start && !is_char_start(static_cast<unsigned char>(s[p]))) --p;
    size_t len;
    char32_t c = decode(s, p, &len);
    if (p + len != end || !is_space(c)) break;
    end = p;
  }
  return s.substr(start, end - start);
}

std::string collapse_space(std::string_view s) {
  std::string out;
  size_t i = 0;
  bool pending = false;
  while (i < s.size()) {
    size_t len;
    char32_t c = decode(s, i, &len);
    if (is_space(c)) {
      pending = !out.empty();
    } else {
      if (pending) out.push_back(' ');
      pending = false;
      out.append(s.substr(i, len));
    }
    i += len;
  }
  return out;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (auto& ch : out)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return out;
}

std::string unicode_lower(std::string_view s) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

size_t char_count(std::string_view s) {
  size_t n = 0, i = 0;
  while (i < s.size()) {
    size_t len;
    decode(s, i, &len);
    i += len;
    ++n;
  }
  return n;
}

std::string_view first_chars(std::string_view s, size_t n) {
  size_t i = 0;
  while (i < s.size() && n > 0) {
    size_t len;
    decode(s, i, &len);
    i += len;
    --n;
  }
  return s.substr(0, i);
}

std::string_view last_chars(std::string_view s, size_t n) {
  size_t total = char_count(s);
  if (total <= n) return s;
  size_t skip = total - n, i = 0;
  while (skip > 0) {
    size_t len;
    decode(s, i, &len);
    i += len;
    --skip;
  }
  return s.substr(i);
}

std::string valid_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    size_t len;
    char32_t c = decode(s, i, &len);
    if (c == 0xFFFD && !(len == 3 && s.substr(i, 3) == "\xEF\xBF\xBD"))
      out += "\xEF\xBF\xBD";
    else
      out.append(s.substr(i, len));
    i += len;
  }
  return out;
}

}  // namespace summary::text
