#include "text/libtext.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <fmt/format.h>

namespace velmora {
namespace {

// Byte length of the character that starts at i (1 for a broken sequence).
std::size_t char_len(std::string_view s, std::size_t i) {
  auto at = static_cast<int32_t>(i);
  UChar32 c = 0;
  U8_NEXT(s.data(), at, static_cast<int32_t>(s.size()), c);
  (void)c;
  return static_cast<std::size_t>(at) - i;
}

// The character at i and its length, or a negative value for broken bytes.
UChar32 char_at(std::string_view s, std::size_t i, std::size_t* len) {
  auto at = static_cast<int32_t>(i);
  UChar32 c = 0;
  U8_NEXT(s.data(), at, static_cast<int32_t>(s.size()), c);
  *len = static_cast<std::size_t>(at) - i;
  return c;
}

bool white_at(std::string_view s, std::size_t i, std::size_t* len) {
  UChar32 c = char_at(s, i, len);
  return c >= 0 && u_isUWhiteSpace(c);
}

std::string_view trim_start(std::string_view s) {
  std::size_t i = 0;
  std::size_t len = 0;
  while (i < s.size() && white_at(s, i, &len)) i += len;
  return s.substr(i);
}

std::string_view trim_end(std::string_view s) {
  // Walk forwards so multi-byte white space is found on its boundary.
  std::size_t end = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t len = 0;
    bool white = white_at(s, i, &len);
    i += len;
    if (!white) end = i;
  }
  return s.substr(0, end);
}

std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

bool starts_with_white(std::string_view s) {
  std::size_t len = 0;
  return !s.empty() && white_at(s, 0, &len);
}

void flush(std::vector<std::string>& pending, std::vector<std::string>& prose) {
  if (pending.empty()) return;
  std::string joined;
  for (std::size_t i = 0; i < pending.size(); ++i) {
    if (i > 0) joined += ' ';
    joined += pending[i];
  }
  prose.push_back(std::move(joined));
  pending.clear();
}

// The rest of a bullet line after its marker, or nothing when the line is
// not a bullet ("-no space" is a paragraph line).
std::optional<std::string_view> bullet_rest(std::string_view line) {
  static constexpr std::string_view markers[] = {"*", "-", "\u2022"};
  for (auto marker : markers) {
    if (!line.starts_with(marker)) continue;
    std::string_view rest = line.substr(marker.size());
    if (starts_with_white(rest)) return trim_start(rest);
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

bool is_link(std::string_view text) {
  std::string head;
  for (char c : text.substr(0, 8)) {
    head += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return head.starts_with("http://") || head.starts_with("https://");
}

std::string strip_emphasis(std::string_view line) {
  static constexpr std::string_view markers[] = {"**", "__"};
  std::string out;
  std::size_t i = 0;
  while (i < line.size()) {
    bool applied = false;
    for (auto marker : markers) {
      std::string_view rest = line.substr(i);
      if (!rest.starts_with(marker) || rest.size() <= marker.size()) continue;
      // The emphasised text holds at least one character.
      std::size_t inner = i + marker.size();
      std::size_t close = line.find(marker, inner + char_len(line, inner));
      if (close == std::string_view::npos) continue;
      out.append(line.substr(inner, close - inner));
      i = close + marker.size();
      applied = true;
      break;
    }
    if (applied) continue;
    std::size_t len = char_len(line, i);
    out.append(line.substr(i, len));
    i += len;
  }
  return std::string(trim(out));
}

TldrOutline split_tldr(std::string_view tldr) {
  TldrOutline outline;
  std::vector<std::string> pending;
  std::size_t start = 0;
  while (start <= tldr.size()) {
    std::size_t nl = tldr.find('\n', start);
    std::string_view raw =
        tldr.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    start = nl == std::string_view::npos ? tldr.size() + 1 : nl + 1;
    if (raw.ends_with('\r')) raw.remove_suffix(1);

    std::string_view line = trim(raw);
    if (line.empty()) {
      flush(pending, outline.prose);
    } else if (auto rest = bullet_rest(line)) {
      flush(pending, outline.prose);
      outline.bullets.push_back(strip_emphasis(*rest));
    } else if (!outline.bullets.empty() && pending.empty() && starts_with_white(raw)) {
      outline.bullets.back() += ' ';
      outline.bullets.back() += strip_emphasis(line);
    } else {
      pending.push_back(strip_emphasis(line));
    }
  }
  flush(pending, outline.prose);
  return outline;
}

std::string grouping_summary(std::int64_t transcripts, std::int64_t groups) {
  if (transcripts == 0) return "Nothing to group";
  std::string what = fmt::format("{} {}", transcripts, transcripts == 1 ? "transcript" : "transcripts");
  std::string into = fmt::format("{} {}", groups, groups == 1 ? "group" : "groups");
  return fmt::format("Sorted {} into {}", what, into);
}

}  // namespace velmora
