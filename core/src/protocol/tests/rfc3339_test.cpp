/*
 * Checks RFC 3339 parsing, writing and the conversions between offsets and Unix seconds. Accepted
 * and refused texts sit in tables that one loop each runs through, so a new case is one more row.
 * Error texts are compared whole, so rewording one in the parser fails here. The last two tests
 * carry values through to_offset, unix_seconds and from_unix.
 */
#include <gtest/gtest.h>

#include <string>

#include "protocol/rfc3339.h"

namespace velmora {
namespace {

// Nanoseconds come before the offset, which is in seconds and positive east of UTC: +02:00 is 7200
// and -05:30 is -19800.
DateTime at(int32_t y, uint32_t mo, uint32_t d, uint32_t h, uint32_t mi, uint32_t s, uint32_t ns, int32_t off) {
  return DateTime{y, mo, d, h, mi, s, ns, off};
}

// The rows fix the tolerated spellings: a space or t between date and time, a lower-case z, second
// 60 at the end of a year, and fraction digits past the ninth, which don't reach the nanoseconds.
// A short fraction is scaled up, so .5 becomes 500000000.
TEST(Rfc3339, ReadsWhatTheEngineAndItsPeersWrite) {
  struct Case {
    const char* text;
    DateTime want;
  } cases[] = {
      {"2024-05-01T10:00:00+02:00", at(2024, 5, 1, 10, 0, 0, 0, 7200)},
      {"2024-05-01 10:00:00.5Z", at(2024, 5, 1, 10, 0, 0, 500000000, 0)},
      {"2024-05-01t10:00:00z", at(2024, 5, 1, 10, 0, 0, 0, 0)},
      {"2024-05-01T10:00:00.123456789-05:30", at(2024, 5, 1, 10, 0, 0, 123456789, -19800)},
      {"2024-05-01T10:00:00.1234567891234Z", at(2024, 5, 1, 10, 0, 0, 123456789, 0)},
      {"2016-12-31T23:59:60Z", at(2016, 12, 31, 23, 59, 60, 0, 0)},
      {"2024-02-29T00:00:00Z", at(2024, 2, 29, 0, 0, 0, 0, 0)},
      {"0001-01-01T00:00:00Z", at(1, 1, 1, 0, 0, 0, 0, 0)},
      {"2024-05-01T10:00:00+23:59", at(2024, 5, 1, 10, 0, 0, 0, 86340)},
  };
  for (const auto& c : cases) {
    auto t = parse_rfc3339(c.text);
    // ASSERT stops the test here, since the next line dereferences the result.
    ASSERT_TRUE(t.ok()) << c.text << ": " << t.error();
    EXPECT_EQ(*t, c.want) << c.text;
  }
}

// A text that ends too soon, even one that lacks only its offset, is told apart from one with a
// wrong character. Ranges depend on the calendar: 29 February is refused in 2023 but read in 2024
// above.
TEST(Rfc3339, RefusalsNameTheirCause) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"2024-05-01", "premature end of input"},
      {"", "premature end of input"},
      {"2024-05-01T10:00", "premature end of input"},
      {"2024-05-01T10:00:00", "premature end of input"},
      {"2024-05-01T10:00:00+02", "premature end of input"},
      {"2024-05-01T10:00:00.Z", "input contains invalid characters"},
      {"2024-05-01X10:00:00Z", "input contains invalid characters"},
      {"24-05-01T10:00:00Z", "input contains invalid characters"},
      {"yesterday at noon", "input contains invalid characters"},
      {"2024-05-01T10:00:00 +02:00", "input contains invalid characters"},
      {"2024-05-01T10:00:00Z ", "trailing input"},
      {"2024-05-01T10:00:00+02:00:00", "trailing input"},
      {"2024-13-01T10:00:00Z", "input is out of range"},
      {"2024-02-30T10:00:00Z", "input is out of range"},
      {"2023-02-29T10:00:00Z", "input is out of range"},
      {"2024-05-01T24:00:00Z", "input is out of range"},
      {"2024-05-01T10:60:00Z", "input is out of range"},
      {"2024-05-01T10:00:61Z", "input is out of range"},
      {"2024-05-01T10:00:00+24:00", "input is out of range"},
      {"2024-05-01T10:00:00+02:60", "input is out of range"},
  };
  for (const auto& c : cases) {
    auto t = parse_rfc3339(c.text);
    ASSERT_FALSE(t.ok()) << c.text;
    EXPECT_EQ(t.error(), c.error) << c.text;
  }
}

TEST(Rfc3339, WritesWholeSecondsInTheHeldOffset) {
  // The quarter second is there to be dropped on writing. Offset 0 is written as Z, and 14:30:17
  // moved by -05:30 becomes 09:00:17.
  DateTime utc = at(2024, 5, 1, 14, 30, 17, 250000000, 0);
  EXPECT_EQ(format_rfc3339(utc), "2024-05-01T14:30:17Z");
  EXPECT_EQ(format_rfc3339(utc.to_offset(7200)), "2024-05-01T16:30:17+02:00");
  EXPECT_EQ(format_rfc3339(utc.to_offset(-(5 * 3600 + 30 * 60))), "2024-05-01T09:00:17-05:30");
  EXPECT_EQ(format_rfc3339(at(1, 1, 1, 0, 0, 0, 0, 0)), zero_time_text);
}

TEST(Rfc3339, InstantsAcrossOffsets) {
  auto a = parse_rfc3339("2024-05-01T10:00:00+02:00");
  auto b = parse_rfc3339("2024-05-01T08:00:00Z");
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(a->unix_seconds(), b->unix_seconds());
  EXPECT_EQ(b->unix_seconds(), 1714550400);
  EXPECT_EQ(a->to_offset(0), *b);
  EXPECT_EQ(DateTime::from_unix(0), at(1970, 1, 1, 0, 0, 0, 0, 0));
  // One second before the epoch has to fall on the previous day, which division that truncates
  // towards zero would miss.
  EXPECT_EQ(DateTime::from_unix(-1), at(1969, 12, 31, 23, 59, 59, 0, 0));
  auto zero = parse_rfc3339(zero_time_text);
  ASSERT_TRUE(zero.ok());
  EXPECT_EQ(DateTime::from_unix(zero->unix_seconds()), *zero);
}

}  // namespace
}  // namespace velmora
