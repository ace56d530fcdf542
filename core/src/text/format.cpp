/*
 * Produces the English display text for sizes, lengths, dates, languages, paths and lists, with
 * the calendar arithmetic the dates need. Doubles are rounded into saturating 64-bit numbers
 * before integer division splits them into units. Instants stay epoch seconds until civil_time
 * shifts them by an offset and breaks them into calendar parts; unix_seconds_of goes the other
 * way. transcript_header sits on top and joins the length, language and date helpers into two
 * lines.
 */
#include "text/format.h"

#include <array>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "protocol/rfc3339.h"
#include "text/links.h"
#include "text/unicode.h"

namespace velmora {

namespace {

constexpr std::array<std::string_view, 12> kShortMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<std::string_view, 12> kFullMonths = {"January",   "February", "March",    "April",
                                                          "May",       "June",     "July",     "August",
                                                          "September", "October",  "November", "December"};

constexpr std::array<KnownLanguage, 13> kLanguages = {{{"en", "English"},
                                                       {"sk", "Slovak"},
                                                       {"cs", "Czech"},
                                                       {"de", "German"},
                                                       {"fr", "French"},
                                                       {"es", "Spanish"},
                                                       {"it", "Italian"},
                                                       {"pl", "Polish"},
                                                       {"hu", "Hungarian"},
                                                       {"uk", "Ukrainian"},
                                                       {"ru", "Russian"},
                                                       {"pt", "Portuguese"},
                                                       {"nl", "Dutch"}}};

// Rounds toward negative infinity, where plain division truncates toward zero. One second before
// 1970 must fall on day -1, but -1 / 86400 is 0.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t days_from_civil(std::int64_t y, int m, int d) {
  // Years are counted from March, which puts the leap day last; January and February therefore
  // belong to the year before.
  y -= m <= 2;
  const std::int64_t era = floor_div(y, 400);
  const std::int64_t yoe = y - era * 400;
  // Day of the March-based year, from 0. The 153 is the length of five months in a row from March,
  // and the division spreads their 30s and 31s: 1 May has month index 2, and (306 + 2) / 5 = 61 =
  // 31 + 30.
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // A 400-year era has 146097 days, and 719468 days separate 0000-03-01 from 1970-01-01. For
  // 1970-01-01 the era is 4 and doe 135080, so 584388 + 135080 - 719468 = 0.
  return era * 146097 + doe - 719468;
}

void civil_from_days(std::int64_t z, std::int64_t& y, int& m, int& d) {
  z += 719468;
  const std::int64_t era = floor_div(z, 146097);
  const std::int64_t doe = z - era * 146097;
  // Takes the leap days out before dividing by 365, so the last day of a leap year doesn't spill
  // into the next. On the era's final day, 146096 - 100 + 4 - 1 = 145999, which gives year 399 and
  // not 400.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Reverses the month formula of days_from_civil: 0 is March, 10 and 11 are January and February,
  // whose year is moved forward again below.
  const std::int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = yoe + era * 400 + (m <= 2);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::int64_t saturating_whole(double x) {
  if (std::isnan(x)) return 0;
  // 2^63 is exactly representable; anything at or above it saturates.
  if (x >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  // Strictly below, because -2^63 itself fits the type and converts exactly.
  if (x < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(x);
}

std::int64_t round_half_up(double x) { return saturating_whole(std::floor(x + 0.5)); }

std::string_view short_month_name(int month) {
  return month >= 1 && month <= 12 ? kShortMonths[month - 1] : std::string_view();
}

std::string_view full_month_name(int month) {
  return month >= 1 && month <= 12 ? kFullMonths[month - 1] : std::string_view();
}

CivilTime civil_time(std::int64_t unix_seconds, std::int64_t offset_seconds) {
  const std::int64_t local = unix_seconds + offset_seconds;
  CivilTime t;
  t.day_number = floor_div(local, 86400);
  // Since the day was floored, this lies in 0..86399 even before 1970, and the clock parts can't
  // turn negative.
  const std::int64_t secs = local - t.day_number * 86400;
  t.hour = static_cast<int>(secs / 3600);
  t.minute = static_cast<int>((secs % 3600) / 60);
  t.second = static_cast<int>(secs % 60);
  civil_from_days(t.day_number, t.year, t.month, t.day);
  return t;
}

std::int64_t unix_seconds_of(std::int64_t year, int month, int day, int hour, int minute, int second) {
  return days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

std::string size_text(double megabytes) {
  // From 999.5 on, rounding would print "1000 MB", so the GB form takes over there: 999.5 gives 10
  // tenths, shown as "1 GB".
  if (megabytes < 999.5) return fmt::format("{} MB", round_half_up(megabytes));
  // Rounds once, in tenths of a GB of 1000 MB, and then splits digits, so a carry reaches the
  // whole part: 1960 MB is 20 tenths, "2 GB".
  const std::int64_t tenths = round_half_up(megabytes / 100);
  if (tenths % 10 != 0) return fmt::format("{}.{} GB", tenths / 10, tenths % 10);
  return fmt::format("{} GB", tenths / 10);
}

std::string minutes_text(double seconds) {
  // Rounding comes before the split into hours, so 3570 s becomes 60 minutes and reads "1 h",
  // never "60 min". Zero or negative lengths show as 1 min.
  const std::int64_t n = std::max<std::int64_t>(1, round_half_up(seconds / 60));
  if (n < 60) return fmt::format("{} min", n);
  const std::int64_t h = n / 60, m = n % 60;
  if (m > 0) return fmt::format("{} h {} min", h, m);
  return fmt::format("{} h", h);
}

std::string eta_text(double seconds) {
  if (seconds < 60) return "less than a minute left";
  return fmt::format("about {} left", minutes_text(seconds));
}

std::optional<YmdParts> parse_ymd(std::string_view text) {
  // The length check must come first, as the fixed indexes below rely on it. Text after the tenth
  // character is ignored, so a full timestamp parses by its date.
  if (text.size() < 10) return std::nullopt;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (!is_digit(text[i])) return std::nullopt;
  if (text[4] != '-' || text[7] != '-') return std::nullopt;
  const int month = (text[5] - '0') * 10 + (text[6] - '0');
  if (month < 1 || month > 12) return std::nullopt;
  return YmdParts{std::string(text.substr(0, 4)), month, (text[8] - '0') * 10 + (text[9] - '0')};
}

std::string short_date(std::string_view text) {
  // "2024-03-05" becomes "5 Mar"; text that doesn't parse is returned unchanged.
  if (auto ymd = parse_ymd(text)) return fmt::format("{} {}", ymd->day, short_month_name(ymd->month));
  return std::string(text);
}

std::string relative_date(std::int64_t moment_unix_seconds, std::int64_t now_unix_seconds,
                          std::int64_t now_offset_seconds) {
  const CivilTime moment = civil_time(moment_unix_seconds, now_offset_seconds);
  const CivilTime now = civil_time(now_unix_seconds, now_offset_seconds);
  const std::string at = fmt::format("at {:02}:{:02}", moment.hour, moment.minute);
  // Calendar days are compared, not elapsed hours: 23:50 seen at 00:10 is already "yesterday". A
  // moment on a later day than now takes the full "on ..." form.
  if (moment.day_number == now.day_number) return fmt::format("today {}", at);
  if (moment.day_number + 1 == now.day_number) return fmt::format("yesterday {}", at);
  const std::string year = moment.year != now.year ? fmt::format(" {}", moment.year) : std::string();
  return fmt::format("on {} {}{} {}", moment.day, full_month_name(moment.month), year, at);
}

std::int64_t instant_of(const DateTime& t) {
  // The fields are local to the value's own offset, so subtracting it gives UTC: 12:00 at +7200 s
  // is 10:00 UTC.
  return unix_seconds_of(t.year, static_cast<int>(t.month), static_cast<int>(t.day), static_cast<int>(t.hour),
                         static_cast<int>(t.minute), static_cast<int>(std::min<std::uint32_t>(t.second, 59))) -
         t.offset_seconds;
}

std::string relative_date(const DateTime& moment, const DateTime& now) {
  return relative_date(instant_of(moment), instant_of(now), now.offset_seconds);
}

std::span<const KnownLanguage> known_languages() { return kLanguages; }

std::string language_name(std::string_view code) {
  // An unlisted code is shown as it stands.
  for (const KnownLanguage& l : kLanguages)
    if (l.code == code) return std::string(l.name);
  return std::string(code);
}

std::string home_relative(std::string_view path, std::string_view home) {
  while (!home.empty() && home.back() == '/') home.remove_suffix(1);
  // A home of "/" is empty after the trimming, and then no path is shortened.
  if (home.empty()) return std::string(path);
  if (path == home) return "~";
  // The slash test keeps a sibling folder out: with home "/home/u", "/home/u2/x" stays whole while
  // "/home/u/x" becomes "~/x".
  if (path.size() > home.size() && path.starts_with(home) && path[home.size()] == '/')
    return fmt::format("~{}", path.substr(home.size()));
  return std::string(path);
}

std::string capitalize_first(std::string_view text) {
  if (text.empty()) return {};
  const unicode::Char first = unicode::decode_at(text, 0);
  if (!first.valid) return std::string(text);
  std::string out = unicode::to_upper(text.substr(0, first.end));
  out.append(text.substr(first.end));
  return out;
}

std::string join_list(const std::vector<std::string>& items) {
  if (items.empty()) return {};
  if (items.size() == 1) return items.front();
  std::string head = items.front();
  // Stops before the last item, which "and" joins: a, b, c gives "a, b and c", and two items skip
  // the loop.
  for (std::size_t i = 1; i + 1 < items.size(); ++i) {
    head += ", ";
    head += items[i];
  }
  return fmt::format("{} and {}", head, items.back());
}

std::string transcript_header(const TranscriptView& view, const DateTime& now) {
  std::string first;
  if (view.sourceKind == "import") {
    first = fmt::format("Imported from {}", view.source);
  } else if (view.sourceKind == "file") {
    first = fmt::format("Local recording, {}", view.source);
  } else {
    std::string site;
    if (view.youTube) {
      site = "YouTube";
    } else if (auto link = parse_web_link(view.source)) {
      std::string_view host = *link->host;
      if (host.starts_with("www.")) host.remove_prefix(4);
      site = std::string(host);
    } else {
      site = view.source;
    }
    // Without a channel the line starts at the site, as in "On YouTube".
    first = view.channel.empty() ? fmt::format("On {}", site) : fmt::format("{} on {}", view.channel, site);
    if (!view.uploaded.empty()) {
      auto ymd = parse_ymd(view.uploaded);
      // Only an exact ten-character date is rewritten. parse_ymd also accepts longer text, whose
      // remainder would be lost, so that is shown as received.
      const std::string date = ymd && view.uploaded.size() == 10
                                   ? fmt::format("{} {} {}", ymd->day, full_month_name(ymd->month), ymd->year)
                                   : view.uploaded;
      first += fmt::format(", uploaded {}", date);
    }
  }

  // "auto" names no language, so it counts as unknown, like an empty code.
  const std::string language =
      view.language.empty() || view.language == "auto" ? std::string() : language_name(view.language);
  std::string length = language;
  // A known length absorbs the language, as in "12 min of English"; otherwise the language stands
  // alone, or `length` stays empty.
  if (view.durationS > 0) {
    length = minutes_text(view.durationS);
    if (!language.empty()) length = fmt::format("{} of {}", length, language);
  }
  std::string tail = view.model.empty() ? std::string("added") : fmt::format("transcribed with {}", view.model);
  // A time that doesn't parse leaves the date phrase out and keeps the rest.
  if (auto when = parse_rfc3339(view.transcribed)) tail += " " + relative_date(*when, now);
  // With neither length nor language the tail opens the line and needs the capital: "Added today
  // at 09:30".
  const std::string second = length.empty() ? capitalize_first(tail) : fmt::format("{}, {}", length, tail);
  return first + "\n" + second;
}

}  // namespace velmora
