/*
 * Folds timed segments into paragraphs in one pass: text gathers in cur until a long pause, the
 * hard length limit, or a sentence end past the soft limit moves it to out. For that last case
 * ends_sentence decodes the segment from its back.
 */
#include "base/paragraphs.h"

#include "base/unicode.h"

namespace base {

namespace {
constexpr size_t kCloseAt = 1200;
constexpr size_t kSentenceCloseAt = 600;
constexpr std::chrono::nanoseconds kPause = std::chrono::seconds(2);

bool is_closing(char32_t c) { return c == '"' || c == '\'' || c == ')' || c == ']' || c == 0x2019 || c == 0x201D; }
}  // namespace

bool ends_sentence(std::string_view text) {
  while (!text.empty()) {
    const DecodedChar d = decode_last_char(text);
    if (!d.valid) return false;
    // Closing marks are peeled off until another character decides: for a full stop, a quote and a
    // parenthesis, the last two go and the stop gives true. Text of closing marks alone gives
    // false.
    if (!is_closing(d.ch)) return d.ch == '.' || d.ch == '!' || d.ch == '?' || d.ch == 0x2026;
    text.remove_suffix(d.width);
  }
  return false;
}

std::vector<Paragraph> group_paragraphs(const std::vector<Segment>& segments) {
  std::vector<Paragraph> out;
  Paragraph cur;
  size_t length = 0;
  std::chrono::nanoseconds prev_end{0};
  auto close = [&] {
    out.push_back(std::move(cur));
    cur = Paragraph{};
    length = 0;
  };
  for (const Segment& seg : segments) {
    const std::string_view text = trim_space(seg.text);
    // Blank segments leave prev_end alone, so their time counts towards the pause.
    if (text.empty()) continue;
    if (!cur.text.empty() && seg.start > prev_end && seg.start - prev_end > kPause) close();
    if (cur.text.empty()) {
      cur.start = seg.start;
    } else {
      cur.text += ' ';
      length += 1;
    }
    cur.text.append(text);
    length += char_count(text);
    prev_end = seg.end;
    // Checked once the whole segment is in, so a paragraph can pass the limit: 1190 characters, a
    // blank and 50 more close at 1241.
    if (length >= kCloseAt)
      close();
    else if (length >= kSentenceCloseAt && ends_sentence(text))
      close();
  }
  if (!cur.text.empty()) close();
  return out;
}

}  // namespace base
