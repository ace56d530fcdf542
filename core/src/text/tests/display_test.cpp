/*
 * Checks how outside text is made fit to show: direction controls and other control characters go,
 * line breaks become uniform, tall stacks of combining marks are cut and invalid bytes are
 * replaced. One table runs each input through both display_text and display_line, whose results
 * differ there only where a break or tab becomes a space. The last test takes the offset map that
 * both functions can fill and uses it to carry ranges from the original text over to the shown
 * one.
 */
#include "text/display.h"

#include <string>

#include <gtest/gtest.h>

namespace velmora {
namespace {

struct Case {
  const char* what;
  std::string in;
  std::string text;  // display_text
  std::string line;  // display_line
};

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(DisplayText, OutsideTextReadsInLogicalOrder) {
  const std::string acute = "\u0301";  // non-spacing
  // Less obvious rules in the table: U+0085 counts as a line break while U+009B vanishes, an
  // escape sequence loses just its escape byte so "[31m" stays, and CR LF is a single break. Of
  // non-spacing or enclosing marks, four stay on each base.
  const Case cases[] = {
      {"plain text stays", "Ça va · 東京 – ok", "Ça va · 東京 – ok", "Ça va · 東京 – ok"},
      {"markup is only text", "<b>x</b> <img src=/dev/zero>", "<b>x</b> <img src=/dev/zero>",
       "<b>x</b> <img src=/dev/zero>"},
      {"right-to-left override", "invoice\u202Ecod.exe", "invoicecod.exe", "invoicecod.exe"},
      {"override in a path", "/media/\u202Egnp.exe", "/media/gnp.exe", "/media/gnp.exe"},
      {"every embedding, override and isolate", "a\u202Ab\u202Bc\u202Cd\u202De\u2066f\u2067g\u2068h\u2069i",
       "abcdefghi", "abcdefghi"},
      {"right-to-left letters and marks stay", "שלום \u200Fabc", "שלום \u200Fabc", "שלום \u200Fabc"},
      {"controls go", "a\x1b[31mb\x7f\u0085c\u009bd",
       "a[31mb\nc"
       "d",
       "a[31mb c"
       "d"},
      {"line breaks", "one\r\ntwo\rthree\nfour\u2028five", "one\ntwo\nthree\nfour\nfive", "one two three four five"},
      {"tab", "a\tb", "a\tb", "a b"},
      {"invalid bytes",
       std::string("a\xff"
                   "b\xc3",
                   4),
       "a\uFFFDb\uFFFD", "a\uFFFDb\uFFFD"},
      {"a few marks stay", "e" + repeat(acute, 4) + "x", "e" + repeat(acute, 4) + "x", "e" + repeat(acute, 4) + "x"},
      {"a stack is cut on each base", "e" + repeat(acute, 40) + "x" + repeat(acute, 9),
       "e" + repeat(acute, 4) + "x" + repeat(acute, 4), "e" + repeat(acute, 4) + "x" + repeat(acute, 4)},
      {"enclosing marks count", "a" + repeat("\u20DD", 6), "a" + repeat("\u20DD", 4), "a" + repeat("\u20DD", 4)},
      // Spacing marks (Devanagari vowel signs) take width and aren't cut.
      {"spacing marks stay", "क" + repeat("\u093E", 6), "क" + repeat("\u093E", 6), "क" + repeat("\u093E", 6)},
      {"a break starts a new count", repeat(acute, 3) + "\n" + repeat(acute, 3),
       repeat(acute, 3) + "\n" + repeat(acute, 3), repeat(acute, 3) + " " + repeat(acute, 3)},
      {"empty", "", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(display_text(c.in), c.text) << c.what;
    EXPECT_EQ(display_line(c.in), c.line) << c.what;
  }
}

TEST(DisplayText, ShownTextHasNoDirectionControlsLeft) {
  // Every direction control, alone and around text, anywhere in the string.
  for (char32_t cp : {0x202A, 0x202B, 0x202C, 0x202D, 0x202E, 0x2066, 0x2067, 0x2068, 0x2069}) {
    std::string ctl;
    // The UTF-8 bytes are put together by hand: the two groups differ in the second byte, and the
    // low six bits go into the third, so U+202E ends in 0xAE.
    if (cp < 0x2066) {
      ctl = {'\xE2', '\x80', static_cast<char>(0x80 | (cp & 0x3F))};
    } else {
      ctl = {'\xE2', '\x81', static_cast<char>(0x80 | (cp & 0x3F))};
    }
    EXPECT_EQ(display_line(ctl + "abc" + ctl + ctl), "abc") << std::hex << static_cast<unsigned>(cp);
  }
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// A local record with the start and length that move_ranges rewrites in place, both counted in
// UTF-16 units.
struct Span {
  int start = 0;
  int length = 0;
  bool operator==(const Span&) const = default;
};

// Search marks placed on a title stay on the same letters once the
// controls before them are gone.
TEST(DisplayText, MarksMoveWithTheShownText) {
  std::vector<int> map;
  // "a" RLO "bc" "😀" "dé"; marks on "bc" and on "dé".
  const std::string title = "a\u202Ebc\U0001F600d\u00e9";
  EXPECT_EQ(display_line(title, &map), "abc\U0001F600d\u00e9");
  ASSERT_EQ(map.size(), 9u);  // 8 UTF-16 units and the end
  // The third mark covers nothing but the removed control, so it shrinks to an empty range at 1
  // and keeps its place in the list.
  std::vector<Span> marks{{2, 2}, {6, 2}, {1, 1}};
  move_ranges(map, marks);
  EXPECT_EQ(marks, (std::vector<Span>{{1, 2}, {5, 2}, {1, 0}}));

  std::string marked = "x";
  for (int i = 0; i < 6; ++i) marked += "\u0301";
  marked += "yz";
  EXPECT_EQ(display_text(marked, &map).size(), 1 + 4 * 2 + 2u);
  // Two of the six accents are cut, so "y" moves from unit 7 to unit 5.
  std::vector<Span> tail{{7, 2}};  // "yz"
  move_ranges(map, tail);
  EXPECT_EQ(tail, (std::vector<Span>{{5, 2}}));
  // Offsets outside the map are clamped: one past the end gives the shown length, a negative one
  // gives 0.
  EXPECT_EQ(shown_offset(map, 1000), 7);
  EXPECT_EQ(shown_offset(map, -3), 0);
}

}  // namespace
}  // namespace velmora
