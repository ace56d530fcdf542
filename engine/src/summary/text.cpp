/*
 * Walks UTF-8 text by character rather than by byte, so that cuts never split a valid sequence.
 * The loops step by the length decode reports, while the Unicode tables come from base. Functions
 * that return views point into their argument, which must outlive them.
 */
#include "summary/text.h"

#include "base/unicode.h"

namespace summary::text {

// Continuation bytes have the form 10xxxxxx: 0xA9 masks to 0x80 and is no start.
bool is_char_start(unsigned char b) { return (b & 0xC0) != 0x80; }

// The length is at least 1, so loops that add it always move on.
char32_t decode(std::string_view s, size_t i, size_t* len) {
  auto d = base::decode_char(s.substr(i));
  *len = d.width > 0 ? static_cast<size_t>(d.width) : 1;
  return d.valid ? d.ch : base::kReplacementChar;
}

bool is_space(char32_t c) { return base::is_white_space(c); }

std::string_view trim_space(std::string_view s) { return base::trim_space(s); }

std::string collapse_space(std::string_view s) {
  std::string out;
  size_t i = 0;
  bool pending = false;
  while (i < s.size()) {
    size_t len;
    char32_t c = decode(s, i, &len);
    if (is_space(c)) {
      // Leading space finds out empty and trailing space is never written, so "  a \n b " gives "a
      // b".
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

std::string unicode_lower(std::string_view s) { return base::to_lower(s); }

size_t char_count(std::string_view s) { return base::char_count(s); }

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

// For "héllo" and n = 2, three of five characters are skipped, which is four bytes, leaving "lo".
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

std::string valid_utf8(std::string_view s) { return base::to_valid_utf8(s); }

// "a\r\nb\n" gives "a", "b" and ""; empty input gives one empty line.
std::vector<std::string_view> lines(std::string_view s) {
  std::vector<std::string_view> out;
  size_t pos = 0;
  while (true) {
    size_t nl = s.find('\n', pos);
    std::string_view line = s.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) return out;
    pos = nl + 1;
  }
}

}  // namespace summary::text
