/*
 * Rebuilds text one decoded character at a time, leaving out what could reorder it or pile up
 * outside its row. The multi-line and one-line forms share a single pass and differ in what breaks
 * and tabs turn into. On request that pass also fills a map from input to output UTF-16 offsets,
 * which shown_offset reads later.
 */
#include "text/display.h"

#include <algorithm>

#include <unicode/uchar.h>

#include "text/unicode.h"

namespace velmora {
namespace {

bool is_direction_control(char32_t cp) { return (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069); }

bool is_control(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

// Marks that draw on top of or around their base, taking no width of
// their own; spacing marks (Mc) advance like letters and can't stack.
bool is_stacking_mark(char32_t cp) {
  const auto t = u_charType(static_cast<UChar32>(cp));
  return t == U_NON_SPACING_MARK || t == U_ENCLOSING_MARK;
}

bool is_line_break(char32_t cp) {
  return cp == '\n' || cp == '\v' || cp == '\f' || cp == 0x85 || cp == 0x2028 || cp == 0x2029;
}

std::string clean(std::string_view text, bool one_line, std::vector<int>* map) {
  std::string out;
  out.reserve(text.size());
  std::size_t marks = 0;
  bool pending_cr = false;
  int units = 0;  // UTF-16 units written so far
  auto put = [&](char32_t cp) {
    unicode::append_utf8(out, cp);
    units += cp >= 0x10000 ? 2 : 1;
  };
  if (map) map->clear();
  for (std::size_t pos = 0; pos < text.size();) {
    const unicode::Char c = unicode::decode_at(text, pos);
    pos = c.end;
    const char32_t cp = c.cp;
    // "\r\n" is one break; a lone "\r" is one too.
    if (pending_cr && cp != '\n') put(one_line ? ' ' : '\n');
    pending_cr = false;
    // Recorded before this character is written, so a dropped one maps to where the next kept
    // character lands. A held "\r" must be written earlier, or the map would miss its break:
    // "a\r\nb" gives 0, 1, 1, 2 and the end 3.
    if (map) map->insert(map->end(), cp >= 0x10000 ? 2 : 1, units);
    if (cp == '\r') {
      pending_cr = true;
      marks = 0;
      continue;
    }
    if (is_line_break(cp) || cp == '\t') {
      put(one_line ? ' ' : (cp == '\t' ? '\t' : '\n'));
      marks = 0;
      continue;
    }
    // The mark count is left alone here, so a dropped control between combining marks can't
    // restart it.
    if (is_direction_control(cp) || is_control(cp)) continue;
    if (is_stacking_mark(cp)) {
      if (++marks > kMaxStackedMarks) continue;
    } else {
      marks = 0;
    }
    put(cp);
  }
  if (pending_cr) put(one_line ? ' ' : '\n');
  if (map) map->push_back(units);
  return out;
}

}  // namespace

std::string display_text(std::string_view text, std::vector<int>* utf16_map) { return clean(text, false, utf16_map); }

std::string display_line(std::string_view text, std::vector<int>* utf16_map) { return clean(text, true, utf16_map); }

int shown_offset(const std::vector<int>& utf16_map, int offset) {
  if (utf16_map.empty() || offset <= 0) return 0;
  // An offset past the end takes the last entry, the length of the shown text.
  return utf16_map[std::min<std::size_t>(static_cast<std::size_t>(offset), utf16_map.size() - 1)];
}

}  // namespace velmora
