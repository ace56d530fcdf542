/*
 * Drives FlagSet with argument lists and checks three results together: the values behind the
 * references it handed out, the arguments left over, and the text written to the output. Flags are
 * defined first, then parsed, then read through those references, which later parses update in
 * place. A failed parse writes its message and the usage, a help request writes the usage alone,
 * and a successful parse writes nothing. Integer parsing and value formatting are also tested on
 * their own.
 */
#include <sstream>

#include <gtest/gtest.h>

#include "base/flag.h"

using namespace base;

namespace {

// The word in back quotes becomes the placeholder after the flag's name and loses its quotes in
// the description, as kEngineUsage shows.
const char kDbUsage[] = "library database `path` (default: the per-user library)";
const char kSettingsUsage[] = "settings file `path` (default: the per-user settings)";
const char kEngineUsage[] =
    "Usage of velmora-engine:\n"
    "  -db path\n"
    "    \tlibrary database path (default: the per-user library)\n"
    "  -settings path\n"
    "    \tsettings file path (default: the per-user settings)\n";

// Members are built in the order they are declared: out needs buf, set needs out, and the two
// references need set. Reordering them would use an object before it exists.
struct EngineFlags {
  std::ostringstream buf;
  Output out{buf};
  FlagSet set{"velmora-engine", out};
  const std::string& db = set.string_flag("db", "", kDbUsage);
  const std::string& settings = set.string_flag("settings", "", kSettingsUsage);
};

}  // namespace

TEST(Flags, EngineUsageText) {
  EngineFlags f;
  f.set.print_usage();
  EXPECT_EQ(f.buf.str(), kEngineUsage);
  EXPECT_EQ(f.set.usage_text(), kEngineUsage);
}

TEST(Flags, NoArgumentsWritesNothing) {
  EngineFlags f;
  ASSERT_TRUE(f.set.parse({}).ok());
  EXPECT_EQ(f.buf.str(), "");
  EXPECT_TRUE(f.set.args().empty());
}

TEST(Flags, StopsAtFirstNonFlag) {
  EngineFlags f;
  ASSERT_TRUE(f.set.parse({"-db", "x.db", "rest", "-settings", "s"}).ok());
  EXPECT_EQ(f.db, "x.db");
  EXPECT_EQ(f.settings, "");
  // Everything from the first non-flag on is left over, even text that looks like a defined flag,
  // so settings keeps its default.
  EXPECT_EQ(f.set.args(), (std::vector<std::string>{"rest", "-settings", "s"}));
  EXPECT_EQ(f.set.string_value("db"), "x.db");
}

TEST(Flags, ValueForms) {
  struct Case {
    std::vector<std::string> args;
    std::string db, settings;
    std::vector<std::string> rest;
  };
  // A value is split off at the first "=", so "-db=a=b" gives "a=b". Without "=", the next
  // argument is the value even when it looks like a flag. "--" ends parsing and is dropped; a lone
  // "-" ends it too but stays in the rest.
  const Case cases[] = {
      {{"--db=x"}, "x", "", {}},
      {{"-db="}, "", "", {}},
      {{"-db", "-settings"}, "-settings", "", {}},
      {{"-db=a=b", "--settings", "s"}, "a=b", "s", {}},
      {{"-db", "a", "-db", "b"}, "b", "", {}},  // last one wins
      {{"--", "-db", "x"}, "", "", {"-db", "x"}},
      {{"-", "-db", "x"}, "", "", {"-", "-db", "x"}},
      {{"x", "-db", "y"}, "", "", {"x", "-db", "y"}},
  };
  for (const auto& c : cases) {
    // A new set for each case, so that a value from one case cannot show up in the next.
    EngineFlags f;
    ASSERT_TRUE(f.set.parse(c.args).ok()) << testing::PrintToString(c.args);
    EXPECT_EQ(f.db, c.db) << testing::PrintToString(c.args);
    EXPECT_EQ(f.settings, c.settings);
    EXPECT_EQ(f.set.args(), c.rest);
    EXPECT_EQ(f.buf.str(), "");
  }
}

TEST(Flags, ErrorsWriteMessageThenUsage) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // A third dash or an empty name is a syntax error. Names are matched with their case, and a bad
  // flag fails the parse even after a good one, as in the last case.
  const Case cases[] = {
      {{"-db"}, "flag needs an argument: -db"},
      {{"-nope"}, "flag provided but not defined: -nope"},
      {{"---db"}, "bad flag syntax: ---db"},
      {{"-=x"}, "bad flag syntax: -=x"},
      {{"--=x"}, "bad flag syntax: --=x"},
      {{"-DB", "x"}, "flag provided but not defined: -DB"},
      {{"-db", "x", "-x=1"}, "flag provided but not defined: -x"},
  };
  for (const auto& c : cases) {
    EngineFlags f;
    Status s = f.set.parse(c.args);
    ASSERT_FALSE(s.ok()) << testing::PrintToString(c.args);
    EXPECT_EQ(s.error().text(), c.message);
    EXPECT_FALSE(s.error().is(kind::ErrHelp));
    EXPECT_EQ(f.buf.str(), c.message + "\n" + kEngineUsage);
  }
}

TEST(Flags, HelpPrintsUsageOnly) {
  for (const char* arg : {"-h", "-help", "--help", "-h=1", "--h"}) {
    // Help ends the parse at once, so the "-db" behind it is not read and db stays empty. In
    // "-h=1" the value makes no difference.
    EngineFlags f;
    Status s = f.set.parse({arg, "-db", "x"});
    ASSERT_FALSE(s.ok()) << arg;
    EXPECT_TRUE(s.error().is(kind::ErrHelp));
    EXPECT_EQ(s.error().text(), "flag: help requested");
    EXPECT_EQ(f.buf.str(), kEngineUsage) << arg;
    EXPECT_EQ(f.db, "");
  }
  // A defined flag named h is an ordinary flag.
  std::ostringstream buf;
  Output out(buf);
  FlagSet set("prog", out);
  const bool& h = set.bool_flag("h", false, "hold");
  ASSERT_TRUE(set.parse({"-h"}).ok());
  EXPECT_TRUE(h);
  EXPECT_EQ(buf.str(), "");
}

TEST(Flags, BooleanFlags) {
  std::ostringstream buf;
  Output out(buf);
  FlagSet set("prog", out);
  const bool& v = set.bool_flag("v", false, "verbose");
  ASSERT_TRUE(set.parse({"-v"}).ok());
  EXPECT_TRUE(v);
  // The same set is parsed again and again; each parse overwrites the value that v refers to.
  ASSERT_TRUE(set.parse({"-v=false"}).ok());
  EXPECT_FALSE(v);
  ASSERT_TRUE(set.parse({"-v=T"}).ok());
  EXPECT_TRUE(v);
  ASSERT_TRUE(set.parse({"-v=0"}).ok());
  EXPECT_FALSE(v);
  // A boolean never takes the next argument: it is set, and parsing stops there.
  ASSERT_TRUE(set.parse({"-v", "false"}).ok());
  EXPECT_TRUE(v);
  EXPECT_EQ(set.args(), (std::vector<std::string>{"false"}));
  EXPECT_EQ(buf.str(), "");
  Status s = set.parse({"-v=yes"});
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().text(), "invalid boolean value \"yes\" for -v: parse error");
  // The buffer holds this one failure only, as the parses before it wrote nothing.
  EXPECT_EQ(buf.str(),
            "invalid boolean value \"yes\" for -v: parse error\n"
            "Usage of prog:\n  -v\tverbose\n");
}

TEST(Flags, IntegerValues) {
  struct Case {
    const char* text;
    int64_t value;
    const char* err;
  };
  // A sign comes first, then a prefix for the base; a plain leading 0 means octal, so "017" is 1*8
  // + 7 = 15 and "08" is refused. An underscore may stand between digits or right after a prefix,
  // but may not lead, trail or be doubled. A null err marks a case that must succeed.
  const Case cases[] = {
      {"0", 0, nullptr},
      {"42", 42, nullptr},
      {"+7", 7, nullptr},
      {"0x1F", 31, nullptr},
      {"0X1f", 31, nullptr},
      {"-0b11", -3, nullptr},
      {"0o17", 15, nullptr},
      {"017", 15, nullptr},
      {"0b101", 5, nullptr},
      {"1_000", 1000, nullptr},
      {"0x_1F", 31, nullptr},
      {"0_17", 15, nullptr},
      {"9223372036854775807", INT64_MAX, nullptr},
      {"-9223372036854775808", INT64_MIN, nullptr},
      {"9223372036854775808", 0, "value out of range"},
      {"-9223372036854775809", 0, "value out of range"},
      {"18446744073709551616", 0, "value out of range"},
      {"99999999999999999999x", 0, "value out of range"},  // overflow seen before the x
      {"12a", 0, "parse error"},
      {"", 0, "parse error"},
      {"-", 0, "parse error"},
      {"+", 0, "parse error"},
      {"0x", 0, "parse error"},
      {"08", 0, "parse error"},
      {"0b2", 0, "parse error"},
      {"_1", 0, "parse error"},
      {"1_", 0, "parse error"},
      {"1__0", 0, "parse error"},
      {" 1", 0, "parse error"},
  };
  for (const auto& c : cases) {
    int64_t v = 0;
    auto err = parse_flag_int(c.text, v);
    if (c.err) {
      ASSERT_TRUE(err.has_value()) << c.text;
      EXPECT_EQ(*err, c.err) << c.text;
    } else {
      EXPECT_FALSE(err.has_value()) << c.text << ": " << err.value_or("");
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
  std::ostringstream buf;
  Output out(buf);
  FlagSet set("prog", out);
  const int64_t& n = set.int_flag("n", 0, "count");
  // "-0b11" is taken as the value of -n although it starts with a dash: -(2 + 1) = -3.
  ASSERT_TRUE(set.parse({"-n", "-0b11"}).ok());
  EXPECT_EQ(n, -3);
  Status s = set.parse({"-n=9223372036854775808"});
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().text(), "invalid value \"9223372036854775808\" for flag -n: value out of range");
  // An empty argument still counts as a value, so this is a parse error and not a missing
  // argument.
  s = set.parse({"-n", ""});
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().text(), "invalid value \"\" for flag -n: parse error");
}

TEST(Flags, ValueTexts) {
  // INT64_MIN has no positive counterpart in int64_t, so formatting it by negating first would
  // overflow.
  EXPECT_EQ(flag_value_text(FlagValue{int64_t{INT64_MIN}}), "-9223372036854775808");
  EXPECT_EQ(flag_value_text(FlagValue{int64_t{7}}), "7");
  EXPECT_EQ(flag_value_text(FlagValue{true}), "true");
  EXPECT_EQ(flag_value_text(FlagValue{std::string("a b")}), "a b");
}

TEST(Flags, UsageEntries) {
  std::ostringstream buf;
  Output out(buf);
  FlagSet set("p", out);
  // Defined out of order; listed in byte order of the names.
  set.bool_flag("x", false, "short boolean");
  set.bool_flag("vv", true, "long boolean");
  set.int_flag("n", 0, "number of `items`");
  set.int_flag("m", 5, "two\nlines");
  set.string_flag("name", "a\tb", "the name");
  set.string_flag("Z", "", "capital sorts first");
  set.print_usage();
  // Defaults of 0, false or empty text are left out; a string default is quoted with its tab
  // escaped. Without a back-quoted word the type stands as the placeholder, and booleans have
  // none. Only the one-letter boolean keeps its description on the same line; a newline inside a
  // description is indented like the first line.
  EXPECT_EQ(buf.str(),
            "Usage of p:\n"
            "  -Z string\n    \tcapital sorts first\n"
            "  -m int\n    \ttwo\n    \tlines (default 5)\n"
            "  -n items\n    \tnumber of items\n"
            "  -name string\n    \tthe name (default \"a\\tb\")\n"
            "  -vv\n    \tlong boolean (default true)\n"
            "  -x\tshort boolean\n");
}
