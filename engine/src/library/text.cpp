/*
 * Walks text one decoded character at a time to tidy white space or cut a prefix, and uses RE2 to
 * look for letters and digits.
 */
#include "library/text.h"

#include <re2/re2.h>

namespace library::text {

std::string normalize_space(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t pos = 0, piece = std::string_view::npos;
  // Closes the open piece, if there is one; npos means none, so a run of blanks adds one separator
  // at most.
  auto flush = [&](size_t end) {
    if (piece == std::string_view::npos) return;
    if (!out.empty()) out += ' ';
    out.append(s.substr(piece, end - piece));
    piece = std::string_view::npos;
  };
  while (pos < s.size()) {
    base::DecodedChar d = base::decode_char(s.substr(pos));
    if (base::is_white_space(d.ch)) {
      flush(pos);
    } else if (piece == std::string_view::npos) {
      piece = pos;
    }
    pos += static_cast<size_t>(d.width);
  }
  flush(s.size());
  return out;
}

std::string_view first_chars(std::string_view s, size_t n) {
  size_t pos = 0;
  for (size_t i = 0; i < n && pos < s.size(); ++i) pos += static_cast<size_t>(base::decode_char(s.substr(pos)).width);
  return s.substr(0, pos);
}

bool has_letter_or_digit(std::string_view s) {
  // Compiled on first use and kept for the life of the process.
  static const RE2* re = new RE2("[\\p{L}\\p{Nd}]");
  return RE2::PartialMatch(s, *re);
}

}  // namespace library::text
