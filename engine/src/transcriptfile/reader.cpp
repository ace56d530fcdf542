#include <fcntl.h>
#include <fmt/format.h>
#include <re2/re2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <limits>

#include "base/os.h"
#include "base/unicode.h"
#include "base/url.h"
#include "filenames/filename.h"
#include "transcriptfile/transcriptfile.h"

namespace transcriptfile {

namespace {

const RE2& markdown_meta_re() {
  static const RE2 re(R"(^- \*\*([^*]+):\*\* (.+)$)");
  return re;
}
const RE2& text_meta_re() {
  static const RE2 re(R"(^([A-Z][A-Za-z ]*): (.+)$)");
  return re;
}
const RE2& timestamp_re() {
  static const RE2 re(R"(^(?:\*\*)?\[([0-9]+:[0-9]{2}:[0-9]{2})\](?:\*\*)?[\t\n\f\r ]*)");
  return re;
}

std::string_view trim(std::string_view s) { return base::trim_space(s); }

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (;;) {
    size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
}

// Local time of that day at hour:00:00, the earlier instant when it falls
// twice, nothing when it does not exist.
std::optional<ZonedTime> local_at(const Date& d, int hour) {
  std::optional<time_t> best;
  for (int isdst : {0, 1, -1}) {
    struct tm tm {};
    tm.tm_year = d.year - 1900;
    tm.tm_mon = d.month - 1;
    tm.tm_mday = d.day;
    tm.tm_hour = hour;
    tm.tm_isdst = isdst;
    time_t t = mktime(&tm);
    if (t == static_cast<time_t>(-1) && tm.tm_year != d.year - 1900) continue;
    struct tm back {};
    if (!localtime_r(&t, &back)) continue;
    if (back.tm_year != d.year - 1900 || back.tm_mon != d.month - 1 || back.tm_mday != d.day || back.tm_hour != hour ||
        back.tm_min != 0 || back.tm_sec != 0)
      continue;
    if (!best || t < *best) best = t;
  }
  if (!best) return std::nullopt;
  return to_local(std::chrono::sys_time<Nanos>(std::chrono::seconds(*best)));
}

// Whole seconds as a duration; a clock beyond what a duration holds stays
// at the largest one instead of wrapping around.
Nanos clock_duration(int64_t seconds) {
  constexpr int64_t max_seconds = std::numeric_limits<Nanos::rep>::max() / 1000000000;
  if (seconds > max_seconds) return Nanos::max();
  return std::chrono::seconds(seconds);
}

}  // namespace

std::string file_ext(std::string_view path) { return filenames::split_ext(path).second; }

bool has_transcript_ext(std::string_view path) {
  std::string ext = file_ext(path);
  return base::equal_fold(ext, ".txt") || base::equal_fold(ext, ".md");
}

std::optional<std::pair<int64_t, std::string_view>> scan_int(std::string_view text) {
  // Leading Unicode white space.
  while (!text.empty()) {
    base::DecodedChar d = base::decode_char(text);
    if (!d.valid || !base::is_white_space(d.ch)) break;
    text.remove_prefix(static_cast<size_t>(d.width));
  }
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  size_t n = 0;
  uint64_t value = 0;
  const uint64_t limit =
      negative ? uint64_t(std::numeric_limits<int64_t>::max()) + 1 : uint64_t(std::numeric_limits<int64_t>::max());
  while (n < text.size() && text[n] >= '0' && text[n] <= '9') {
    uint64_t digit = static_cast<uint64_t>(text[n] - '0');
    if (value > (limit - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
    ++n;
  }
  if (n == 0) return std::nullopt;
  int64_t v = negative ? static_cast<int64_t>(0 - value) : static_cast<int64_t>(value);
  if (negative && value == uint64_t(std::numeric_limits<int64_t>::max()) + 1) v = std::numeric_limits<int64_t>::min();
  return std::make_pair(v, text.substr(n));
}

int64_t parse_clock(std::string_view text) {
  auto h = scan_int(text);
  if (!h || h->second.empty() || h->second[0] != ':') return 0;
  auto m = scan_int(h->second.substr(1));
  if (!m || m->second.empty() || m->second[0] != ':') return 0;
  auto s = scan_int(m->second.substr(1));
  if (!s) return 0;
  int64_t total = 0, part = 0;
  if (__builtin_mul_overflow(h->first, int64_t(3600), &total)) return 0;
  if (__builtin_mul_overflow(m->first, int64_t(60), &part)) return 0;
  if (__builtin_add_overflow(total, part, &total)) return 0;
  if (__builtin_add_overflow(total, s->first, &total)) return 0;
  return total > 0 ? total : 0;
}

std::optional<Date> parse_date(std::string_view t) {
  if (t.size() != 10 || t[4] != '-' || t[7] != '-') return std::nullopt;
  auto digits = [&](size_t from, size_t len, int& out) {
    out = 0;
    for (size_t i = from; i < from + len; ++i) {
      if (t[i] < '0' || t[i] > '9') return false;
      out = out * 10 + (t[i] - '0');
    }
    return true;
  };
  Date d;
  if (!digits(0, 4, d.year) || !digits(5, 2, d.month) || !digits(8, 2, d.day)) return std::nullopt;
  std::chrono::year_month_day ymd{std::chrono::year(d.year), std::chrono::month(static_cast<unsigned>(d.month)),
                                  std::chrono::day(static_cast<unsigned>(d.day))};
  if (!ymd.ok()) return std::nullopt;
  return d;
}

std::optional<ZonedTime> noon_local(const Date& d) {
  if (auto t = local_at(d, 12)) return t;
  return local_at(d, 13);
}

base::Result<TranscriptFile> parse_transcript(std::string_view content, const std::string& path) {
  std::string text = base::to_valid_utf8(content);
  // Windows line ends.
  std::string unix;
  unix.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    unix += text[i];
  }
  std::vector<std::string_view> lines = split_lines(unix);
  const bool markdown = base::equal_fold(file_ext(path), ".md");

  TranscriptFile out;
  std::string_view title = trim(lines[0]);
  if (markdown && !title.empty() && title[0] == '#') title = trim(title.substr(1));
  out.title = std::string(title);

  size_t sep = lines.size();
  for (size_t i = 1; i < lines.size(); ++i) {
    std::string_view t = trim(lines[i]);
    if (markdown ? t == "## Transcript" : t.empty()) {
      sep = i;
      break;
    }
  }
  if (markdown && sep == lines.size()) return base::Error("not a velmora transcript (no \"## Transcript\" heading)");

  const RE2& meta = markdown ? markdown_meta_re() : text_meta_re();
  bool recognised = false;
  for (size_t i = 1; i < sep; ++i) {
    std::string_view line = trim(lines[i]);
    std::string key, value;
    if (!RE2::FullMatch(line, meta, &key, &value)) continue;
    if (key == "Source") {
      // A link never keeps a user name or password.
      out.source = base::strip_url_user(value);
    } else if (key == "Channel") {
      out.channel = value;
    } else if (key == "Uploaded") {
      out.uploaded = value;
    } else if (key == "Duration") {
      out.duration = clock_duration(parse_clock(value));
    } else if (key == "Language") {
      out.language = value;
    } else if (key == "Model") {
      out.model = value;
    } else if (key == "Transcribed") {
      if (auto d = parse_date(value)) out.transcribed = noon_local(*d);
    } else {
      continue;
    }
    recognised = true;
  }
  if (!markdown && !recognised)
    return base::Error("not a velmora transcript (no Source/Model/Language metadata lines)");

  bool timed = true;
  std::vector<std::string_view> collected;
  auto flush_paragraph = [&] {
    if (collected.empty()) return;
    std::string joined;
    for (size_t i = 0; i < collected.size(); ++i) {
      if (i) joined += ' ';
      joined += collected[i];
    }
    collected.clear();
    Paragraph p;
    re2::StringPiece input(joined), groups[2];
    if (timestamp_re().Match(input, 0, input.size(), RE2::ANCHOR_START, groups, 2)) {
      p.start = clock_duration(parse_clock(std::string_view(groups[1].data(), groups[1].size())));
      joined.erase(0, groups[0].size());
    } else {
      timed = false;
    }
    if (joined.empty()) return;
    p.text = std::move(joined);
    out.paragraphs.push_back(std::move(p));
  };
  for (size_t i = sep + 1; i < lines.size(); ++i) {
    std::string_view t = trim(lines[i]);
    if (t.empty())
      flush_paragraph();
    else
      collected.push_back(t);
  }
  flush_paragraph();

  for (size_t i = 0; i < out.paragraphs.size(); ++i) {
    if (i) out.text += "\n\n";
    out.text += out.paragraphs[i].text;
  }
  if (out.text.empty()) return base::Error("no transcript text found");
  out.timed = timed && !out.paragraphs.empty();
  if (!out.timed)
    for (auto& p : out.paragraphs) p.start = Nanos(0);
  return out;
}

base::Result<TranscriptFile> read_transcript_file(int fd, const std::string& path) {
  base::File file(fd, path);
  auto content = file.read_all();
  (void)file.close();
  if (!content.ok()) {
    // A failed read gives the system error itself, without the path.
    if (int e = content.error().own_errno(); e != 0) return base::Error(base::os_error_text(e), {}, e);
    return content.error();
  }
  return parse_transcript(*content, path);
}

namespace {

std::string size_text(int64_t bytes) {
  constexpr int64_t mib = int64_t(1) << 20;
  if (bytes >= mib && bytes % mib == 0) return fmt::format("{} MiB", bytes / mib);
  return fmt::format("{} bytes", bytes);
}

base::Error refused(const std::string& why) { return base::Error::wrap("cannot read input", base::Error(why)); }

base::Error too_large(const std::string& path, int64_t max_bytes) {
  return refused(fmt::format("{} is larger than {}, the most a transcript file may hold", path, size_text(max_bytes)));
}

}  // namespace

base::Result<TranscriptFile> read_import_file(const base::Context& ctx, const std::string& path, int64_t max_bytes) {
  if (ctx.is_done()) return base::canceled_error();
  if (path.find('\0') != std::string::npos) return base::input_error(path, EINVAL);
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return base::input_error(path, errno);
  base::File file(fd, path);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return base::input_error(path, errno);
  if (!S_ISREG(st.st_mode)) return refused(fmt::format("{} is not a regular file", path));
  if (st.st_size > max_bytes) return too_large(path, max_bytes);
  // Reads of a regular file never wait; clear the flag all the same.
  if (int fl = ::fcntl(fd, F_GETFL); fl >= 0) (void)::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);

  constexpr size_t chunk = 64 * 1024;
  std::string content;
  content.reserve(static_cast<size_t>(st.st_size));
  for (;;) {
    if (ctx.is_done()) return base::canceled_error();
    // One byte past the cap tells a file that grew while it was read.
    const int64_t room = max_bytes + 1 - static_cast<int64_t>(content.size());
    const size_t want = static_cast<size_t>(std::min<int64_t>(room, chunk));
    const size_t at = content.size();
    content.resize(at + want);
    auto n = file.read(content.data() + at, want);
    if (!n.ok()) {
      // A failed read gives the system error itself, without the path.
      if (int e = n.error().own_errno(); e != 0) return base::Error(base::os_error_text(e), {}, e);
      return n.error();
    }
    content.resize(at + *n);
    if (*n == 0) break;
    if (static_cast<int64_t>(content.size()) > max_bytes) return too_large(path, max_bytes);
  }
  (void)file.close();
  if (ctx.is_done()) return base::canceled_error();
  return parse_transcript(content, path);
}

base::Result<TranscriptFile> read_transcript_file(const std::string& path) {
  auto f = base::File::open(path, O_RDONLY | O_CLOEXEC);
  if (!f.ok()) return f.error();
  return read_transcript_file(f->release(), path);
}

}  // namespace transcriptfile
