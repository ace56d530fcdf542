#include "text/url.h"

#include <initializer_list>

#include <gtest/gtest.h>

namespace velmora {
namespace {

struct HrefCase {
  const char* input;
  const char* href;  // nullptr: the parse fails
};

void expect_hrefs(std::initializer_list<HrefCase> cases) {
  for (const HrefCase& c : cases) {
    auto url = parse_url(c.input);
    if (c.href == nullptr) {
      EXPECT_FALSE(url.has_value()) << c.input << " gave " << url->href();
    } else if (!url) {
      ADD_FAILURE() << c.input << " failed to parse";
    } else {
      EXPECT_EQ(url->href(), c.href) << c.input;
    }
  }
}

TEST(Url, Hosts) {
  expect_hrefs(
      {// Domains: lower case, IDNA, percent-decoding before IDNA.
       HrefCase{"HTTP://EXAMPLE.com/A", "http://example.com/A"},
       HrefCase{"https://BÜCHER.example/x", "https://xn--bcher-kva.example/x"},
       HrefCase{"https://xn--bcher-kva.example/", "https://xn--bcher-kva.example/"},
       HrefCase{"http://%65xample.com/", "http://example.com/"},
       HrefCase{"http://ex%41mple.com", "http://example.com/"}, HrefCase{"http://faß.de/", "http://xn--fa-hia.de/"},
       HrefCase{"http://example.com./", "http://example.com./"}, HrefCase{"http://a..b/", "http://a..b/"},
       HrefCase{"http://-x-.example/", "http://-x-.example/"},
       HrefCase{"http://under_score.example/", "http://under_score.example/"},
       HrefCase{"http://\xEF\xBC\xA1.com/", "http://a.com/"},  // fullwidth A maps to a
       // Forbidden host and domain code points.
       HrefCase{"http://exa mple.com/", nullptr}, HrefCase{"http://exa<mple.com/", nullptr},
       HrefCase{"http://exa^mple.com/", nullptr}, HrefCase{"http://exa|mple.com/", nullptr},
       HrefCase{"http://exa%mple.com/", nullptr}, HrefCase{"http://exa%20mple.com/", nullptr},
       HrefCase{"http://exa%00mple.com/", nullptr},
       HrefCase{"http://ex\x7F"
                "ample.com/",
                nullptr},
       HrefCase{"http://xn--a.example/", nullptr},  // bad punycode
       HrefCase{"http://a\xE2\x80\x8D"
                "b.example/",
                nullptr},  // ZWJ outside its context
       HrefCase{"http://%zz.example/", nullptr}, HrefCase{"http://\xEF\xBF\xBD.example/", nullptr},
       // IPv4 in its many forms.
       HrefCase{"http://192.168.0.1/", "http://192.168.0.1/"}, HrefCase{"http://0x7f.1/", "http://127.0.0.1/"},
       HrefCase{"http://0300.0250.0.1/", "http://192.168.0.1/"}, HrefCase{"http://3232235521/", "http://192.168.0.1/"},
       HrefCase{"http://192.168.1/", "http://192.168.0.1/"}, HrefCase{"http://1.2.3.4./", "http://1.2.3.4/"},
       HrefCase{"http://0x/", "http://0.0.0.0/"}, HrefCase{"http://%31%32%37.0.0.1/", "http://127.0.0.1/"},
       HrefCase{"http://\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x97.0.0.1/", "http://127.0.0.1/"},  // fullwidth digits
       HrefCase{"http://256.0.0.1/", nullptr}, HrefCase{"http://1.2.3.4.5/", nullptr},
       HrefCase{"http://4294967296/", nullptr}, HrefCase{"http://4294967295/", "http://255.255.255.255/"},
       HrefCase{"http://1.2.3.09/", nullptr}, HrefCase{"http://foo.09/", nullptr}, HrefCase{"http://foo.0x/", nullptr},
       HrefCase{"http://09.foo/", "http://09.foo/"}, HrefCase{"http://1.2.3.4.x/", "http://1.2.3.4.x/"},
       // IPv6.
       HrefCase{"http://[::1]/", "http://[::1]/"}, HrefCase{"http://[0:0:0:0:0:0:0:1]:8080/", "http://[::1]:8080/"},
       HrefCase{"http://[2001:DB8:0:0:1:0:0:1]/", "http://[2001:db8::1:0:0:1]/"},
       HrefCase{"http://[1:0:0:2:0:0:0:3]/", "http://[1:0:0:2::3]/"},
       HrefCase{"http://[::ffff:192.168.0.1]/", "http://[::ffff:c0a8:1]/"},
       HrefCase{"http://[1:2:3:4:5:6:7:8]/", "http://[1:2:3:4:5:6:7:8]/"}, HrefCase{"http://[::]/", "http://[::]/"},
       HrefCase{"http://[1::2::3]/", nullptr}, HrefCase{"http://[1:2:3:4:5:6:7:8:9]/", nullptr},
       HrefCase{"http://[1:2:3]/", nullptr}, HrefCase{"http://[::1.2.3]/", nullptr},
       HrefCase{"http://[::1.2.3.04]/", nullptr}, HrefCase{"http://[12345::]/", nullptr},
       HrefCase{"http://[::1/", nullptr}, HrefCase{"http://[:1]/", nullptr},
       // Opaque hosts of other schemes keep their case and encode controls.
       HrefCase{"foo://EXAMPLE.com/x", "foo://EXAMPLE.com/x"}, HrefCase{"foo://ex\xC3\xA9.com/", "foo://ex%C3%A9.com/"},
       HrefCase{"foo://a b/", nullptr}, HrefCase{"foo://[::1]/", "foo://[::1]/"},
       // Empty hosts.
       HrefCase{"http://", nullptr}, HrefCase{"http:///x", "http://x/"}, HrefCase{"http://:80/", nullptr},
       HrefCase{"http://user@/", nullptr}, HrefCase{"foo://", "foo://"}});
}

TEST(Url, Components) {
  expect_hrefs(
      {HrefCase{"  http://example.com/a\tb\n  ", "http://example.com/ab"},
       HrefCase{"http://example.com:80/", "http://example.com/"},
       HrefCase{"https://example.com:443/", "https://example.com/"},
       HrefCase{"https://example.com:8443/p", "https://example.com:8443/p"},
       HrefCase{"http://example.com:0080/", "http://example.com/"},
       HrefCase{"http://example.com:65536/", nullptr},
       HrefCase{"http://example.com:8a/", nullptr},
       HrefCase{"http://example.com:/", "http://example.com/"},
       HrefCase{"http://user:pa:ss@example.com/", "http://user:pa%3Ass@example.com/"},
       HrefCase{"http://a@b@example.com/", "http://a%40b@example.com/"},
       HrefCase{"http://:@example.com/", "http://example.com/"},
       HrefCase{"http:\\\\example.com\\a\\b", "http://example.com/a/b"},
       HrefCase{"http:example.com/", "http://example.com/"},
       HrefCase{"http://example.com/a/./b/../c", "http://example.com/a/c"},
       HrefCase{"http://example.com/a/%2e%2E/c", "http://example.com/c"},
       HrefCase{"http://example.com/a/..", "http://example.com/"},
       HrefCase{"http://example.com/a b/\xC3\xA9?q=a b'c#f g`", "http://example.com/a%20b/%C3%A9?q=a%20b%27c#f%20g%60"},
       HrefCase{"foo://h/?q='", "foo://h/?q='"},
       HrefCase{"http://example.com/{x}^", "http://example.com/%7Bx%7D%5E"},
       HrefCase{"http://example.com?#", "http://example.com/?#"},
       HrefCase{"mailto:Ann@Example.com", "mailto:Ann@Example.com"},
       HrefCase{"data:text/plain,a b", "data:text/plain,a b"},
       HrefCase{"data:a ?q #f", "data:a%20?q%20#f"},
       HrefCase{"sc:\x01\xC3\xA9", "sc:%01%C3%A9"},
       HrefCase{"foo:/a/../..//b", "foo:/.//b"},
       HrefCase{"file:///C|/x", "file:///C:/x"},
       HrefCase{"file://localhost/etc", "file:///etc"},
       HrefCase{"file://C:/x", "file:///C:/x"},
       HrefCase{"file:/home/ann", "file:///home/ann"},
       HrefCase{"file://Server/share", "file://server/share"},
       HrefCase{"//example.com/", nullptr},
       HrefCase{"example.com", nullptr},
       HrefCase{"1http://x/", nullptr},
       HrefCase{"", nullptr}});
}

TEST(Url, Parts) {
  auto url = parse_url("https://ann:secret@Example.com:8080/a/b?x=1&y#frag");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme, "https");
  EXPECT_EQ(url->username, "ann");
  EXPECT_EQ(url->password, "secret");
  EXPECT_EQ(url->host, "example.com");
  EXPECT_EQ(url->host_kind, HostKind::Domain);
  EXPECT_EQ(url->port, 8080);
  EXPECT_EQ(url->path_text(), "/a/b");
  EXPECT_EQ(url->query, "x=1&y");
  EXPECT_EQ(url->fragment, "frag");
}

TEST(Url, HostKinds) {
  EXPECT_EQ(parse_host("[::1]", false)->kind, HostKind::IPv6);
  EXPECT_EQ(parse_host("10.0.0.1", false)->kind, HostKind::IPv4);
  EXPECT_EQ(parse_host("x", true)->kind, HostKind::Opaque);
  EXPECT_EQ(parse_host("x", false)->kind, HostKind::Domain);
  EXPECT_FALSE(parse_host("", false));
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

TEST(Url, RelativeReferencesResolveAgainstABase) {
  const Url base = *parse_url("http://a/b/c/d;p?q");
  struct Case {
    const char* input;
    const char* href;
  };
  const Case cases[] = {
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g/"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"},
      {";x", "http://a/b/c/;x"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"g..", "http://a/b/c/g.."},
      {"./g/.", "http://a/b/c/g/"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"http:g", "http://a/b/c/g"},
      {"\\\\x\\y", "http://x/y"},
      {"https:g", "https://g/"},
  };
  for (const Case& c : cases) {
    auto url = parse_url(c.input, base);
    if (!url)
      ADD_FAILURE() << c.input << " failed";
    else
      EXPECT_EQ(url->href(), c.href) << c.input;
  }

  const Url file = *parse_url("file:///C:/dir/file.txt");
  EXPECT_EQ(parse_url("other.txt", file)->href(), "file:///C:/dir/other.txt");
  EXPECT_EQ(parse_url("/x", file)->href(), "file:///C:/x");
  EXPECT_EQ(parse_url("/D:/y", file)->href(), "file:///D:/y");
  EXPECT_EQ(parse_url("D:/y", file)->href(), "d:/y");  // a scheme, not a drive
  EXPECT_EQ(parse_url("?q", file)->href(), "file:///C:/dir/file.txt?q");

  const Url opaque = *parse_url("mailto:ann@example.com?subject=x");
  EXPECT_EQ(parse_url("#top", opaque)->href(), "mailto:ann@example.com?subject=x#top");
  EXPECT_FALSE(parse_url("other", opaque));
  EXPECT_FALSE(parse_url("g"));
}

}  // namespace
}  // namespace velmora

#include <random>

namespace velmora {
namespace {

// Whatever the input, a serialized URL parses again to itself.
TEST(Url, SerializationIsStable) {
  const std::vector<std::string> pieces = {"http:",
                                           "https:",
                                           "file:",
                                           "foo:",
                                           "//",
                                           "/",
                                           "\\",
                                           "?",
                                           "#",
                                           "@",
                                           ":",
                                           "[",
                                           "]",
                                           "::1",
                                           ".",
                                           "..",
                                           "%2e",
                                           "%",
                                           "%41",
                                           "a",
                                           "Z",
                                           "0",
                                           "9",
                                           "0x",
                                           "255",
                                           "256",
                                           " ",
                                           "\t",
                                           "\x01",
                                           "é",
                                           "ß",
                                           "C|",
                                           "c:",
                                           "xn--",
                                           "-",
                                           "_",
                                           "'",
                                           "\"",
                                           "<",
                                           "{",
                                           "^",
                                           "|",
                                           "\xFF",
                                           "\xE2\x80\x8D",
                                           "\xEF\xBC\xA1",
                                           "localhost"};
  std::mt19937 rng(20261231);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1), length(1, 12);
  int parsed = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string input;
    for (std::size_t n = length(rng); n > 0; --n) input += pieces[pick(rng)];
    auto url = parse_url(input);
    if (!url) continue;
    ++parsed;
    const std::string href = url->href();
    auto again = parse_url(href);
    if (!again) {
      ADD_FAILURE() << "input " << input << " gave " << href << ", which does not parse";
      continue;
    }
    EXPECT_EQ(again->href(), href) << "input " << input;
  }
  EXPECT_GT(parsed, 1000);
}

}  // namespace
}  // namespace velmora
