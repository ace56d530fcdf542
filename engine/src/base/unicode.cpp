#include "base/unicode.h"

#include <unicode/uchar.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace base {

DecodedChar decode_char(std::string_view b) {
  if (b.empty()) return {0, 0, false};
  const auto c0 = static_cast<unsigned char>(b[0]);
  if (c0 < 0x80) return {c0, 1, true};
  int len;
  char32_t cp;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c0 >= 0xC2 && c0 <= 0xDF) {
    len = 2;
    cp = c0 & 0x1F;
  } else if (c0 >= 0xE0 && c0 <= 0xEF) {
    len = 3;
    cp = c0 & 0x0F;
    if (c0 == 0xE0) lo = 0xA0;
    if (c0 == 0xED) hi = 0x9F;
  } else if (c0 >= 0xF0 && c0 <= 0xF4) {
    len = 4;
    cp = c0 & 0x07;
    if (c0 == 0xF0) lo = 0x90;
    if (c0 == 0xF4) hi = 0x8F;
  } else {
    return {0, 1, false};
  }
  if (b.size() < static_cast<size_t>(len)) return {0, 1, false};
  for (int i = 1; i < len; ++i) {
    const auto c = static_cast<unsigned char>(b[i]);
    const unsigned char l = i == 1 ? lo : 0x80, h = i == 1 ? hi : 0xBF;
    if (c < l || c > h) return {0, 1, false};
    cp = (cp << 6) | (c & 0x3F);
  }
  return {cp, len, true};
}

DecodedChar decode_last_char(std::string_view b) {
  if (b.empty()) return {0, 0, false};
  size_t start = b.size() - 1;
  int stepped = 1;
  while (stepped < 4 && start > 0 && (static_cast<unsigned char>(b[start]) & 0xC0) == 0x80) {
    --start;
    ++stepped;
  }
  DecodedChar d = decode_char(b.substr(start));
  if (!d.valid || d.width != stepped) return {0, 1, false};
  return d;
}

std::string utf8_encode(char32_t c) {
  std::string s;
  append_utf8(s, c);
  return s;
}

std::string to_valid_utf8(std::string_view b) {
  std::string out;
  out.reserve(b.size());
  while (!b.empty()) {
    DecodedChar d = decode_char(b);
    if (d.valid)
      out.append(b.substr(0, d.width));
    else
      append_utf8(out, kReplacementChar);
    b.remove_prefix(d.width);
  }
  return out;
}

size_t char_count(std::string_view b) {
  size_t n = 0;
  while (!b.empty()) {
    b.remove_prefix(decode_char(b).width);
    ++n;
  }
  return n;
}

bool is_white_space(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000: return true;
    default: return c >= 0x2000 && c <= 0x200A;
  }
}

bool is_print(char32_t c) {
  if (c == 0x20) return true;
  if (c > 0x10FFFF) return false;
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_UNASSIGNED:
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_PRIVATE_USE_CHAR:
    case U_SURROGATE:
    case U_SPACE_SEPARATOR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR: return false;
    default: return true;
  }
}

bool is_digit(char32_t c) { return c <= 0x10FFFF && u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER; }

bool is_number(char32_t c) {
  if (c > 0x10FFFF) return false;
  const auto t = u_charType(static_cast<UChar32>(c));
  return t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
}

std::string_view trim_space(std::string_view b) {
  size_t front = 0;
  while (front < b.size()) {
    DecodedChar d = decode_char(b.substr(front));
    if (!d.valid || !is_white_space(d.ch)) break;
    front += d.width;
  }
  size_t back = b.size();
  while (back > front) {
    DecodedChar d = decode_last_char(b.substr(front, back - front));
    if (!d.valid || !is_white_space(d.ch)) break;
    back -= d.width;
  }
  return b.substr(front, back - front);
}

std::string to_lower(std::string_view s) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::string fold_case(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    DecodedChar d = decode_char(s);
    char32_t c =
        d.valid ? static_cast<char32_t>(u_foldCase(static_cast<UChar32>(d.ch), U_FOLD_CASE_DEFAULT)) : kReplacementChar;
    append_utf8(out, c);
    s.remove_prefix(d.width);
  }
  return out;
}

bool equal_fold(std::string_view a, std::string_view b) {
  while (!a.empty() && !b.empty()) {
    DecodedChar da = decode_char(a), db = decode_char(b);
    char32_t ca = da.valid ? u_foldCase(static_cast<UChar32>(da.ch), U_FOLD_CASE_DEFAULT) : kReplacementChar;
    char32_t cb = db.valid ? u_foldCase(static_cast<UChar32>(db.ch), U_FOLD_CASE_DEFAULT) : kReplacementChar;
    if (ca != cb) return false;
    a.remove_prefix(da.width);
    b.remove_prefix(db.width);
  }
  return a.empty() && b.empty();
}

std::string lower_first(std::string_view s) {
  DecodedChar d = decode_char(s);
  if (!d.valid) return std::string(s);
  std::string out = to_lower(s.substr(0, d.width));
  out.append(s.substr(d.width));
  return out;
}

}  // namespace base
