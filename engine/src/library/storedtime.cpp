// Stored timestamps: UTC text with milliseconds, read back in the local zone.
#include <fmt/format.h>

#include "library/library.h"
#include "transcriptfile/transcriptfile.h"

namespace library {

namespace chr = std::chrono;

DateTime in_local_zone(Instant t) { return transcriptfile::to_local(t); }

DateTime now_local() { return transcriptfile::now_local(); }

// An absent time becomes empty text, which parse_stored_time reads back as no value. Flooring,
// unlike truncation toward zero, keeps the time of day non-negative before 1970: one nanosecond
// before the epoch gives 1969-12-31T23:59:59.999Z. Anything finer than a millisecond is lost.
std::string format_stored_time(std::optional<Instant> t) {
  if (!t) return {};
  auto ms = chr::floor<chr::milliseconds>(*t);
  auto day = chr::floor<chr::days>(ms);
  chr::year_month_day ymd{day};
  chr::hh_mm_ss<chr::milliseconds> hms{ms - day};
  return fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}.{:03d}Z", int(ymd.year()), unsigned(ymd.month()),
                     unsigned(ymd.day()), hms.hours().count(), hms.minutes().count(), hms.seconds().count(),
                     hms.subseconds().count());
}

// Writes the instant alone; the DateTime's zone offset is dropped because the text is in UTC.
std::string format_stored_time(const std::optional<DateTime>& t) {
  if (!t) return {};
  return format_stored_time(std::optional<Instant>(t->instant));
}

namespace {

// Leaves out untouched on failure, so callers must check the result before reading it. They ask
// for two or four digits, which an int holds without overflow.
bool digits(std::string_view s, size_t pos, size_t n, int& out) {
  if (pos + n > s.size()) return false;
  int v = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  out = v;
  return true;
}

}  // namespace

// RFC 3339: date, "T", "t" or a blank, time with an optional fraction, and
// "Z" or a numeric offset.
std::optional<DateTime> parse_stored_time(std::string_view s) {
  if (s.empty()) return std::nullopt;
  int y, mo, d, h, mi, sec;
  // The length test must come before the direct indexing: 19 characters cover date and time down
  // to the seconds, so s[4] to s[16] exist.
  if (!digits(s, 0, 4, y) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' || !digits(s, 8, 2, d))
    return std::nullopt;
  if (s[10] != 'T' && s[10] != 't' && s[10] != ' ') return std::nullopt;
  if (!digits(s, 11, 2, h) || s[13] != ':' || !digits(s, 14, 2, mi) || s[16] != ':' || !digits(s, 17, 2, sec))
    return std::nullopt;
  size_t pos = 19;
  int64_t nanos = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    size_t start = pos;
    int64_t scale = 100000000;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      // A fraction of .5 adds 5 * 100000000 nanoseconds; digits after the ninth are stepped over
      // without effect.
      if (pos - start < 9) {
        nanos += (s[pos] - '0') * scale;
        scale /= 10;
      }
      ++pos;
    }
    if (pos == start) return std::nullopt;
  }
  if (pos >= s.size()) return std::nullopt;
  int offset = 0;
  if (s[pos] == 'Z' || s[pos] == 'z') {
    ++pos;
  } else if (s[pos] == '+' || s[pos] == '-') {
    int oh, om;
    // The length is checked before s[pos + 3] is read. +05:30 gives an offset of 19800 seconds.
    if (!digits(s, pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' || !digits(s, pos + 4, 2, om))
      return std::nullopt;
    if (oh > 23 || om > 59) return std::nullopt;
    offset = (oh * 3600 + om * 60) * (s[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return std::nullopt;
  }
  if (pos != s.size()) return std::nullopt;
  if (h > 23 || mi > 59 || sec > 59) return std::nullopt;
  chr::year_month_day ymd{chr::year(y), chr::month(unsigned(mo)), chr::day(unsigned(d))};
  if (!ymd.ok()) return std::nullopt;
  // A positive offset is ahead of UTC and is therefore subtracted: 01:00:00+02:00 on 1 January is
  // 23:00 UTC on 31 December.
  Instant t = Instant(chr::sys_days(ymd).time_since_epoch()) + chr::hours(h) + chr::minutes(mi) + chr::seconds(sec) +
              chr::nanoseconds(nanos) - chr::seconds(offset);
  return in_local_zone(t);
}

}  // namespace library
