// Proleptic Gregorian dates and the days since 1970-01-01 (H. Hinnant's
// algorithms), and the floor division that splits seconds into days.
#pragma once

#include <cstdint>

namespace common {

struct CivilDate {
  int64_t year = 1970;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
  friend bool operator==(const CivilDate&, const CivilDate&) = default;
};

// Days from 1970-01-01 to the date (the fields taken as given).
int64_t days_from_civil(const CivilDate& date);
CivilDate civil_from_days(int64_t days);

// The quotient rounded down, also for a negative `a` (b > 0).
int64_t floor_div(int64_t a, int64_t b);

}  // namespace common
