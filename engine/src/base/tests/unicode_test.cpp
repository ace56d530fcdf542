#include <gtest/gtest.h>

#include "base/unicode.h"

using namespace base;

TEST(Unicode, DecodeChar) {
  struct Case {
    std::string in;
    char32_t ch;
    int width;
    bool valid;
  };
  const Case cases[] = {
      {"", 0, 0, false},
      {"a", 'a', 1, true},
      {"\x7f", 0x7F, 1, true},
      {"\xC2\xA0", 0xA0, 2, true},
      {"\xC0\xAF", 0, 1, false},          // overlong
      {"\xC1\xBF", 0, 1, false},          // overlong
      {"\xE2\x82\xAC", 0x20AC, 3, true},  // euro sign
      {"\xE0\x9F\x80", 0, 1, false},      // overlong three-byte form
      {"\xED\x9F\xBF", 0xD7FF, 3, true},
      {"\xED\xA0\x80", 0, 1, false},  // encoded surrogate
      {"\xF0\x9F\x98\x80", 0x1F600, 4, true},
      {"\xF0\x8F\xBF\xBF", 0, 1, false},  // overlong four-byte form
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4, true},
      {"\xF4\x90\x80\x80", 0, 1, false},  // above U+10FFFF
      {"\xF5\x80\x80\x80", 0, 1, false},
      {"\xE2\x82", 0, 1, false},  // truncated
      {"\x80", 0, 1, false},      // lone continuation
      {"\xFF", 0, 1, false},
      {"\xC3\xA9z", 0xE9, 2, true},
  };
  for (const auto& c : cases) {
    DecodedChar d = decode_char(c.in);
    EXPECT_EQ(d.valid, c.valid) << testing::PrintToString(c.in);
    EXPECT_EQ(d.width, c.width) << testing::PrintToString(c.in);
    if (c.valid) { EXPECT_EQ(d.ch, c.ch); }
  }
}

TEST(Unicode, TrimSpace) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"", ""},
      {" \t\n\v\f\r ", ""},
      {"  hello world \n", "hello world"},
      {"\xC2\xA0"
       "nbsp",
       "nbsp"},                            // leading U+00A0
      {"ideo\xE3\x80\x80", "ideo"},        // trailing U+3000
      {"\xE2\x80\xA8x\xE2\x80\xA9", "x"},  // U+2028, U+2029
      {"\xC2\x85x\xE1\x9A\x80", "x"},      // U+0085, U+1680
      {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},  // U+200B is not white space
      {"\xA0", "\xA0"},                    // lone byte 0xA0 is not trimmed
      {" \xFF x \xFF ", "\xFF x \xFF"},    // stops at invalid bytes
      {"x \xC2", "x \xC2"},                // truncated sequence at the end stays
  };
  for (const auto& c : cases) EXPECT_EQ(std::string(trim_space(c.in)), c.out) << testing::PrintToString(c.in);
}

TEST(Unicode, IsPrint) {
  struct Case {
    char32_t c;
    bool print;
  };
  const Case cases[] = {
      {' ', true},      {'a', true},     {0xE9, true},    {0x1F600, true},   {0xFFFD, true},  {0x09, false},
      {0x7F, false},    {0xA0, false},   {0x2028, false}, {0x2029, false},   {0x200B, false}, {0xE000, false},
      {0x2FFFE, false}, {0xD800, false}, {0x3000, false}, {0x110000, false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_print(c.c), c.print) << std::hex << static_cast<uint32_t>(c.c);
}

TEST(Unicode, CaseMapping) {
  EXPECT_EQ(to_lower("Grüße ÄÖÜ ΣΑΣ"), "grüße äöü σας");
  // One character may become several: U+0130 lower-cases to "i" + U+0307.
  EXPECT_EQ(lower_first("\xC4\xB0stanbul"), "i\xCC\x87stanbul");
  EXPECT_EQ(lower_first("No Such File"), "no Such File");
  EXPECT_EQ(lower_first(""), "");
  EXPECT_EQ(lower_first("\xFFX"), "\xFFX");
  EXPECT_TRUE(equal_fold("TldrModel", "tldrmodel"));
  EXPECT_TRUE(equal_fold("STRASSE", "strasse"));
  EXPECT_FALSE(equal_fold("tldr", "tldrx"));
  EXPECT_EQ(fold_case("ÀB"), "àb");
}

TEST(Unicode, ValidityAndCounting) {
  EXPECT_TRUE(is_valid_utf8("héllo"));
  EXPECT_FALSE(is_valid_utf8("h\xE9llo"));
  EXPECT_EQ(to_valid_utf8("a\xFF\xE2\x82z"), "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDz");
  EXPECT_EQ(char_count("héllo…"), 6u);
  EXPECT_EQ(utf8_encode(0x20AC), "\xE2\x82\xAC");
  EXPECT_EQ(utf8_encode(0xD800), "\xEF\xBF\xBD");
}
