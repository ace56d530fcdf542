#include "text/libtext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora {
namespace {

TEST(IsLink, SchemePrefixIgnoringAsciiCase) {
  struct Case {
    const char* text;
    bool link;
  } cases[] = {
      {"https://example.com", true}, {"http://x", true},  {"HTTPS://EXAMPLE.COM", true},
      {"Http://a", true},            {" https://a", false}, {"https:/a", false},
      {"ftp://a", false},            {"", false},         {"https:", false},
      {"http://", true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_link(c.text), c.link) << c.text;
}

TEST(StripEmphasis, Markers) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"**Key** point", "Key point"},
      {"__init__", "init"},
      {"a ** b", "a ** b"},
      {"**", "**"},
      {"****", "****"},            // nothing between the markers
      {"***a***", "*a*"},          // the inner text is taken as it is
      {"**a __b__ c**", "a __b__ c"},
      {"*single* _one_", "*single* _one_"},
      {"  **spaced**  ", "spaced"},
      {"**é** and **", "é and **"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_emphasis(c.in), c.out) << c.in;
}

TEST(SplitTldr, ParagraphsBulletsAndContinuations) {
  struct Case {
    const char* in;
    std::vector<std::string> prose;
    std::vector<std::string> bullets;
  } cases[] = {
      {"Summary line\n\n- **One**\n  more\n- Two", {"Summary line"}, {"One more", "Two"}},
      {"-no space", {"-no space"}, {}},
      {"", {}, {}},
      {"first\r\nsecond\r\n\r\nthird", {"first second", "third"}, {}},
      {"* star\n\xE2\x80\xA2 dot\n-\tdash", {}, {"star", "dot", "dash"}},
      // A paragraph line ends the bullet list; an indented line after it is
      // part of the paragraph, not of the last bullet.
      {"- a\ntext\n  indented", {"text indented"}, {"a"}},
      // Unindented text after a bullet starts a paragraph.
      {"- a\nafter", {"after"}, {"a"}},
      // A paragraph before the bullets is flushed by the first bullet.
      {"intro **bold**\n- a\n\tcont", {"intro bold"}, {"a cont"}},
      {"   \n\n", {}, {}},
  };
  for (const auto& c : cases) {
    TldrOutline got = split_tldr(c.in);
    EXPECT_EQ(got.prose, c.prose) << c.in;
    EXPECT_EQ(got.bullets, c.bullets) << c.in;
  }
}

TEST(GroupingSummary, CountsAndPlurals) {
  EXPECT_EQ(grouping_summary(0, 3), "Nothing to group");
  EXPECT_EQ(grouping_summary(1, 1), "Sorted 1 transcript into 1 group");
  EXPECT_EQ(grouping_summary(12, 3), "Sorted 12 transcripts into 3 groups");
  EXPECT_EQ(grouping_summary(2, 0), "Sorted 2 transcripts into 0 groups");
}

}  // namespace
}  // namespace velmora
