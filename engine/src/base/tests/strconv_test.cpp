#include <gtest/gtest.h>

#include "base/strconv.h"

using namespace base;
using namespace std::chrono_literals;

TEST(Quote, DoubleAndSingleQuote) {
  struct Case {
    std::string in;
    char q;
    std::string out;
  };
  const Case cases[] = {
      {"", '"', "\"\""},
      {"", '\'', "''"},
      {"it's", '"', "\"it's\""},
      {"say \"hi\"", '"', "\"say \\\"hi\\\"\""},
      {"it's \"x\"", '\'', "'it\\'s \"x\"'"},
      {"back\\slash", '"', "\"back\\\\slash\""},
      {"a\tb", '"', "\"a\\tb\""},
      {"\a\b\f\n\r\v", '"', "\"\\a\\b\\f\\n\\r\\v\""},
      {std::string("\x00\x1b\x7f", 3), '"', "\"\\x00\\x1b\\x7f\""},
      {"\xFF", '"', "\"\\xff\""},
      {"a\xE2\x82z", '"', "\"a\\xe2\\x82z\""},
      {"\xC2\xA0", '"', "\"\\u00a0\""},
      {"\xE2\x80\xA8", '"', "\"\\u2028\""},
      {"\xEE\x80\x80", '"', "\"\\ue000\""},          // private use
      {"\xF0\xAF\xBF\xBE", '"', "\"\\U0002fffe\""},  // unassigned, plane 2
      {"\xE2\x80\x8B", '"', "\"\\u200b\""},          // format character
      {"caf\xC3\xA9 \xF0\x9F\x98\x80 \xEF\xBF\xBD", '"', "\"caf\xC3\xA9 \xF0\x9F\x98\x80 \xEF\xBF\xBD\""},
      {"x.db", '"', "\"x.db\""},
  };
  for (const auto& c : cases) EXPECT_EQ(quote(c.in, c.q), c.out) << testing::PrintToString(c.in);
}

TEST(DurationText, Table) {
  struct Case {
    Duration d;
    const char* text;
  };
  const Case cases[] = {
      {Duration{}, "0s"},
      {Duration::from_nanos(1), "1ns"},
      {Duration::from_nanos(999), "999ns"},
      {Duration::from_nanos(1000), "1\u00b5s"},
      {Duration::from_nanos(1500), "1.5\u00b5s"},
      {Duration::from_nanos(999999), "999.999\u00b5s"},
      {Duration::from_nanos(1000000), "1ms"},
      {Duration::from_nanos(1005000), "1.005ms"},
      {Duration::from_nanos(999999999), "999.999999ms"},
      {Duration{1, 0}, "1s"},
      {Duration{59, 500000000}, "59.5s"},
      {Duration{60, 0}, "1m0s"},
      {Duration{61, 1}, "1m1.000000001s"},
      {Duration{3599, 0}, "59m59s"},
      {Duration{3600, 0}, "1h0m0s"},
      {Duration{90061, 500000000}, "25h1m1.5s"},
      {Duration::from_nanos(UINT64_MAX), "5124095h34m33.709551615s"},
      // Beyond the unsigned 64-bit count of nanoseconds the text stays at its largest.
      {Duration{UINT64_MAX, 999999999}, "5124095h34m33.709551615s"},
      {Duration{18446744074ull, 0}, "5124095h34m33.709551615s"},
  };
  for (const auto& c : cases) EXPECT_EQ(duration_text(c.d), c.text) << c.d.secs << "." << c.d.nanos;
  EXPECT_EQ(duration_text(5s), "5s");
  EXPECT_EQ(duration_text(1500ms), "1.5s");
  EXPECT_EQ(duration_text(-3s), "0s");
  EXPECT_EQ(duration_text(2min + 3s), "2m3s");
}

TEST(ParseDecimal, DigitsOnlyAndWithinSixtyFourBits) {
  struct Case {
    const char* text;
    std::optional<uint64_t> value;
  };
  const Case cases[] = {
      {"", std::nullopt},
      {"0", 0u},
      {"007", 7u},
      {"65536", 65536u},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
      {"+1", std::nullopt},
      {"-1", std::nullopt},
      {" 1", std::nullopt},
      {"1e3", std::nullopt},
      {"1.5", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_decimal_u64(c.text), c.value) << c.text;
}
