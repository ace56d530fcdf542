#pragma once
// Text from outside (titles, sources, folders, errors, model names) made
// safe to show: it reads in logical order and stays inside its row.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// Combining marks kept on one base character; more only stack out of the
// row (no script needs more than a few).
inline constexpr std::size_t kMaxStackedMarks = 4;

// The text as it may be shown: invalid UTF-8 becomes U+FFFD; the
// direction embeddings, overrides and isolates (U+202A..U+202E,
// U+2066..U+2069) are dropped so the text can't reorder itself or what
// stands after it; control characters other than tab and line feed are
// dropped; at most kMaxStackedMarks non-spacing or enclosing marks follow
// a character. Line feeds and tabs stay.
// With `utf16_map`, it gets for each UTF-16 offset of the text (and its
// end) the offset in the shown text, for marks that were placed on it.
std::string display_text(std::string_view text, std::vector<int>* utf16_map = nullptr);

// The same for a one-line place (a title, a path, a tooltip's first line):
// line breaks and tabs become one space each.
std::string display_line(std::string_view text, std::vector<int>* utf16_map = nullptr);

// An offset of the original text moved onto the shown text.
int shown_offset(const std::vector<int>& utf16_map, int offset);

// Ranges (`start`, `length` in UTF-16 units) of a text moved onto its shown
// form; a range that lay only on dropped characters becomes empty.
template <class Range>
void move_ranges(const std::vector<int>& utf16_map, std::vector<Range>& ranges) {
  for (Range& r : ranges) {
    const int start = shown_offset(utf16_map, r.start);
    const int end = shown_offset(utf16_map, r.start + r.length);
    r.start = start;
    r.length = end - start;
  }
}

}  // namespace velmora
