/*
 * Checks the date conversions against known pairs and over a long run of consecutive days, then
 * the rounding of floor division near its boundaries.
 */
#include "calendar/calendar.h"

#include <gtest/gtest.h>

namespace common {
namespace {

TEST(Calendar, KnownDates) {
  struct Case {
    int64_t days;
    CivilDate date;
  };
  const Case cases[] = {
      {0, {1970, 1, 1}},         {-1, {1969, 12, 31}},    {59, {1970, 3, 1}},   {11016, {2000, 2, 29}},
      {-25508, {1900, 3, 1}},    {19723, {2024, 1, 1}},   {-719162, {1, 1, 1}}, {-719528, {0, 1, 1}},
      {2932896, {9999, 12, 31}}, {-719529, {-1, 12, 31}},
  };
  // Both directions are compared with fixed values, because an error shared by the two functions
  // could cancel out in a round trip.
  for (const Case& c : cases) {
    EXPECT_EQ(civil_from_days(c.days), c.date) << c.days;
    EXPECT_EQ(days_from_civil(c.date), c.days) << c.days;
  }
}

TEST(Calendar, DaysAndDatesGoBothWaysAndFollowOneAnother) {
  // One day before the loop starts, so the first pass has a date to follow. The range begins
  // before year 0 and so runs the negative branches too.
  CivilDate previous = civil_from_days(-800000);
  for (int64_t d = -799999; d <= 3000000; d += 1) {
    const CivilDate date = civil_from_days(d);
    ASSERT_EQ(days_from_civil(date), d);
    const bool next_day = date.year == previous.year && date.month == previous.month && date.day == previous.day + 1;
    const bool next_month = date.year == previous.year && date.month == previous.month + 1 && date.day == 1;
    const bool next_year = date.year == previous.year + 1 && date.month == 1 && date.day == 1;
    ASSERT_TRUE(next_day || next_month || next_year) << d;
    previous = date;
  }
}

TEST(Calendar, FloorDivRoundsDown) {
  EXPECT_EQ(floor_div(86399, 86400), 0);
  EXPECT_EQ(floor_div(86400, 86400), 1);
  EXPECT_EQ(floor_div(-1, 86400), -1);
  EXPECT_EQ(floor_div(-86400, 86400), -1);
  EXPECT_EQ(floor_div(-86401, 86400), -2);
}

}  // namespace
}  // namespace common
