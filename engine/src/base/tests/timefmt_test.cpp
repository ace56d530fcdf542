#include <gtest/gtest.h>

#include "base/timefmt.h"

using namespace base;

TEST(TimeFormat, Rfc3339) {
  // 2024-03-05T14:07:09Z
  const int64_t t = 1709647629;
  EXPECT_EQ(format_rfc3339(t, 0), "2024-03-05T14:07:09Z");
  EXPECT_EQ(format_rfc3339(t, 5 * 3600 + 30 * 60), "2024-03-05T19:37:09+05:30");
  EXPECT_EQ(format_rfc3339(t, -8 * 3600), "2024-03-05T06:07:09-08:00");
  EXPECT_EQ(format_rfc3339(0, 0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(format_rfc3339(-1, 0), "1969-12-31T23:59:59Z");
  EXPECT_EQ(format_rfc3339(951782400, 0), "2000-02-29T00:00:00Z");
}

TEST(TimeFormat, CivilRoundTrip) {
  for (int64_t s :
       {int64_t{0}, int64_t{-62135596800}, int64_t{253402300799}, int64_t{1709647629}, int64_t{-1}, int64_t{86399}})
    EXPECT_EQ(unix_from_civil(civil_from_unix(s)), s) << s;
  CivilTime first = civil_from_unix(-62135596800);  // 0001-01-01
  EXPECT_EQ(first.year, 1);
  EXPECT_EQ(first.month, 1);
  EXPECT_EQ(first.day, 1);
}
