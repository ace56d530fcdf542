#include <gtest/gtest.h>

#include "base/paragraphs.h"

using namespace base;
using namespace std::chrono_literals;
using std::chrono::nanoseconds;

namespace {
Segment seg(std::string text, nanoseconds start, nanoseconds end) { return Segment{std::move(text), start, end}; }
std::vector<std::string> texts(const std::vector<Paragraph>& ps) {
  std::vector<std::string> out;
  for (const auto& p : ps) out.push_back(p.text);
  return out;
}
}  // namespace

TEST(Paragraphs, EmptyAndBlankSegmentsGiveNothing) {
  EXPECT_TRUE(group_paragraphs({}).empty());
  EXPECT_TRUE(group_paragraphs({seg("  ", 0s, 1s), seg("\n\t", 1s, 2s)}).empty());
}

TEST(Paragraphs, JoinsTrimmedTextsAndStartsAtFirstSegment) {
  auto ps = paragraphs_from_segments({seg("   ", 0s, 1s), seg(" Hello ", 3s, 4s), seg("\xC2\xA0world.", 5s, 6s)});
  ASSERT_EQ(ps.size(), 1u);
  EXPECT_EQ(ps[0].text, "Hello world.");
  EXPECT_EQ(ps[0].start, 3s);  // the blank segment's times are ignored
}

TEST(Paragraphs, PauseOfMoreThanTwoSecondsSplits) {
  auto two = group_paragraphs({seg("a", 0s, 1s), seg("b", 3s, 4s)});
  EXPECT_EQ(texts(two), (std::vector<std::string>{"a b"}));
  auto more = group_paragraphs({seg("a", 0s, 1s), seg("b", 3s + 1ns, 4s)});
  EXPECT_EQ(texts(more), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(more[1].start, 3s + 1ns);
  // Overlap never splits.
  auto overlap = group_paragraphs({seg("a", 0s, 10s), seg("b", 2s, 3s), seg("c", 5s, 6s)});
  EXPECT_EQ(texts(overlap), (std::vector<std::string>{"a b c"}));
}

TEST(Paragraphs, SentenceEndClosesFromSixHundredCharacters) {
  // 598 + blank + "." = 600 characters: closes. 597 + blank + "." = 599: stays.
  const std::string a598(598, 'a'), a597(597, 'a');
  auto at600 = group_paragraphs({seg(a598, 0s, 1s), seg(".", 1s, 2s), seg("next", 2s, 3s)});
  EXPECT_EQ(at600.size(), 2u);
  EXPECT_EQ(at600[0].text.size(), 600u);
  auto at599 = group_paragraphs({seg(a597, 0s, 1s), seg(".", 1s, 2s), seg("next", 2s, 3s)});
  EXPECT_EQ(at599.size(), 1u);
}

TEST(Paragraphs, CountsCharactersNotBytes) {
  // 300 two-byte letters = 600 bytes but 300 characters: no close.
  std::string e300;
  for (int i = 0; i < 300; ++i) e300 += "\xC3\xA9";
  auto ps = group_paragraphs({seg(e300 + ".", 0s, 1s), seg("x", 1s, 2s)});
  EXPECT_EQ(ps.size(), 1u);
}

TEST(Paragraphs, SentenceEndings) {
  struct Case {
    const char* tail;
    bool ends;
  };
  const Case cases[] = {
      {"end.\")", true},
      {"end!", true},
      {"end?'", true},
      {"end\xE2\x80\xA6", true},
      {"end.\xE2\x80\x9D", true},
      {"end.\xE2\x80\x99]", true},
      {"end:", false},
      {"end", false},
      {"\")", false},
      {"end.x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ends_sentence(c.tail), c.ends) << c.tail;
  const std::string filler(650, 'w');
  auto closes = group_paragraphs({seg(filler, 0s, 1s), seg("said \"yes.\")", 1s, 2s), seg("z", 2s, 3s)});
  EXPECT_EQ(closes.size(), 2u);
  auto colon = group_paragraphs({seg(filler, 0s, 1s), seg("as follows:", 1s, 2s), seg("z", 2s, 3s)});
  EXPECT_EQ(colon.size(), 1u);
}

TEST(Paragraphs, HardCloseAtTwelveHundredAfterTheSegment) {
  const std::string a1100(1100, 'a'), b150(150, 'b');
  auto ps = group_paragraphs({seg(a1100, 0s, 1s), seg(b150, 1s, 2s), seg("c", 2s, 3s)});
  ASSERT_EQ(ps.size(), 2u);
  EXPECT_EQ(ps[0].text.size(), 1251u);  // may pass 1200 by the last segment
  EXPECT_EQ(ps[1].text, "c");
  EXPECT_EQ(ps[1].start, 2s);
  // 1199 characters stay open.
  const std::string a1199(1199, 'a');
  EXPECT_EQ(group_paragraphs({seg(a1199, 0s, 1s), seg("z", 1s, 2s)}).size(), 1u);
  const std::string a1200(1200, 'a');
  EXPECT_EQ(group_paragraphs({seg(a1200, 0s, 1s), seg("z", 1s, 2s)}).size(), 2u);
}
