// Calendar arithmetic and RFC 3339 texts for instants with a UTC offset.
// The year is written with at least four digits (the core's texts sign a
// year outside 0..9999 instead).
#pragma once

#include <cstdint>
#include <string>

namespace base {

struct CivilTime {
  int64_t year = 1970;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
  int hour = 0, minute = 0, second = 0;
};

// The proleptic Gregorian date and time of day of a count of seconds since
// 1970-01-01T00:00:00 (no leap seconds).
CivilTime civil_from_unix(int64_t seconds);
// Inverse of civil_from_unix (fields taken as given, no normalisation).
int64_t unix_from_civil(const CivilTime& t);

// "2024-03-05T19:37:09+05:30": the instant seen at the offset (seconds east
// of UTC), whole seconds, "Z" for a zero offset.
std::string format_rfc3339(int64_t unix_seconds, int32_t offset_seconds);

// The local time zone's UTC offset in force at the instant (seconds east).
int32_t local_utc_offset(int64_t unix_seconds);

}  // namespace base
