/*
 * Runs the decoder on a sample record whose members cover the supported kinds. decode_json_struct
 * takes the text and two type names and calls back with a decoder; decode_record matches each key
 * against a FieldTable and passes the field's index to a lambda, which picks the typed decode
 * function. The decode helper reduces an outcome to its error text, so that many tests can compare
 * complete messages. Other tests call the lower-level functions directly, to reach the keep-first
 * mode, key folding, string unescaping and raw access.
 */
#include "base/json/decoder.h"

#include <gtest/gtest.h>

#include <string>

using namespace base::json;
using base::Status;

namespace {

// A parameter-like record with one of each kind, plus a nested record.
struct Inner {
  std::string model;
  int64_t width = 0;
};
struct Params {
  int64_t attempt = 0;
  std::string text;
  bool flag = false;
  double seconds = 0;
  // The preset entry shows whether a list was left alone or was replaced by an array or by null.
  std::vector<std::string> inputs{"keep"};
  // The optionals separate a missing or null member from an explicit "" or false.
  std::optional<std::string> opt_text;
  std::optional<bool> opt_flag;
  Inner inner;
};

// A name's position is the index that the field lambda receives. Reordering or inserting names
// here means renumbering the lambdas below; otherwise values land in the wrong members.
const FieldTable kInner{"model", "windowWidth"};
const FieldTable kParams{"attempt", "text", "flag", "seconds", "inputs", "optText", "optFlag", "settings"};

// Any index other than 0 is taken as windowWidth, which holds while kInner has exactly two names.
// "int" is the type name shown in errors; the value itself is 64 bits wide.
Status decode_inner(Decoder& d, std::string_view type, Inner& in) {
  return decode_record(d, type, kInner, [&](Decoder& d, size_t f) -> Status {
    if (f == 0) return decode_string(d, in.model);
    return decode_int(d, in.width, "int");
  });
}

// In the default mode the first mismatch ends the decode and is returned. With Mode::KeepFirst it
// goes to first instead, and the remaining members are still decoded, so a caller of that mode
// passes a Status to receive it.
Status decode_params(Decoder& d, std::string_view type, Params& p, Mode mode = Mode::Stop, Status* first = nullptr) {
  return decode_record(
      d, type, kParams,
      [&](Decoder& d, size_t f) -> Status {
        switch (f) {
          case 0: return decode_int(d, p.attempt, "int");
          case 1: return decode_string(d, p.text);
          case 2: return decode_bool(d, p.flag);
          case 3: return decode_float64(d, p.seconds);
          case 4: return decode_string_list(d, p.inputs);
          case 5: return decode_optional_text(d, p.opt_text);
          case 6: return decode_optional_flag(d, p.opt_flag);
          // The type name is printed when the member is not an object, as for {"settings":5}.
          case 7: return decode_inner(d, "settings.Settings", p.inner);
        }
        return {};
      },
      mode, first);
}

// The decode's error text, "" on success.
std::string decode(std::string_view text, Params& p, std::string short_name = "testParams") {
  Status st = decode_json_struct(text, false, short_name, "engine." + short_name,
                                 [&](Decoder& d, std::string_view type) { return decode_params(d, type, p); });
  if (!st.ok()) {
    // Checked here so that each failing case also proves the error kind, not just the text.
    EXPECT_TRUE(st.error().is(base::json::kind_json_error));
    return st.error().text();
  }
  return "";
}

}  // namespace

// The unknown member nests brackets and has a "}" inside a string, so skipping it has to respect
// strings instead of counting braces.
TEST(Decoder, FillsMembersAndIgnoresUnknown) {
  Params p;
  EXPECT_EQ(decode(R"({"attempt":12,"text":"hi","flag":true,"seconds":12.5,"inputs":["a","b"],
                      "extra":{"x":[1,2,{"y":"}"}]},"settings":{"model":"m","windowWidth":900}})",
                   p),
            "");
  EXPECT_EQ(p.attempt, 12);
  EXPECT_EQ(p.text, "hi");
  EXPECT_TRUE(p.flag);
  EXPECT_EQ(p.seconds, 12.5);
  EXPECT_EQ(p.inputs, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(p.inner.model, "m");
  EXPECT_EQ(p.inner.width, 900);
}

TEST(Decoder, TypeErrors) {
  // A wrong array element is reported in a shorter form with its index, as in testParams.inputs.1.
  // An integer member refuses 1.0 and 1e3 although their values are whole, and 9223372036854775808
  // because it is one above the int64 maximum; these errors quote the number. The path repeats the
  // key as the input spells it, hence ATTEMPT.
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {R"({"attempt":"3"})", "json: cannot unmarshal string into Go struct field testParams.attempt of type int"},
      {R"({"inputs":[1]})", "json: cannot unmarshal number into testParams.inputs.0 of type string"},
      {R"({"inputs":["a",true]})", "json: cannot unmarshal bool into testParams.inputs.1 of type string"},
      {R"({"inputs":"a"})", "json: cannot unmarshal string into Go struct field testParams.inputs of type []string"},
      {R"({"settings":{"model":5}})",
       "json: cannot unmarshal number into Go struct field testParams.settings.model of type string"},
      {R"({"settings":5})",
       "json: cannot unmarshal number into Go struct field testParams.settings of type settings.Settings"},
      {R"([1])", "json: cannot unmarshal array into Go value of type engine.testParams"},
      {R"("x")", "json: cannot unmarshal string into Go value of type engine.testParams"},
      {R"({"flag":1})", "json: cannot unmarshal number into Go struct field testParams.flag of type bool"},
      {R"({"text":{}})", "json: cannot unmarshal object into Go struct field testParams.text of type string"},
      {R"({"attempt":1.0})", "json: cannot unmarshal number 1.0 into Go struct field testParams.attempt of type int"},
      {R"({"attempt":1e3})", "json: cannot unmarshal number 1e3 into Go struct field testParams.attempt of type int"},
      {R"({"attempt":9223372036854775808})",
       "json: cannot unmarshal number 9223372036854775808 into Go struct field testParams.attempt of type int"},
      {R"({"seconds":1e400})",
       "json: cannot unmarshal number 1e400 into Go struct field testParams.seconds of type float64"},
      {R"({"seconds":"x"})", "json: cannot unmarshal string into Go struct field testParams.seconds of type float64"},
      {R"({"a/b~c":1,"ATTEMPT":[]})",
       "json: cannot unmarshal array into Go struct field testParams.ATTEMPT of type int"},
      {R"({"optText":3})", "json: cannot unmarshal number into Go struct field testParams.optText of type string"},
      // Syntax errors come first, before any type mismatch.
      {R"({"attempt":"x",})", "invalid character '}' looking for beginning of object key string"},
  };
  for (const auto& c : cases) {
    // A fresh record for each case keeps members filled by one case out of the next.
    Params p;
    EXPECT_EQ(decode(c.text, p), c.message) << c.text;
  }
}

TEST(Decoder, EmptyShortNameGivesLeadingDot) {
  Params p;
  EXPECT_EQ(decode(R"({"text":1})", p, ""), "json: cannot unmarshal number into Go struct field .text of type string");
}

TEST(Decoder, PathEscapesSlashAndTilde) {
  const FieldTable table{"a/b~c"};
  int64_t v = 0;
  Status st = decode_json_struct(R"({"a/b~c":"x"})", false, "p", "engine.p", [&](Decoder& d, std::string_view t) {
    return decode_record(d, t, table, [&](Decoder& d, size_t) { return decode_int(d, v, "int"); });
  });
  ASSERT_FALSE(st.ok());
  // In a path ~ becomes ~0 and / becomes ~1. The tilde has to be replaced first, or the ~ of a new
  // ~1 would be escaped again and give a~01b~0c.
  EXPECT_EQ(st.error().text(), "json: cannot unmarshal string into Go struct field p.a~1b~0c of type int");
}

TEST(Decoder, IntegerLimits) {
  Params p;
  // The minimum has a magnitude one above the maximum, so reading the digits as a positive int64
  // and negating afterwards would overflow.
  EXPECT_EQ(decode(R"({"attempt":-9223372036854775808})", p), "");
  EXPECT_EQ(p.attempt, INT64_MIN);
  EXPECT_EQ(decode(R"({"attempt":9223372036854775807})", p), "");
  EXPECT_EQ(p.attempt, INT64_MAX);
  EXPECT_NE(decode(R"({"attempt":-9223372036854775809})", p), "");
  // -0 is a valid integer and gives plain zero.
  EXPECT_EQ(decode(R"({"attempt":-0})", p), "");
  EXPECT_EQ(p.attempt, 0);
}

TEST(Decoder, FloatUnderflowIsZero) {
  Params p;
  // A nonzero start proves that the 0 below was really stored.
  p.seconds = 5;
  // Underflow rounds to zero without an error, whereas overflow such as 1e400 is a mismatch.
  EXPECT_EQ(decode(R"({"seconds":1e-400})", p), "");
  EXPECT_EQ(p.seconds, 0);
  EXPECT_EQ(decode(R"({"seconds":-1.5E2})", p), "");
  EXPECT_EQ(p.seconds, -150);
  // This is the smallest positive double, and it must not collapse to zero.
  EXPECT_EQ(decode(R"({"seconds":4.9e-324})", p), "");
  EXPECT_GT(p.seconds, 0);
}

TEST(Decoder, NullsAndDuplicates) {
  Params p;
  // The presets make the effect of null visible: the plain members keep their values, while the
  // list and the optionals are emptied.
  p.attempt = 7;
  p.text = "t";
  p.flag = true;
  p.opt_text = "x";
  p.opt_flag = true;
  EXPECT_EQ(decode(R"({"attempt":null,"text":null,"flag":null,"inputs":null,"optText":null,"optFlag":null,
                      "settings":null})",
                   p),
            "");
  EXPECT_EQ(p.attempt, 7);
  EXPECT_EQ(p.text, "t");
  EXPECT_TRUE(p.flag);
  EXPECT_TRUE(p.inputs.empty());
  EXPECT_FALSE(p.opt_text);
  EXPECT_FALSE(p.opt_flag);

  // For a repeated scalar key the last value wins. An empty string and false still count as
  // present in the optionals.
  EXPECT_EQ(decode(R"({"attempt":1,"attempt":2,"optText":"","optFlag":false})", p), "");
  EXPECT_EQ(p.attempt, 2);
  EXPECT_EQ(p.opt_text, std::optional<std::string>(""));
  EXPECT_EQ(p.opt_flag, std::optional<bool>(false));

  // A list is refilled; a nested record gets each occurrence's members.
  EXPECT_EQ(decode(R"({"inputs":["a","b","c"],"inputs":["d"],
                      "settings":{"model":"m"},"settings":{"windowWidth":3}})",
                   p),
            "");
  EXPECT_EQ(p.inputs, std::vector<std::string>{"d"});
  EXPECT_EQ(p.inner.model, "m");
  EXPECT_EQ(p.inner.width, 3);

  // A null for the whole text leaves the record untouched, so the preset list survives, unlike
  // with "inputs":null above.
  Params q;
  EXPECT_EQ(decode("null", q), "");
  EXPECT_EQ(q.inputs, std::vector<std::string>{"keep"});
}

TEST(Decoder, KeyMatching) {
  Params p;
  EXPECT_EQ(decode(R"({"ATTEMPT":5})", p), "");
  EXPECT_EQ(p.attempt, 5);
  // Kelvin sign (U+212A) in the key matches k; long s (U+017F) matches s.
  const FieldTable table{"kind", "size", "Kind"};
  std::string a, b, c;
  auto run = [&](std::string_view text) {
    // Cleared before each run so that a value from an earlier run cannot satisfy a check.
    a = b = c = "";
    Status st = decode_json_struct(text, false, "p", "engine.p", [&](Decoder& d, std::string_view t) {
      return decode_record(d, t, table, [&](Decoder& d, size_t f) {
        return decode_string(d, f == 0 ? a : f == 1 ? b : c);
      });
    });
    EXPECT_TRUE(st.ok());
  };
  run("{\"\xe2\x84\xaaind\":\"K\",\"\xc5\xbfize\":\"S\"}");
  EXPECT_EQ(a, "K");
  EXPECT_EQ(b, "S");
  // The exact spelling wins over an earlier case-folded one.
  run(R"({"Kind":"exact"})");
  EXPECT_EQ(c, "exact");
  EXPECT_EQ(a, "");
  run(R"({"KIND":"folded"})");
  EXPECT_EQ(a, "folded");
  // Escapes in keys are decoded before matching; no other folding.
  run(R"({"\u006bind":"esc","ſ":"x","sİze":"y"})");
  EXPECT_EQ(a, "esc");
  // b stays empty: a lone ſ is not a whole name, and the dotted İ does not fold to i.
  EXPECT_EQ(b, "");
  // -1 is the result for a key without a match.
  EXPECT_EQ(table.lookup(""), -1);
  EXPECT_EQ(table.lookup("\xe2\x84\xaa"), -1);
}

TEST(Decoder, KeepFirstMode) {
  Params p;
  Status first;
  // Three members are wrong here: attempt, flag and the element of inputs. The first is recorded,
  // the call still succeeds, and text and seconds are filled.
  Status st = decode_json_struct(R"({"attempt":"bad","text":"still","flag":"bad too","inputs":[1],"seconds":2})", false,
                                 "testParams", "engine.testParams", [&](Decoder& d, std::string_view t) {
                                   return decode_params(d, t, p, Mode::KeepFirst, &first);
                                 });
  EXPECT_TRUE(st.ok());
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(first.error().text(), "json: cannot unmarshal string into Go struct field testParams.attempt of type int");
  EXPECT_EQ(p.text, "still");
  EXPECT_EQ(p.seconds, 2);
  // A wrong kind for the whole record is returned at once, also in this mode.
  Params q;
  Status first2;
  st = decode_json_struct("[]", false, "testParams", "engine.testParams", [&](Decoder& d, std::string_view t) {
    return decode_params(d, t, q, Mode::KeepFirst, &first2);
  });
  EXPECT_FALSE(st.ok());
}

TEST(Decoder, Unquote) {
  struct Case {
    std::string json;
    std::string text;
  } cases[] = {
      {R"("a\"b\\c\/d\b\f\n\r\t")", "a\"b\\c/d\b\f\n\r\t"},
      {R"("\u00e9\u20ac")", "\xc3\xa9\xe2\x82\xac"},
      {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},
      {R"("\ude00x")", "\xef\xbf\xbdx"},
      {R"("\ud83dx")", "\xef\xbf\xbdx"},
      {R"("\ud83d\u0041")",
       "\xef\xbf\xbd"
       "A"},
      {R"("\ud83d\ud83d\ude00")", "\xef\xbf\xbd\xf0\x9f\x98\x80"},
      {"\"a\xffz\"", "a\xef\xbf\xbdz"},
      {"\"\xe2\x82z\"", "\xef\xbf\xbd\xef\xbf\xbdz"},
      {"\"\xc3\xa9\"", "\xc3\xa9"},
  };
  for (const auto& c : cases) {
    // The old content shows that decoding replaces the string and does not append to it.
    std::string out = "old";
    Status st = decode_json_struct(c.json, false, "", "string",
                                   [&](Decoder& d, std::string_view) { return decode_string(d, out); });
    ASSERT_TRUE(st.ok()) << c.json;
    EXPECT_EQ(out, c.text) << c.json;
  }
}

TEST(Decoder, RawValuesAndMembers) {
  auto d = new_decoder(R"( {"b": [1, {"x":"]"}] , "a" : null, "b":"2", "c": -1.5e3 } )", false, "", "");
  ASSERT_TRUE(d.ok());
  auto members = raw_members(*d);
  ASSERT_TRUE(members);
  // Both b members are listed, in text order; unlike a record, the raw list does not merge
  // duplicates.
  ASSERT_EQ(members->size(), 4u);
  EXPECT_EQ((*members)[0].first, "b");
  // The value is the exact source slice: spaces inside it stay, those around it are dropped.
  EXPECT_EQ((*members)[0].second, R"([1, {"x":"]"}])");
  EXPECT_EQ((*members)[1].second, "null");
  EXPECT_EQ((*members)[2].second, "\"2\"");
  EXPECT_EQ((*members)[3].second, "-1.5e3");

  auto d2 = new_decoder("[1]", false, "", "");
  ASSERT_TRUE(d2.ok());
  // Something other than an object gives no list at all, which differs from the empty list for {}.
  EXPECT_FALSE(raw_members(*d2));
  auto d3 = new_decoder("{}", false, "", "");
  ASSERT_TRUE(d3.ok());
  auto m3 = raw_members(*d3);
  ASSERT_TRUE(m3);
  EXPECT_TRUE(m3->empty());
  auto d4 = new_decoder(R"("a\"\\")", false, "", "");
  ASSERT_TRUE(d4.ok());
  // The closing quote follows a backslash that is itself escaped. Its place is found only by
  // stepping over whole escapes, since a look at the preceding byte alone would take it for an
  // escaped quote.
  EXPECT_EQ(raw_value(*d4), R"("a\"\\")");
}

TEST(Decoder, EscapePathElement) {
  // Each occurrence is replaced, including one at the end.
  EXPECT_EQ(escape_path_element("a~b~", '~', "~0"), "a~0b~0");
  EXPECT_EQ(escape_path_element("plain", '/', "~1"), "plain");
}
