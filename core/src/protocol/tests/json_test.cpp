/*
 * Checks the JSON layer beneath the record readers: parsing with positions in its errors, the
 * wording of values and faults, and the reading of single numbers, strings and flags. The steps
 * depend on each other. The kind a number gets in parse_json decides what read_i64 and read_u64
 * accept later, and the descriptions checked here for describe_value reappear inside the readers'
 * messages. Limits are tested on both sides, with the last accepted value next to the first
 * refused or converted one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "protocol/json.h"

namespace velmora {
namespace {

// The order kept here matters beyond the dump, because where a reader reports the first fault in
// key order, it is this order that counts.
TEST(ParseJson, RepeatedKeyKeepsFirstPlaceAndLastValue) {
  auto v = parse_json(R"({"id":1,"x":true,"id":2})");
  ASSERT_TRUE(v.ok()) << v.error();
  EXPECT_EQ(dump_json(*v), R"({"id":2,"x":true})");
}

// Without a minus sign integers are unsigned up to 2^64 - 1, and with one they are signed down to
// -2^63. One step past either end the number becomes a float instead of an error. A fraction or
// exponent makes a float even when the value is whole, as in 5.0 and 5e0.
TEST(ParseJson, NumberKinds) {
  struct Case {
    const char* text;
    Json::value_t kind;
  } cases[] = {
      {"0", Json::value_t::number_unsigned},
      {"18446744073709551615", Json::value_t::number_unsigned},
      {"-1", Json::value_t::number_integer},
      {"-9223372036854775808", Json::value_t::number_integer},
      {"18446744073709551616", Json::value_t::number_float},
      {"-9223372036854775809", Json::value_t::number_float},
      {"5.0", Json::value_t::number_float},
      {"5e0", Json::value_t::number_float},
  };
  for (const auto& c : cases) {
    auto v = parse_json(c.text);
    ASSERT_TRUE(v.ok()) << c.text;
    EXPECT_EQ(v->type(), c.kind) << c.text;
  }
}

// A number too large for a double is refused, not turned into infinity. The column is that of the
// number's last character: 1e400 gives 5, and a bracket followed by 400 nines gives 401. For
// nesting it is the bracket that goes one too deep, the 129th.
TEST(ParseJson, RefusalsCarryTheirPosition) {
  struct Case {
    std::string text;
    // Left empty where the wording is open and only the position is checked.
    std::string error_start;  // message text before the position
    // Some rows stop after the word "column", which accepts any column on that line.
    std::string position;
  } cases[] = {
      {"1e400", "number out of range", " at line 1 column 5"},
      {"[1, -1e400]", "number out of range", " at line 1 column 10"},
      {"[" + std::string(400, '9') + "]", "number out of range", " at line 1 column 401"},
      {std::string(129, '[') + std::string(129, ']'), "recursion limit exceeded", " at line 1 column 129"},
      {"{\n  \"a\": tru\n}", "", " at line 2 column"},
      {"[1,2] x", "", " at line 1 column"},
      {"", "", " at line 1 column"},
  };
  for (const auto& c : cases) {
    // The trace is cut to 20 characters because some inputs are hundreds long.
    SCOPED_TRACE(c.text.substr(0, 20));
    auto v = parse_json(c.text);
    ASSERT_FALSE(v.ok());
    if (!c.error_start.empty()) { EXPECT_EQ(v.error(), c.error_start + c.position); }
    EXPECT_NE(v.error().find(c.position), std::string::npos) << v.error();
  }
}

// Together with the 129-bracket row above, this fixes the limit at exactly 128 levels.
TEST(ParseJson, NestingUpToTheLimitIsRead) {
  auto v = parse_json(std::string(128, '[') + std::string(128, ']'));
  EXPECT_TRUE(v.ok()) << v.error();
  // Brackets inside strings don't count.
  auto s = parse_json("\"" + std::string(200, '[') + "\"");
  EXPECT_TRUE(s.ok()) << s.error();
}

// The x in column 2 is wrong long before the depth passes 128, so it must be the reported fault. A
// depth check that counted brackets ahead of the parser would report the recursion limit instead.
TEST(ParseJson, SyntaxErrorBeforeTooDeepWins) {
  auto v = parse_json("[x" + std::string(200, '['));
  ASSERT_FALSE(v.ok());
  EXPECT_EQ(v.error().find("recursion"), std::string::npos) << v.error();
  EXPECT_NE(v.error().find(" at line 1 column 2"), std::string::npos) << v.error();
}

// The digits are the fewest that give the same double back, and a whole value gets ".0" so that a
// message cannot show it as an integer. Large values change to an exponent between 1e20 and 1e21;
// on the small side 0.000001 is still written plainly and 1.5e-7 is not. Negative zero keeps its
// sign.
TEST(FloatText, ShortestFormWithFractionOrExponent) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {5.0, "5.0"},
      {0.25, "0.25"},
      {-2.5, "-2.5"},
      {1e21, "1e21"},
      {1e20, "100000000000000000000.0"},
      {0.1, "0.1"},
      {1.5e-7, "1.5e-7"},
      {0.000001, "0.000001"},
      {123456.789, "123456.789"},
      {-0.0, "-0.0"},
      {0.0, "0.0"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::infinity(), "inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(float_text(c.value), c.text) << c.value;
}

TEST(DescribeValue, FoundValueDescriptions) {
  struct Case {
    const char* json;
    const char* text;
  } cases[] = {
      {"null", "null"},
      {"true", "boolean `true`"},
      {"false", "boolean `false`"},
      {"-3", "integer `-3`"},
      {"18446744073709551615", "integer `18446744073709551615`"},
      {"2.5", "floating point `2.5`"},
      {"1e21", "floating point `1e21`"},
      {R"("a\"b\\c\nd\u0001")", R"(string "a\"b\\c\nd\u{1}")"},
      {"[]", "sequence"},
      {"{}", "map"},
  };
  for (const auto& c : cases) {
    auto v = parse_json(c.json);
    ASSERT_TRUE(v.ok()) << c.json;
    EXPECT_EQ(describe_value(*v), c.text) << c.json;
  }
}

// The joining depends on the count: one name stands alone, two are joined by "or", and three
// follow "one of" with commas.
TEST(ErrorTexts, UnknownVariantListsTheNames) {
  EXPECT_EQ(unknown_variant("x", {"a"}), "unknown variant `x`, expected `a`");
  EXPECT_EQ(unknown_variant("x", {"a", "b"}), "unknown variant `x`, expected `a` or `b`");
  EXPECT_EQ(unknown_variant("x", {"a", "b", "c"}), "unknown variant `x`, expected one of `a`, `b`, `c`");
  EXPECT_EQ(missing_field("requested"), "missing field `requested`");
  EXPECT_EQ(invalid_length(3, "fewer elements in array"), "invalid length 3, expected fewer elements in array");
}

// Each plain kind against the values at and past its limits.
TEST(PlainKinds, IntegersAtTheirLimits) {
  // An integer out of range is an invalid value, while a float or a string is an invalid type.
  // 18446744073709551616 belongs to the second group because parsing already made it a float, and
  // it appears with its shortest digits, 18446744073709552000.0.
  struct Case {
    const char* json;
    const char* i64;  // value as text, or the error
    const char* u64;
  } cases[] = {
      {"0", "0", "0"},
      {"-1", "-1", "invalid value: integer `-1`, expected u64"},
      {"-9223372036854775808", "-9223372036854775808", "invalid value: integer `-9223372036854775808`, expected u64"},
      {"9223372036854775807", "9223372036854775807", "9223372036854775807"},
      {"9223372036854775808", "invalid value: integer `9223372036854775808`, expected i64", "9223372036854775808"},
      {"18446744073709551615", "invalid value: integer `18446744073709551615`, expected i64", "18446744073709551615"},
      {"18446744073709551616", "invalid type: floating point `18446744073709552000.0`, expected i64",
       "invalid type: floating point `18446744073709552000.0`, expected u64"},
      {"5.0", "invalid type: floating point `5.0`, expected i64", "invalid type: floating point `5.0`, expected u64"},
      {"5e0", "invalid type: floating point `5.0`, expected i64", "invalid type: floating point `5.0`, expected u64"},
      {"\"5\"", "invalid type: string \"5\", expected i64", "invalid type: string \"5\", expected u64"},
      {"null", "invalid type: null, expected i64", "invalid type: null, expected u64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto v = parse_json(c.json);
    ASSERT_TRUE(v.ok());
    auto i = read_i64(*v);
    // A value that was read is turned into text so that one string per column can hold either
    // outcome.
    EXPECT_EQ(i.ok() ? std::to_string(*i) : i.error(), c.i64);
    auto u = read_u64(*v);
    EXPECT_EQ(u.ok() ? std::to_string(*u) : u.error(), c.u64);
  }
  // The second argument replaces u64 as the type name in the message.
  auto usize = read_u64(*parse_json("2.5"), "usize");
  EXPECT_EQ(usize.error(), "invalid type: floating point `2.5`, expected usize");
}

TEST(PlainKinds, FloatsFromAnyNumber) {
  EXPECT_EQ(*read_f64(*parse_json("95")), 95.0);
  EXPECT_EQ(*read_f64(*parse_json("-95")), -95.0);
  // A double cannot hold this integer exactly. Both sides round to 2^64, so they compare equal.
  EXPECT_EQ(*read_f64(*parse_json("18446744073709551615")), 18446744073709551615.0);
  EXPECT_EQ(read_f64(*parse_json("true")).error(), "invalid type: boolean `true`, expected f64");

  EXPECT_EQ(*read_f32(*parse_json("0.25")), 0.25f);
  EXPECT_EQ(*read_f32(*parse_json("1")), 1.0f);
  // 1e300 fits a double, so parsing succeeds and only the narrowing gives infinity.
  EXPECT_EQ(*read_f32(*parse_json("1e300")), std::numeric_limits<float>::infinity());
  EXPECT_EQ(*read_f32(*parse_json("-1e300")), -std::numeric_limits<float>::infinity());
  // This decimal lies slightly above the largest float, but by less than half a step, so it reads
  // as that float.
  EXPECT_EQ(*read_f32(*parse_json("3.4028235e38")), std::numeric_limits<float>::max());
  EXPECT_EQ(read_f32(*parse_json("\"x\"")).error(), "invalid type: string \"x\", expected f32");
}

TEST(PlainKinds, NarrowingSaturatesOnlyPastHalfAnUlp) {
  const double max = std::numeric_limits<float>::max();
  // Half an ulp at the top of the float range is about 3e-8 of the value, so an excess of 1e-9
  // rounds back to the maximum.
  EXPECT_EQ(narrow_to_float(max * (1 + 1e-9)), std::numeric_limits<float>::max());
  // 2^128 is a full ulp past the maximum, so it does become infinity.
  EXPECT_TRUE(std::isinf(narrow_to_float(std::ldexp(1.0, 128))));
  EXPECT_TRUE(std::isnan(narrow_to_float(std::nan(""))));
}

// Kinds are not converted into each other: null is not empty text, and 1 is not true.
TEST(PlainKinds, TextAndFlag) {
  EXPECT_EQ(*read_text(*parse_json("\"héllo\"")), "héllo");
  EXPECT_EQ(read_text(*parse_json("null")).error(), "invalid type: null, expected a string");
  EXPECT_EQ(read_text(*parse_json("[1]")).error(), "invalid type: sequence, expected a string");
  EXPECT_EQ(*read_flag(*parse_json("false")), false);
  EXPECT_EQ(read_flag(*parse_json("1")).error(), "invalid type: integer `1`, expected a boolean");
}

}  // namespace
}  // namespace velmora
