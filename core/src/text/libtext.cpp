#include "text/libtext.h"

#include <fmt/format.h>

#include "text/unicode.h"

namespace velmora {
namespace {

using unicode::trim;
using unicode::trim_start;

std::size_t char_len(std::string_view s, std::size_t i) {
  unicode::Char c = unicode::decode_at(s, i);
  return c.end - c.start;
}

bool starts_with_white(std::string_view s) {
  return !s.empty() && unicode::is_white_space(unicode::decode_at(s, 0).cp);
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
  // The schemes are ASCII, so comparing bytes is comparing characters.
  return unicode::starts_with_ascii_ci(text, "http://") || unicode::starts_with_ascii_ci(text, "https://");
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
