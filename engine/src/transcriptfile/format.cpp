#include <fmt/format.h>

#include "base/timefmt.h"
#include "base/url.h"
#include "transcriptfile/internal.h"
#include "transcriptfile/transcriptfile.h"

namespace transcriptfile {

namespace internal {

// A value that must stay on its line: CR, LF, U+2028 and U+2029 become blanks,
// so a downloaded title cannot add metadata lines or a heading.
std::string one_line(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '\n' || c == '\r') {
      out += ' ';
    } else if (c == '\xE2' && i + 2 < s.size() && s[i + 1] == '\x80' && (s[i + 2] == '\xA8' || s[i + 2] == '\xA9')) {
      out += ' ';
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::string markdown_metadata(const Metadata& m) {
  std::string out;
  auto pairs = metadata_lines(m);
  for (const auto& [k, v] : pairs) out += fmt::format("- **{}:** {}\n", k, v);
  if (!pairs.empty()) out += '\n';
  return out;
}

}  // namespace internal

using internal::one_line;

namespace {

uint64_t whole_seconds(Nanos d) {
  if (d.count() <= 0) return 0;
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(d).count());
}

}  // namespace

std::string date_text(const ZonedTime& t) {
  using namespace std::chrono;
  auto local = t.instant + seconds(t.offset_seconds);
  year_month_day ymd{floor<days>(local)};
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                     static_cast<unsigned>(ymd.day()));
}

ZonedTime to_local(std::chrono::sys_time<Nanos> instant) {
  using namespace std::chrono;
  return ZonedTime{instant, base::local_utc_offset(floor<seconds>(instant).time_since_epoch().count())};
}

ZonedTime now_local() { return to_local(std::chrono::time_point_cast<Nanos>(std::chrono::system_clock::now())); }

std::string format_clock(uint64_t s) { return fmt::format("{:02}:{:02}:{:02}", s / 3600, (s % 3600) / 60, s % 60); }

std::vector<std::pair<std::string, std::string>> metadata_lines(const Metadata& m) {
  std::vector<std::pair<std::string, std::string>> out;
  auto text = [&](const char* key, const std::string& v) {
    if (!v.empty()) out.emplace_back(key, one_line(v));
  };
  // A stored link never carries a user name or password.
  if (!m.source.empty()) out.emplace_back("Source", one_line(base::strip_url_user(m.source)));
  text("Channel", m.channel);
  text("Uploaded", m.uploaded);
  if (m.duration.count() != 0) out.emplace_back("Duration", format_clock(whole_seconds(m.duration)));
  text("Language", m.language);
  text("Model", m.model);
  if (m.transcribed) out.emplace_back("Transcribed", date_text(*m.transcribed));
  return out;
}

std::string render_markdown(const Metadata& m, const std::vector<Paragraph>& paragraphs, bool timestamps) {
  std::string out = fmt::format("# {}\n\n", one_line(m.title));
  out += internal::markdown_metadata(m);
  out += "## Transcript\n";
  for (const auto& p : paragraphs) {
    out += '\n';
    if (timestamps) out += fmt::format("**[{}]** ", format_clock(whole_seconds(p.start)));
    out += p.text;
    out += '\n';
  }
  return out;
}

std::string render_text(const Metadata& m, const std::vector<Paragraph>& paragraphs, bool timestamps) {
  std::string out = fmt::format("{}\n", one_line(m.title));
  for (const auto& [k, v] : metadata_lines(m)) out += fmt::format("{}: {}\n", k, v);
  for (const auto& p : paragraphs) {
    out += '\n';
    if (timestamps) out += fmt::format("[{}] ", format_clock(whole_seconds(p.start)));
    out += p.text;
    out += '\n';
  }
  return out;
}

}  // namespace transcriptfile
