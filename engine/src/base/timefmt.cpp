#include "base/timefmt.h"

#include <ctime>
#include <cstdlib>

#include <fmt/format.h>

#include "calendar/calendar.h"

namespace base {

CivilTime civil_from_unix(int64_t seconds) {
  const int64_t days = common::floor_div(seconds, 86400);
  const int64_t rem = seconds - days * 86400;
  const common::CivilDate date = common::civil_from_days(days);
  CivilTime t;
  t.year = date.year;
  t.month = date.month;
  t.day = date.day;
  t.hour = static_cast<int>(rem / 3600);
  t.minute = static_cast<int>(rem % 3600 / 60);
  t.second = static_cast<int>(rem % 60);
  return t;
}

int64_t unix_from_civil(const CivilTime& t) {
  return common::days_from_civil({t.year, t.month, t.day}) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

std::string format_rfc3339(int64_t unix_seconds, int32_t offset_seconds) {
  const CivilTime t = civil_from_unix(unix_seconds + offset_seconds);
  std::string out =
      fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", t.year, t.month, t.day, t.hour, t.minute, t.second);
  if (offset_seconds == 0) return out + "Z";
  const int32_t a = std::abs(offset_seconds);
  return out + fmt::format("{}{:02}:{:02}", offset_seconds < 0 ? '-' : '+', a / 3600, a % 3600 / 60);
}

int32_t local_utc_offset(int64_t unix_seconds) {
  const std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return 0;
  return static_cast<int32_t>(tm.tm_gmtoff);
}

}  // namespace base
