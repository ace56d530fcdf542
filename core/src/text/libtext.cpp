/*
 * Produces the texts of library rows and the reader, and cuts summaries and search results into
 * pieces for display. split_tldr walks a TLDR line by line, gathers paragraph lines until flush
 * joins them, and passes each line's text through strip_emphasis. The row labels try their sources
 * in a fixed order and stop at the first that applies. Text is stepped through by whole decoded
 * characters where a cut could otherwise fall inside one.
 */
#include "text/libtext.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "protocol/rfc3339.h"
#include "text/fold.h"
#include "text/format.h"
#include "text/links.h"
#include "text/unicode.h"
#include "text/url.h"

namespace velmora {
namespace {

using unicode::trim;
using unicode::trim_start;

// Length in bytes of the character that starts at i, which must lie inside the text.
std::size_t char_len(std::string_view s, std::size_t i) {
  unicode::Char c = unicode::decode_at(s, i);
  return c.end - c.start;
}

bool starts_with_white(std::string_view s) {
  return !s.empty() && unicode::is_white_space(unicode::decode_at(s, 0).cp);
}

// Joins the gathered lines with spaces into one paragraph and empties the list for the next. With
// nothing gathered it does nothing, so several blank lines in a row make no empty paragraphs.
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
    // No other marker starts with the same character, so the search can end here. "**Bold** text"
    // leaves by this path: after "*" comes another "*", not white space, and the line stays a
    // paragraph line.
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::string source_label(const SummaryView& row) {
  if (!row.channel.empty()) return row.channel;
  if (row.sourceKind == "file") return "Local recording";
  if (row.sourceKind == "import") return "Imported transcript";
  auto url = parse_url(row.source);
  if (!url) return row.source;
  // A source that parses as a URL but has no host gives an empty label, not the raw text.
  if (!url->host) return "";
  std::string_view host = *url->host;
  if (host.size() > 3 && host.starts_with("www.")) host.remove_prefix(4);
  if (is_youtube_host(host)) return "YouTube";
  return std::string(host);
}

std::string date_label(std::string_view transcribed, const DateTime& now) {
  auto moment = parse_rfc3339(transcribed);
  if (!moment.ok()) return "";
  // Both moments are read in now's offset before days are compared. A time of 23:30 UTC on 4 March
  // seen at +01:00 falls on 5 March.
  CivilTime day = civil_time(moment->unix_seconds(), now.offset_seconds);
  CivilTime today = civil_time(now.unix_seconds(), now.offset_seconds);
  if (day.day_number == today.day_number) return "Today";
  // Day numbers run on across months and years, so this also holds on the first of a month. Future
  // days fall through to the plain date.
  if (day.day_number + 1 == today.day_number) return "Yesterday";
  std::string year = day.year != today.year ? fmt::format(" {}", day.year) : "";
  return fmt::format("{} {}{}", day.day, short_month_name(day.month), year);
}

std::optional<std::string> open_source_label(const TranscriptView& view) {
  // Asked before is_link, since a video's source may be a link as well and would get the general
  // label.
  if (view.youTube) return "Open on YouTube";
  if (is_link(view.source)) return "Open link";
  if (view.sourceKind == "file" && !view.source.empty()) return "Open recording";
  return std::nullopt;
}

std::string transcript_text(const std::vector<Paragraph>& paragraphs, bool timestamps) {
  std::string out;
  for (std::size_t i = 0; i < paragraphs.size(); ++i) {
    if (i > 0) out += "\n\n";
    const Paragraph& p = paragraphs[i];
    if (timestamps) {
      // NaN and negative starts read as the beginning.
      std::int64_t t = saturating_whole(std::floor(std::max(p.startS, 0.0)));
      // 3725.9 seconds become 3725 and read as [01:02:05]. The hours take more digits when they
      // pass 99.
      out += fmt::format("[{:02}:{:02}:{:02}] ", t / 3600, t % 3600 / 60, t % 60);
    }
    out += p.text;
  }
  return out;
}

// Plain pieces and matches alternate and together give back the whole text. For "a cat sat" with a
// match on bytes 2 to 5 and first_match 4, the result is "a ", "cat" numbered 4, and " sat".
std::vector<Segment> highlight_segments(std::string_view text, const std::vector<TermView>& terms,
                                        std::size_t first_match) {
  std::vector<Segment> segments;
  std::vector<MatchRange> ranges;
  if (!terms.empty()) ranges = find_matches(text, terms);
  // One plain piece is returned even for an empty text, which keeps the result from being empty.
  if (ranges.empty()) {
    segments.push_back(Segment{std::string(text), std::nullopt});
    return segments;
  }
  std::size_t p = 0;
  std::size_t n = first_match;
  // The walk relies on ranges in ascending order that do not overlap, because p only marks where
  // the last match ended.
  for (const MatchRange& r : ranges) {
    if (p < r.start) segments.push_back(Segment{std::string(text.substr(p, r.start - p)), std::nullopt});
    segments.push_back(Segment{std::string(text.substr(r.start, r.end - r.start)), n++});
    p = r.end;
  }
  if (p < text.size()) segments.push_back(Segment{std::string(text.substr(p)), std::nullopt});
  return segments;
}

bool is_link(std::string_view text) {
  // The schemes are ASCII, so comparing bytes is comparing characters.
  return unicode::starts_with_ascii_ci(text, "http://") || unicode::starts_with_ascii_ci(text, "https://");
}

// Scans from left to right and drops a marker only when its partner follows. The text between a
// pair is copied without a second scan, so "**a __b__**" gives "a __b__".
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
      // The search starts one character after the opening marker, so "****" has no closing partner
      // and stays as written, while "***a**" gives "*a".
      std::size_t close = line.find(marker, inner + char_len(line, inner));
      if (close == std::string_view::npos) continue;
      out.append(line.substr(inner, close - inner));
      i = close + marker.size();
      applied = true;
      break;
    }
    if (applied) continue;
    // Copying the whole character keeps a multi-byte one from being split.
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
  // The last line sets start to size + 1, which ends the loop. Equality must still enter it, so
  // that an empty text or one after a final line break counts as an empty line.
  while (start <= tldr.size()) {
    std::size_t nl = tldr.find('\n', start);
    std::string_view raw = tldr.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    start = nl == std::string_view::npos ? tldr.size() + 1 : nl + 1;
    if (raw.ends_with('\r')) raw.remove_suffix(1);

    // The trimmed line decides what kind of line it is; raw is kept because its leading white
    // space marks a continued bullet.
    std::string_view line = trim(raw);
    if (line.empty()) {
      flush(pending, outline.prose);
    } else if (auto rest = bullet_rest(line)) {
      flush(pending, outline.prose);
      outline.bullets.push_back(strip_emphasis(*rest));
    } else if (!outline.bullets.empty() && pending.empty() && starts_with_white(raw)) {
      // An indented line continues the last bullet as long as no paragraph is being gathered, even
      // after a blank line.
      outline.bullets.back() += ' ';
      outline.bullets.back() += strip_emphasis(line);
    } else {
      pending.push_back(strip_emphasis(line));
    }
  }
  // The last paragraph often has no blank line after it and would be lost without this.
  flush(pending, outline.prose);
  return outline;
}

std::string grouping_summary(std::int64_t transcripts, std::int64_t groups) {
  // Zero transcripts skip the counts, whatever the number of groups.
  if (transcripts == 0) return "Nothing to group";
  std::string what = fmt::format("{} {}", transcripts, transcripts == 1 ? "transcript" : "transcripts");
  std::string into = fmt::format("{} {}", groups, groups == 1 ? "group" : "groups");
  return fmt::format("Sorted {} into {}", what, into);
}

}  // namespace velmora
