/*
 * Pins the exact bytes that the encoder writes, first for the free formatting functions and then
 * for the Writer, which chains such values into a document. The Writer appends to a string owned
 * by the test and places commas and colons itself. It keeps its first failure in a status, so a
 * chain of calls is checked once, at its end.
 */
#include "base/json/encoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace base::json;
using namespace std::chrono;

TEST(Encoder, WriteString) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a<b & \"c\"", R"("a\u003cb \u0026 \"c\"")"},
      {"x>y\\", R"("x\u003ey\\")"},
      {"line\xe2\x80\xa8sep\xe2\x80\xa9", R"("line\u2028sep\u2029")"},
      {"\x01\x0b\x1f", R"("\u0001\u000b\u001f")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {"\x7f\xc3\xa9\xf0\x9f\x98\x80", "\"\x7f\xc3\xa9\xf0\x9f\x98\x80\""},
      {"bad\xff", R"("bad\ufffd")"},
      {"", R"("")"},
  };
  for (const auto& c : cases) EXPECT_EQ(quote_string(c.in), c.out) << c.in;
}

TEST(Encoder, Compact) {
  std::string out;
  // White space goes only outside strings. Strings are escaped as in quote_string, and the \"
  // inside does not end the string.
  compact(out, "{ \"a\" : [ 1, 2 ],\n\t\"b\": \"x <y> & \\\" z\xe2\x80\xa8\" }\r\n");
  EXPECT_EQ(out, R"({"a":[1,2],"b":"x \u003cy\u003e \u0026 \" z\u2028"})");
}

TEST(Encoder, Indent) {
  // Empty containers stay on one line, and punctuation inside a string causes no line break.
  EXPECT_EQ(indent(R"({"a":[],"b":{"c":1},"d":[1,2],"e":"x,:{}[]\"y"})"),
            "{\n"
            "  \"a\": [],\n"
            "  \"b\": {\n"
            "    \"c\": 1\n"
            "  },\n"
            "  \"d\": [\n"
            "    1,\n"
            "    2\n"
            "  ],\n"
            "  \"e\": \"x,:{}[]\\\"y\"\n"
            "}");
  EXPECT_EQ(indent("{}"), "{}");
  EXPECT_EQ(indent("[true,null]"), "[\n  true,\n  null\n]");
}

TEST(Encoder, FormatFloat64) {
  // Values from 1e-6 up to but not including 1e21 are written as plain decimals, others with an
  // exponent that is not zero-padded: 0.000001 stays, 0.0000001 becomes 1e-7. The digits are the
  // shortest that read back as the same double.
  struct Case {
    double v;
    std::string out;
  } cases[] = {
      {0, "0"},
      {-0.0, "-0"},
      {1.5, "1.5"},
      {1500, "1500"},
      {120, "120"},
      {0.0015, "0.0015"},
      {0.000001, "0.000001"},
      {0.0000001, "1e-7"},
      {9.99999e-7, "9.99999e-7"},
      {1e21, "1e+21"},
      {1.5e22, "1.5e+22"},
      {1.5e20, "150000000000000000000"},
      {999999999999999900000.0, "999999999999999900000"},
      {2.5e-10, "2.5e-10"},
      {1.25e-10, "1.25e-10"},
      {1e-100, "1e-100"},
      {-12.25, "-12.25"},
      {0.1, "0.1"},
      {1.0 / 3, "0.3333333333333333"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {5e-324, "5e-324"},
  };
  // The "?" makes a missing result fail the comparison.
  for (const auto& c : cases) EXPECT_EQ(format_float(64, c.v).value_or("?"), c.out) << c.v;
}

TEST(Encoder, FormatFloat32) {
  EXPECT_EQ(format_float(32, 0.1f).value_or("?"), "0.1");
  // The width decides the digits: 0.1f widened to a double is no longer the double nearest to 0.1,
  // so it needs 17 digits.
  EXPECT_EQ(format_float(64, static_cast<double>(0.1f)).value_or("?"), "0.10000000149011612");
  EXPECT_EQ(format_float(32, 0.25f).value_or("?"), "0.25");
  EXPECT_EQ(format_float(32, 1e21f).value_or("?"), "1e+21");
  EXPECT_EQ(format_float(32, 1e20f).value_or("?"), "100000000000000000000");
  EXPECT_EQ(format_float(32, 1e-6f).value_or("?"), "0.000001");
  EXPECT_EQ(format_float(32, 1e-7f).value_or("?"), "1e-7");
  EXPECT_EQ(format_float(32, -0.0f).value_or("?"), "-0");
}

TEST(Encoder, NotFinite) {
  EXPECT_FALSE(format_float(64, std::nan("")));
  EXPECT_FALSE(format_float(32, INFINITY));
  EXPECT_EQ(unsupported_value_error(std::nan("")).text(), "json: unsupported value: NaN");
  EXPECT_EQ(unsupported_value_error(INFINITY).text(), "json: unsupported value: +Inf");
  EXPECT_EQ(unsupported_value_error(-INFINITY).text(), "json: unsupported value: -Inf");
}

TEST(Encoder, FormatTime) {
  EXPECT_EQ(format_time(std::nullopt), "0001-01-01T00:00:00Z");
  auto instant = sys_days(year{2024} / 3 / 5) + hours(14) + minutes(7) + seconds(9) + milliseconds(250);
  // The second member is the offset from UTC in seconds. It shifts the printed clock, not the
  // instant.
  Time utc{time_point_cast<nanoseconds>(instant), 0};
  EXPECT_EQ(format_time(utc), "2024-03-05T14:07:09.25Z");
  Time ist{utc.instant, 5 * 3600 + 30 * 60};
  EXPECT_EQ(format_time(ist), "2024-03-05T19:37:09.25+05:30");
  // 01:00 UTC minus eight hours falls on the previous day, so the date has to be computed after
  // the shift.
  Time pst{time_point_cast<nanoseconds>(sys_days(year{2024} / 3 / 5) + hours(1)), -8 * 3600};
  EXPECT_EQ(format_time(pst), "2024-03-04T17:00:00-08:00");
  // The 59 seconds move the clock from 14:07:09 to 14:08:08, but an offset below one minute is
  // printed as Z.
  Time small{utc.instant + nanoseconds(1), 59};
  EXPECT_EQ(format_time(small), "2024-03-05T14:08:08.250000001Z");
  // This instant lies before 1970, at -3599.999999 seconds. It must be rounded down to -3600 for
  // the fraction to be .000001; rounding toward zero would give the wrong second.
  Time micro{time_point_cast<nanoseconds>(sys_days(year{1969} / 12 / 31) + hours(23) + microseconds(1)), 0};
  EXPECT_EQ(format_time(micro), "1969-12-31T23:00:00.000001Z");
  Time odd{utc.instant, 3600 + 59};  // seconds of the offset are dropped
  EXPECT_EQ(format_time(odd), "2024-03-05T15:08:08.25+01:00");
}

TEST(Encoder, WriterKeepsOrderAndCommas) {
  std::string out;
  Writer w(out);
  w.begin_object();
  w.key("z").integer(-3);
  w.key("a").string("<b>");
  w.key("list").begin_array().boolean(true).null().begin_object().end_object().begin_array().end_array().end_array();
  w.key("durationS").float64(1.5e-7);
  w.key("peaks").float32_list(std::vector<float>{0.1f, 1.0f});
  // A missing list is written as null, an empty one as [].
  w.key("none").float32_list(std::nullopt);
  w.key("empty").float32_list(std::vector<float>{});
  w.key("started").time(std::nullopt);
  w.key("params").compact_raw("{ \"x\" : 1 }");
  // This is the uint64 maximum, which a signed integer could not hold.
  w.key("u").unsigned_integer(18446744073709551615ull);
  w.end_object();
  EXPECT_TRUE(w.ok());
  EXPECT_EQ(out,
            R"({"z":-3,"a":"\u003cb\u003e","list":[true,null,{},[]],"durationS":1.5e-7,"peaks":[0.1,1],)"
            R"("none":null,"empty":[],"started":"0001-01-01T00:00:00Z","params":{"x":1},"u":18446744073709551615})");
}

TEST(Encoder, WriterRefusesNotFinite) {
  std::string out;
  Writer w(out);
  // NaN comes first, so its error is the one kept; the infinities after it do not replace it, and
  // the calls can still be chained.
  w.begin_array().float64(1).float32_list(std::vector<float>{1.0f, NAN, INFINITY}).float64(-INFINITY).end_array();
  ASSERT_FALSE(w.ok());
  EXPECT_EQ(w.status().error().text(), "json: unsupported value: NaN");
}
