/*
 * Checks how links are found in free text, trimmed at their end, recognised as YouTube addresses
 * and given a new start time, along with UTF-8 lower-casing. The start-time cases pass what
 * youtube_url yields straight to link_at_time, so recognition has to succeed before a link can be
 * rewritten.
 */
#include "server/links.h"

#include <gtest/gtest.h>

namespace {

TEST(ServerLinks, FoundInTextAndTrimmed) {
  struct Case {
    std::string text;
    std::vector<std::string> want;
  } cases[] = {
      {"see (https://en.wikipedia.org/wiki/Foo_(bar)), then", {"https://en.wikipedia.org/wiki/Foo_(bar)"}},
      {"Watch https://example.com/a.", {"https://example.com/a"}},
      {"«https://example.com/b» and \xE2\x80\x9Chttps://example.com/c\xE2\x80\x9D",
       {"https://example.com/b", "https://example.com/c"}},
      {"q: https://example.com/?a=1&", {"https://example.com/?a=1&"}},
      {"two http://a.example/x\thttps://b.example/y?!", {"http://a.example/x", "https://b.example/y"}},
      {"[https://example.com/z]", {"https://example.com/z"}},
      {"no links, just http:// and ftp://x.y", {}},
      {"<https://example.com/tag>'quoted'", {"https://example.com/tag"}},
  };
  for (auto& c : cases) EXPECT_EQ(server::find_links(c.text), c.want) << c.text;
}

TEST(ServerLinks, TrimLinkEnd) {
  // A closing bracket stays when its opening partner is in the link: "a_(b)" is kept whole, "a)"
  // loses its bracket, and "{a}}" loses just one of its two braces.
  EXPECT_EQ(server::trim_link_end("https://x.y/a_(b)"), "https://x.y/a_(b)");
  EXPECT_EQ(server::trim_link_end("https://x.y/a)"), "https://x.y/a");
  EXPECT_EQ(server::trim_link_end("https://x.y/{a}}"), "https://x.y/{a}");
  // The bytes are U+203A and U+2019, so closing marks of several bytes must be removed whole.
  EXPECT_EQ(server::trim_link_end("https://x.y/a\xE2\x80\xBA\xE2\x80\x99"), "https://x.y/a");
  EXPECT_EQ(server::trim_link_end(".,;"), "");
}

TEST(ServerLinks, YouTubeLinks) {
  EXPECT_TRUE(server::youtube_url("https://www.youtube.com/watch?v=x"));
  EXPECT_TRUE(server::youtube_url("https://m.YouTube.com/watch?v=x"));
  EXPECT_TRUE(server::youtube_url("https://youtube.com:443/watch?v=x"));
  EXPECT_TRUE(server::youtube_url("https://youtu.be/x"));
  EXPECT_TRUE(server::youtube_url("https://.youtube.com/x"));  // ends with ".youtube.com"
  EXPECT_FALSE(server::youtube_url("https://notyoutube.com/watch?v=x"));
  EXPECT_FALSE(server::youtube_url("https://youtube.com.evil.example/x"));
  EXPECT_FALSE(server::youtube_url("/home/me/talk.mp3"));
  EXPECT_FALSE(server::youtube_url("ftp://youtube.com/x"));
}

TEST(ServerLinks, StartTimeLink) {
  // The result is dereferenced unchecked, so each link given here must be one that youtube_url
  // accepts.
  auto at = [](const std::string& link, int64_t s) { return server::link_at_time(*server::youtube_url(link), s); };
  EXPECT_EQ(at("https://www.youtube.com/watch?v=abc&t=5s&list=L", 42),
            "https://www.youtube.com/watch?v=abc&list=L&t=42s");
  EXPECT_EQ(at("https://youtu.be/abc", 7), "https://youtu.be/abc?t=7s");
  // Here t=1 and the empty part between the ampersands are dropped, x stays, -3 is raised to 0,
  // and the new t goes before the fragment.
  EXPECT_EQ(at("https://youtu.be/abc?t=1&&x#frag", -3), "https://youtu.be/abc?x&t=0s#frag");
  EXPECT_EQ(at("https://user:pw@youtu.be/abc", 1), "https://youtu.be/abc?t=1s");
  EXPECT_FALSE(server::query_part_kept(""));
  EXPECT_FALSE(server::query_part_kept("t=3"));
  EXPECT_FALSE(server::query_part_kept("t"));
  EXPECT_TRUE(server::query_part_kept("tt=3"));
  EXPECT_TRUE(server::query_part_kept("T=3"));
}

TEST(ServerLinks, ToLower) {
  EXPECT_EQ(server::to_lower("YouTube.COM"), "youtube.com");
  EXPECT_EQ(server::to_lower("\xC4\xB0stanbul"), "istanbul");  // U+0130
  // The lone \xff is not valid UTF-8 and has to pass through unchanged.
  EXPECT_EQ(server::to_lower("\xC3\x84\xff"), "\xC3\xA4\xff");
}

}  // namespace
