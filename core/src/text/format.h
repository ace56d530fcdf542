#pragma once
// The fixed English display forms of lengths, sizes, dates, languages,
// folder paths and lists. Pure: no clock, no environment.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/records.h"

namespace velmora {

// Floating point to whole number: saturates at the 64-bit limits, NaN -> 0.
std::int64_t saturating_whole(double x);
// Half-up rounding, floor(x + 0.5), into a saturating whole number.
std::int64_t round_half_up(double x);

// Month names for months 1..12; anything else gives an empty text.
std::string_view short_month_name(int month);
std::string_view full_month_name(int month);

// A moment in the local calendar: seconds since the epoch shifted by a UTC
// offset, broken into its calendar parts.
struct CivilTime {
  std::int64_t day_number = 0;  // days since 1970-01-01 in that offset
  std::int64_t year = 1970;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
};
CivilTime civil_time(std::int64_t unix_seconds, std::int64_t offset_seconds);
// Seconds since the epoch of a calendar date and time given in UTC.
std::int64_t unix_seconds_of(std::int64_t year, int month, int day, int hour = 0, int minute = 0, int second = 0);

std::string size_text(double megabytes);
std::string minutes_text(double seconds);
std::string eta_text(double seconds);

struct YmdParts {
  std::string year;
  int month = 0;
  int day = 0;
  bool operator==(const YmdParts&) const = default;
};
std::optional<YmdParts> parse_ymd(std::string_view text);
std::string short_date(std::string_view text);

// `moment` and `now` are instants (seconds since the epoch); both are shown
// in now's UTC offset, whatever offset the moment was written with.
std::string relative_date(std::int64_t moment_unix_seconds, std::int64_t now_unix_seconds,
                          std::int64_t now_offset_seconds);
std::string relative_date(const DateTime& moment, const DateTime& now);
// Seconds since the epoch of a date-time (a leap second counts as :59).
std::int64_t instant_of(const DateTime& t);

struct KnownLanguage {
  std::string_view code;
  std::string_view name;
};
// The built-in languages, in the order the menus list them.
std::span<const KnownLanguage> known_languages();
std::string language_name(std::string_view code);
std::string home_relative(std::string_view path, std::string_view home);
std::string capitalize_first(std::string_view text);
std::string join_list(const std::vector<std::string>& items);

// The Reader's two lines above a transcript: where it comes from, then what
// it is and when it was made (`now` with the user's current offset).
std::string transcript_header(const TranscriptView& view, const DateTime& now);

}  // namespace velmora
