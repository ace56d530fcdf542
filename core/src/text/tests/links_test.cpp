#include "text/links.h"

#include <limits>

#include <gtest/gtest.h>

namespace velmora {
namespace {

using Strings = std::vector<std::string>;

TEST(ParseWebLink, AcceptsOnlyHttpWithHost) {
  struct Case {
    const char* text;
    bool accepted;
  };
  for (const Case& c :
       {Case{"https://example.com:8443/a/b", true}, Case{"http://example.com", true},
        Case{"HTTPS://Example.COM/x", true}, Case{"ftp://example.com/file", false}, Case{"http://", false},
        Case{"http:///", false}, Case{"https://exa mple.com", false}, Case{"example.com/path", false},
        Case{"file:///home/ann", false}, Case{"mailto:ann@example.com", false}, Case{"", false}}) {
    EXPECT_EQ(parse_web_link(c.text).has_value(), c.accepted) << c.text;
  }
  auto url = parse_web_link("HTTPS://Example.COM:8443/Path");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme, "https");
  EXPECT_EQ(url->host, "example.com");
  EXPECT_EQ(url->path_text(), "/Path");
}

TEST(FindLinks, Table) {
  struct Case {
    const char* text;
    Strings links;
  };
  const Case cases[] = {
      {"", {}},
      {"no links here", {}},
      {"see (https://example.com/a).", {"https://example.com/a"}},
      {"https://example.com/wiki/Foo_(bar)", {"https://example.com/wiki/Foo_(bar"}},
      {"end of sentence: http://example.com/x?y=1!?", {"http://example.com/x?y=1"}},
      {"http:// https://example.com/", {"https://example.com/"}},
      {"HTTPS://EXAMPLE.COM/ and Http://x.y", {}},
      {"glued:https://a.example/b,https://c.example", {"https://a.example/b,https://c.example"}},
      {"<https://a.example/x>\"https://b.example\"'https://c.example'`https://d.example`",
       {"https://a.example/x", "https://b.example", "https://c.example", "https://d.example"}},
      {"https://a.example\xC2\xA0https://b.example\xE3\x80\x80"
       "after",
       {"https://a.example", "https://b.example"}},
      {"httpx http https:/ http://.", {}},
      {"https://exa mple.com", {"https://exa"}},
      {"http://[::1 x", {}},
      {"two https://a.example/1\nhttps://a.example/1", {"https://a.example/1", "https://a.example/1"}},
      {"https://bücher.example/é", {"https://bücher.example/é"}},
  };
  for (const Case& c : cases) EXPECT_EQ(find_links(c.text), c.links) << c.text;
}

TEST(TimestampedLink, Table) {
  struct Case {
    const char* link;
    double seconds;
    std::optional<std::string> result;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"https://www.youtube.com/watch?v=abc&t=30s&&list=x", 12.9, "https://www.youtube.com/watch?v=abc&list=x&t=12s"},
      {"https://youtu.be/abc", 5, "https://youtu.be/abc?t=5s"},
      {"https://m.youtube.com/watch?v=abc#comments", 61.0, "https://m.youtube.com/watch?v=abc&t=61s#comments"},
      {"https://youtube.com/watch?v=abc#", 1, "https://youtube.com/watch?v=abc&t=1s"},
      {"https://YouTube.com/watch?v=abc", -4, "https://youtube.com/watch?v=abc&t=0s"},
      {"https://youtube.com/watch?v=abc", nan, "https://youtube.com/watch?v=abc&t=0s"},
      {"https://youtube.com/watch?v=abc", 1e300, "https://youtube.com/watch?v=abc&t=9223372036854775807s"},
      {"https://ann:secret@www.youtube.com:8443/watch?v=a", 2, "https://www.youtube.com:8443/watch?v=a&t=2s"},
      {"https://youtube.com/watch?t&time=3&t=4&T=5", 7, "https://youtube.com/watch?time=3&T=5&t=7s"},
      {"https://youtube.com/watch?v=a&=b", 7, "https://youtube.com/watch?v=a&=b&t=7s"},
      {"https://youtube.com:443/watch?v=a", 7, "https://youtube.com/watch?v=a&t=7s"},
      {"https://example.com/watch?v=abc", 5, std::nullopt},
      {"https://notyoutube.com/watch?v=abc", 5, std::nullopt},
      {"https://youtu.be.example/abc", 5, std::nullopt},
      {"https://www.youtu.be/abc", 5, std::nullopt},
      {"ftp://youtube.com/x", 5, std::nullopt},
      {"not a link", 5, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(timestamped_link(c.link, c.seconds), c.result) << c.link;
}

TEST(YoutubeHost, MainDomainSubdomainsAndShortLinks) {
  EXPECT_TRUE(is_youtube_host("youtube.com"));
  EXPECT_TRUE(is_youtube_host("www.youtube.com"));
  EXPECT_TRUE(is_youtube_host("M.YouTube.com"));
  EXPECT_TRUE(is_youtube_host("youtu.be"));
  EXPECT_FALSE(is_youtube_host("fakeyoutube.com"));
  EXPECT_FALSE(is_youtube_host("youtube.com.evil.example"));
  EXPECT_FALSE(is_youtube_host("www.youtu.be"));
  EXPECT_FALSE(is_youtube_host(""));
}

}  // namespace
}  // namespace velmora
