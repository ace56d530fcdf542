#include "utf8/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace common {
namespace {

TEST(Utf8, WellFormedAsRfc3629Says) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain ascii", true},
      {"\xC3\xA9", true},                    // é
      {"\xE2\x82\xAC", true},                // €
      {"\xF0\x9F\x98\x80", true},            // 😀
      {"\xF4\x8F\xBF\xBF", true},            // U+10FFFF
      {"\xEF\xBF\xBD", true},                // U+FFFD itself
      {std::string("a\0b", 3), true},        // NUL is a character
      {"\xC0\x80", false},                   // overlong NUL
      {"\xC1\xBF", false},                   // overlong
      {"\xE0\x80\x80", false},               // overlong three bytes
      {"\xF0\x80\x80\x80", false},           // overlong four bytes
      {"\xED\xA0\x80", false},               // a surrogate
      {"\xF4\x90\x80\x80", false},           // above U+10FFFF
      {"\xF5\x80\x80\x80", false},           // no such lead byte
      {"\x80", false},                       // a lone continuation byte
      {"\xC3", false},                       // cut short
      {"\xE2\x82", false},                   // cut short
      {"ok \xE2\x82\xAC then \xFF", false},  // bad at the end
      {"\xC3\x28", false},                   // second byte not a continuation
  };
  for (const Case& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
}

TEST(Utf8, EncodesEachLengthAndReplacesWhatIsNoCharacter) {
  struct Case {
    char32_t cp;
    std::string bytes;
  };
  const Case cases[] = {
      {U'A', "A"},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0x20AC, "\xE2\x82\xAC"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
      {0xD800, "\xEF\xBF\xBD"},
      {0xDFFF, "\xEF\xBF\xBD"},
      {0x110000, "\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    std::string out = "x";
    append_utf8(out, c.cp);
    EXPECT_EQ(out, "x" + c.bytes) << static_cast<unsigned>(c.cp);
    EXPECT_TRUE(is_valid_utf8(out));
  }
}

}  // namespace
}  // namespace common
