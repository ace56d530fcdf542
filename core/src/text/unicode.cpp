/*
 * Decodes UTF-8 by hand and leaves character properties, normalization and full case mapping to
 * ICU. decode_at is the one place that judges byte sequences; decoding, sanitizing, trimming and
 * splitting walk the text by jumping to the end offset it returns, which lies past pos even for
 * bad input, so their loops finish. The trim and split functions return views into the caller's
 * text, which must outlive them, while the other functions that return text build new strings. No
 * state is kept between calls.
 */
#include "text/unicode.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/locid.h>

namespace velmora::unicode {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool in(unsigned char b, unsigned char lo, unsigned char hi) { return b >= lo && b <= hi; }

icu::UnicodeString from_utf8(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string from_icu(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

}  // namespace

// The lead byte fixes the number of continuation bytes and the allowed range of the first of them;
// each one then adds six bits. For E2 82 AC, cp goes from 2 to 0x82 to 0x20AC, the euro sign.
Char decode_at(std::string_view text, std::size_t pos) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  const unsigned char b0 = s[pos];
  if (b0 < 0x80) return {b0, pos, pos + 1, true};
  int need = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  char32_t cp = 0;
  if (in(b0, 0xC2, 0xDF)) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (in(b0, 0xE0, 0xEF)) {
    need = 2;
    cp = b0 & 0x0F;
    // After E0 a second byte below A0 would be an overlong form, and after ED one above 9F would
    // encode a surrogate.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (in(b0, 0xF0, 0xF4)) {
    need = 3;
    cp = b0 & 0x07;
    // After F0 a second byte below 90 would be overlong, and after F4 one above 8F would pass
    // U+10FFFF.
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    // Continuation bytes without a lead, C0, C1 and F5 to FF cannot start a character, so one byte
    // is consumed.
    return {kReplacement, pos, pos + 1, false};
  }
  std::size_t i = pos + 1;
  for (int k = 0; k < need; ++k, ++i) {
    // The byte that breaks the sequence is left for the next call: E2 82 41 gives one U+FFFD over
    // two bytes, then A.
    if (i >= n || !in(s[i], lo, hi)) return {kReplacement, pos, i, false};
    cp = (cp << 6) | (s[i] & 0x3F);
    // The narrowed range holds for the second byte only.
    lo = 0x80;
    hi = 0xBF;
  }
  return {cp, pos, i, true};
}

std::vector<Char> decode(std::string_view text) {
  std::vector<Char> out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    Char c = decode_at(text, pos);
    pos = c.end;
    out.push_back(c);
  }
  return out;
}

std::string to_utf8(char32_t cp) {
  std::string out;
  append_utf8(out, cp);
  return out;
}

std::string sanitize_utf8(std::string_view bytes) {
  std::string out;
  // Only a starting size: a single bad byte grows to the three bytes of U+FFFD.
  out.reserve(bytes.size());
  for (std::size_t pos = 0; pos < bytes.size();) {
    Char c = decode_at(bytes, pos);
    if (c.valid)
      out.append(bytes.substr(c.start, c.end - c.start));
    else
      append_utf8(out, kReplacement);
    pos = c.end;
  }
  return out;
}

bool is_white_space(char32_t cp) { return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_WHITE_SPACE); }

bool is_alphabetic(char32_t cp) { return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_ALPHABETIC); }

bool is_combining_mark(char32_t cp) {
  const auto t = u_charType(static_cast<UChar32>(cp));
  return t == U_NON_SPACING_MARK || t == U_COMBINING_SPACING_MARK || t == U_ENCLOSING_MARK;
}

bool is_numeric(char32_t cp) {
  const auto t = u_charType(static_cast<UChar32>(cp));
  return t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
}

std::string nfd(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* norm = icu::Normalizer2::getNFDInstance(status);
  // When ICU reports an error the caller gets its text back undecomposed, with no sign of the
  // failure.
  if (U_FAILURE(status)) return std::string(text);
  icu::UnicodeString out = norm->normalize(from_utf8(text), status);
  if (U_FAILURE(status)) return std::string(text);
  return from_icu(out);
}

std::string to_lower(std::string_view text) {
  icu::UnicodeString s = from_utf8(text);
  // The root locale keeps the result independent of the machine's language settings, such as the
  // Turkish dotless i.
  s.toLower(icu::Locale::getRoot());
  return from_icu(s);
}

std::string to_upper(std::string_view text) {
  icu::UnicodeString s = from_utf8(text);
  s.toUpper(icu::Locale::getRoot());
  return from_icu(s);
}

std::string_view trim_start(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    Char c = decode_at(text, pos);
    // An invalid sequence counts as content, so trimming stops there.
    if (!c.valid || !is_white_space(c.cp)) break;
    pos = c.end;
  }
  return text.substr(pos);
}

std::string_view trim_end(std::string_view text) {
  // Walk forward so that multi-byte characters are read whole.
  std::size_t keep = 0;
  // keep marks the end of the last character that is not white space. For "a b " it goes 1, then
  // 3, and the result is "a b"; all-space text leaves it at 0.
  for (std::size_t pos = 0; pos < text.size();) {
    Char c = decode_at(text, pos);
    pos = c.end;
    if (!c.valid || !is_white_space(c.cp)) keep = pos;
  }
  return text.substr(0, keep);
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> out;
  // npos means no word is open. Runs of spaces therefore yield no empty pieces, and blank text
  // yields an empty list.
  std::size_t start = std::string_view::npos;
  for (std::size_t pos = 0; pos < text.size();) {
    Char c = decode_at(text, pos);
    const bool space = c.valid && is_white_space(c.cp);
    if (space && start != std::string_view::npos) {
      out.push_back(text.substr(start, pos - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = pos;
    }
    pos = c.end;
  }
  if (start != std::string_view::npos) out.push_back(text.substr(start));
  return out;
}

bool is_ascii_alpha(char32_t cp) { return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z'); }
bool is_ascii_digit(char32_t cp) { return cp >= '0' && cp <= '9'; }
bool is_ascii_alnum(char32_t cp) { return is_ascii_alpha(cp) || is_ascii_digit(cp); }

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  // Bytes from 0x80 up pass through unchanged, so multi-byte characters stay whole.
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool starts_with_ascii_ci(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (ascii_lower(text[i]) != ascii_lower(prefix[i])) return false;
  return true;
}

}  // namespace velmora::unicode
