// Grouping of timed speech segments into paragraphs.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace base {

struct Segment {
  std::string text;
  std::chrono::nanoseconds start{0};
  std::chrono::nanoseconds end{0};
};

struct Paragraph {
  std::string text;
  std::chrono::nanoseconds start{0};
};

// Joins consecutive segment texts (trimmed, blank ones skipped) with one
// blank; a pause of more than 2 s starts a new paragraph; a paragraph closes
// at 1200 characters, or at 600 and more after a segment ending a sentence.
std::vector<Paragraph> group_paragraphs(const std::vector<Segment>& segments);
inline std::vector<Paragraph> paragraphs_from_segments(const std::vector<Segment>& segments) {
  return group_paragraphs(segments);
}

// True when the text ends with ".", "!", "?" or "…", after any closing quotes,
// apostrophes, parentheses or square brackets.
bool ends_sentence(std::string_view text);

}  // namespace base
