/*
 * Turns RFC 3339 text into a DateTime and back, and moves a DateTime between its local fields and
 * Unix seconds. The parser works left to right on one string_view: a helper cuts what it read from
 * the front and returns nullptr, or returns an error text that parse_rfc3339 passes up at once, so
 * the first fault met wins. The fields hold local time with the offset kept beside them; the
 * conversions subtract or add that offset and leave the day arithmetic to the calendar functions.
 */
#include "protocol/rfc3339.h"

#include <cstdint>

#include <fmt/format.h>

#include "calendar/calendar.h"

namespace velmora {

namespace {

constexpr const char* out_of_range = "input is out of range";
constexpr const char* too_short = "premature end of input";
constexpr const char* invalid = "input contains invalid characters";
constexpr const char* too_long = "trailing input";

bool leap_year(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m must be 1 to 12, as it indexes the table; the parser checks the month before calling this.
// February gives 29 for 2024 and 28 for 1900.
unsigned days_in_month(int64_t y, unsigned m) {
  static constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap_year(y) ? 29 : days[m - 1];
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads between min and max digits at the front of s.
const char* number(std::string_view& s, std::size_t min, std::size_t max, int64_t& out) {
  // With min and max 2, "05:30" gives 5 and leaves ":30", while "5:30" fails at the colon as an
  // invalid character.
  if (s.size() < min) return too_short;
  out = 0;
  std::size_t i = 0;
  for (; i < max && i < s.size(); ++i) {
    if (!is_digit(s[i])) {
      if (i < min) return invalid;
      break;
    }
    out = out * 10 + (s[i] - '0');
  }
  s.remove_prefix(i);
  return nullptr;
}

const char* expect(std::string_view& s, char c) {
  if (s.empty()) return too_short;
  if (s.front() != c) return invalid;
  s.remove_prefix(1);
  return nullptr;
}

const char* offset(std::string_view& s, int32_t& out) {
  if (s.empty()) return too_short;
  if (s.front() == 'Z' || s.front() == 'z') {
    s.remove_prefix(1);
    out = 0;
    return nullptr;
  }
  bool negative = false;
  if (s.front() == '+') {
    s.remove_prefix(1);
  } else if (s.front() == '-') {
    negative = true;
    s.remove_prefix(1);
  } else if (s.starts_with("\xe2\x88\x92")) {  // U+2212 MINUS SIGN
    negative = true;
    s.remove_prefix(3);
  } else {
    return invalid;
  }
  if (s.size() < 2) return too_short;
  if (!is_digit(s[0]) || !is_digit(s[1])) return invalid;
  int32_t hours = (s[0] - '0') * 10 + (s[1] - '0');
  s.remove_prefix(2);
  if (const char* e = expect(s, ':')) return e;
  if (s.size() < 2) return too_short;
  // The second digit is tested first, so minutes "7x" are an invalid character while "75" is out
  // of range.
  if (!is_digit(s[1])) return invalid;
  if (s[0] >= '6' && s[0] <= '9') return out_of_range;
  if (!is_digit(s[0])) return invalid;
  int32_t minutes = (s[0] - '0') * 10 + (s[1] - '0');
  s.remove_prefix(2);
  int32_t seconds = hours * 3600 + minutes * 60;
  out = negative ? -seconds : seconds;
  return nullptr;
}

}  // namespace

int64_t DateTime::unix_seconds() const {
  int64_t days = common::days_from_civil({year, static_cast<int>(month), static_cast<int>(day)});
  // A leap second counts as second 59, so 23:59:60 and 23:59:59 give the same number.
  uint32_t s = second > 59 ? 59 : second;
  return days * 86400 + hour * 3600 + minute * 60 + s - offset_seconds;
}

DateTime DateTime::from_unix(int64_t seconds, uint32_t nanosecond, int32_t offset_seconds) {
  int64_t local = seconds + offset_seconds;
  // The quotient must round down for times before 1970: local -1 is then day -1 with rest 86399,
  // or 23:59:59. Rounding toward zero would leave a negative rest.
  int64_t days = common::floor_div(local, 86400);
  int64_t rest = local - days * 86400;
  DateTime t;
  const common::CivilDate date = common::civil_from_days(days);
  t.year = static_cast<int32_t>(date.year);
  t.month = static_cast<uint32_t>(date.month);
  t.day = static_cast<uint32_t>(date.day);
  t.hour = static_cast<uint32_t>(rest / 3600);
  t.minute = static_cast<uint32_t>(rest % 3600 / 60);
  t.second = static_cast<uint32_t>(rest % 60);
  t.nanosecond = nanosecond;
  t.offset_seconds = offset_seconds;
  return t;
}

DateTime DateTime::to_offset(int32_t offset) const { return from_unix(unix_seconds(), nanosecond, offset); }

Result<DateTime> parse_rfc3339(std::string_view s) {
  DateTime t;
  int64_t v = 0;
  if (const char* e = number(s, 4, 4, v)) return fail(e);
  t.year = static_cast<int32_t>(v);
  if (const char* e = expect(s, '-')) return fail(e);
  if (const char* e = number(s, 2, 2, v)) return fail(e);
  if (v < 1 || v > 12) return fail(out_of_range);
  t.month = static_cast<uint32_t>(v);
  if (const char* e = expect(s, '-')) return fail(e);
  if (const char* e = number(s, 2, 2, v)) return fail(e);
  if (v < 1 || v > 31) return fail(out_of_range);
  t.day = static_cast<uint32_t>(v);

  if (s.empty()) return fail(too_short);
  if (s.front() != 'T' && s.front() != 't' && s.front() != ' ') return fail(invalid);
  s.remove_prefix(1);

  if (const char* e = number(s, 2, 2, v)) return fail(e);
  if (v > 23) return fail(out_of_range);
  t.hour = static_cast<uint32_t>(v);
  if (const char* e = expect(s, ':')) return fail(e);
  if (const char* e = number(s, 2, 2, v)) return fail(e);
  if (v > 59) return fail(out_of_range);
  t.minute = static_cast<uint32_t>(v);
  if (const char* e = expect(s, ':')) return fail(e);
  if (const char* e = number(s, 2, 2, v)) return fail(e);
  if (v > 60) return fail(out_of_range);
  t.second = static_cast<uint32_t>(v);

  if (!s.empty() && s.front() == '.') {
    s.remove_prefix(1);
    std::size_t before = s.size();
    if (const char* e = number(s, 1, 9, v)) return fail(e);
    std::size_t digits = before - s.size();
    // Scales the fraction to nanoseconds: ".5" reads as 5 with one digit, and eight
    // multiplications make it 500000000.
    for (std::size_t i = digits; i < 9; ++i) v *= 10;
    t.nanosecond = static_cast<uint32_t>(v);
    // Digits beyond nanoseconds are dropped.
    while (!s.empty() && is_digit(s.front())) s.remove_prefix(1);
  }

  int32_t off = 0;
  if (const char* e = offset(s, off)) return fail(e);
  // offset() limits the minutes but lets hours up to 99 through. 23:59 is 86340 seconds and
  // passes; 24:00 is 86400 and fails.
  if (off <= -86400 || off >= 86400) return fail(out_of_range);
  t.offset_seconds = off;
  if (!s.empty()) return fail(too_long);

  // The 1 to 31 check above is only coarse; the real month length is tested last. So "2023-02-30T"
  // reports a premature end, and a complete text with that date reports out of range.
  if (t.day > days_in_month(t.year, t.month)) return fail(out_of_range);
  return t;
}

std::string format_rfc3339(const DateTime& t) {
  std::string out = t.year >= 0 && t.year <= 9999 ? fmt::format("{:04}", t.year) : fmt::format("{:+}", t.year);
  out += fmt::format("-{:02}-{:02}T{:02}:{:02}:{:02}", t.month, t.day, t.hour, t.minute, t.second);
  if (t.offset_seconds == 0) {
    out += 'Z';
  } else {
    int32_t off = t.offset_seconds;
    char sign = off < 0 ? '-' : '+';
    // The sign is taken off first, as division would leave a minus in both parts: -19800 becomes
    // 19800 and prints as -05:30.
    if (off < 0) off = -off;
    out += fmt::format("{}{:02}:{:02}", sign, off / 3600, off % 3600 / 60);
  }
  return out;
}

}  // namespace velmora
