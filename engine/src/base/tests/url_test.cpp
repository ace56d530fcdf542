#include <gtest/gtest.h>

#include "base/url.h"

using namespace base;

TEST(Url, ShouldEscapeByMode) {
  struct Case {
    char c;
    bool host, path, fragment, user;
  };
  const Case cases[] = {
      {'a', false, false, false, false}, {'Z', false, false, false, false}, {'7', false, false, false, false},
      {'-', false, false, false, false}, {'~', false, false, false, false}, {'$', false, false, false, false},
      {'/', true, false, false, true},   {'?', true, true, false, true},    {'@', true, false, false, true},
      {':', false, false, false, true},  {'!', false, true, false, true},   {'\'', false, true, true, true},
      {'(', false, true, false, true},   {'*', false, true, false, true},   {'[', false, true, true, true},
      {'<', false, true, true, true},    {'"', false, true, true, true},    {'%', true, true, true, true},
      {'#', true, true, true, true},     {' ', true, true, true, true},     {'\\', true, true, true, true},
      {'^', true, true, true, true},     {'`', true, true, true, true},     {'{', true, true, true, true},
      {'|', true, true, true, true},     {'\x7f', true, true, true, true},  {'\x80', true, true, true, true},
  };
  for (const auto& c : cases) {
    const auto b = static_cast<unsigned char>(c.c);
    EXPECT_EQ(url_should_escape(b, EscapeMode::Host), c.host) << c.c;
    EXPECT_EQ(url_should_escape(b, EscapeMode::Zone), c.host) << c.c;
    EXPECT_EQ(url_should_escape(b, EscapeMode::Path), c.path) << c.c;
    EXPECT_EQ(url_should_escape(b, EscapeMode::Fragment), c.fragment) << c.c;
    EXPECT_EQ(url_should_escape(b, EscapeMode::UserPassword), c.user) << c.c;
  }
  EXPECT_EQ(url_escape("a b/c?d\xC3\xA9", EscapeMode::Path), "a%20b/c%3Fd%C3%A9");
  EXPECT_EQ(url_escape("us:er@x", EscapeMode::UserPassword), "us%3Aer%40x");
}

TEST(Url, Unescape) {
  struct Case {
    const char* in;
    EscapeMode mode;
    std::optional<std::string> out;
  };
  const Case cases[] = {
      {"a%20b+c", EscapeMode::Path, "a b+c"},
      {"%41%6a", EscapeMode::Fragment, "Aj"},
      {"%zz", EscapeMode::Path, std::nullopt},
      {"%4", EscapeMode::Path, std::nullopt},
      {"abc%", EscapeMode::UserPassword, std::nullopt},
      {"ex%C3%A9.com", EscapeMode::Host, "ex\xC3\xA9.com"},
      {"%41bc.com", EscapeMode::Host, std::nullopt},  // escaped ASCII letter
      {"a%25b", EscapeMode::Host, "a%b"},
      {"a b", EscapeMode::Host, std::nullopt},
      {"a/b", EscapeMode::Host, std::nullopt},
      {"h\xC3\xA9", EscapeMode::Host, "h\xC3\xA9"},  // raw byte from 0x80 up
      {"%25en0", EscapeMode::Zone, "%en0"},
      {"%20x", EscapeMode::Zone, " x"},
      {"%2F", EscapeMode::Zone, std::nullopt},
      {"%C3%A9", EscapeMode::Zone, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(url_unescape(c.in, c.mode), c.out) << c.in;
}

TEST(Url, IpLiterals) {
  for (const char* ok : {"::1", "::", "1:2:3:4:5:6:7:8", "1::8", "1:2:3:4:5:6:7::", "::ffff:1.2.3.4", "fe80::1%en0",
                         "64:ff9b::192.0.2.33", "ABCD::ef"})
    EXPECT_TRUE(valid_ip_literal(ok)) << ok;
  for (const char* bad : {"", "1", "1.2.3.4", ":1", "1:", "1:2:3:4:5:6:7:8:9", "1::2::3", ":::", "12345::", "fe80::1%",
                          "::1.2.3", "::256.1.1.1", "::1.2.3.4:5", "1:2:3:4:5:6:7:8::", "g::", "::01.2.3.4"})
    EXPECT_FALSE(valid_ip_literal(bad)) << bad;
  EXPECT_FALSE(valid_ip_literal("::1%\xFF"));
}

TEST(Url, IsWebUrl) {
  struct Case {
    std::string in;
    bool web;
  };
  const Case cases[] = {
      {"https://example.com/watch?v=abc", true},
      {"HTTPS://Example.com", true},
      {"http://example.com", true},
      {"ftp://example.com/x", false},
      {"https:example.com", false},  // opaque: no host
      {"https://", false},           // empty authority
      {"https:///path", false},
      {"/home/u/talk.mp3", false},
      {"talk.mp3", false},
      {"https://exa mple.com", false},
      {"https://example.com/a b", true},  // a blank in the path is accepted
      {"https://example.com/\t", false},
      {"https://exam\nple.com", false},
      {"https://example.com/x#a\tb\nc", true},  // control bytes in the fragment are fine
      {"https://example.com/x#%zz", false},
      {"https://example.com/%zz", false},
      {"https://us er@example.com/", false},
      {"https://user:pw@example.com/", true},
      {"https://us%zzer@example.com/", false},
      {"https://[::1]:8080/x", true},
      {"https://[::1]x/", false},
      {"https://a[::1]/", false},
      {"https://example.com:80a/", false},
      {"https://example.com:/", true},
      {"https://host:word:443/", false},
      {"*", false},
      {"", false},
      {"1abc:def/x", false},
      {"./1abc:def/x", false},
      {":foo", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_web_url(c.in), c.web) << c.in;
}

TEST(Url, ParseReference) {
  auto star = parse_reference("*");
  ASSERT_TRUE(star);
  EXPECT_EQ(star->scheme, "");
  EXPECT_EQ(star->host, "");
  EXPECT_FALSE(parse_reference("1abc:def/x"));
  auto rel = parse_reference("./1abc:def/x");
  ASSERT_TRUE(rel);
  EXPECT_EQ(rel->scheme, "");
  auto opaque = parse_reference("mailto:someone@example.com");
  ASSERT_TRUE(opaque);
  EXPECT_EQ(opaque->scheme, "mailto");
  EXPECT_EQ(opaque->host, "");
  // Another scheme takes the port after the last colon.
  auto other = parse_reference("foo://host:word:443/p");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->host, "host:word:443");
  EXPECT_FALSE(parse_reference("http://host:word:443/p"));
  EXPECT_FALSE(parse_reference("https://ex%41mple.com/"));
  auto high = parse_reference("https://ex%C3%A9.com/");
  ASSERT_TRUE(high);
  EXPECT_EQ(high->host, "ex\xC3\xA9.com");
  // "///" without a scheme is a path, not an authority.
  auto triple = parse_reference("///a/b");
  ASSERT_TRUE(triple);
  EXPECT_EQ(triple->host, "");
  auto net = parse_reference("//h.example/a");
  ASSERT_TRUE(net);
  EXPECT_EQ(net->host, "h.example");
}

TEST(Url, ParseAbsoluteUrlParts) {
  auto u = parse_absolute_url("HTTPS://User:p%40ss@Example.COM:8443/a%20b/c?q=1&x=%20#frag%20x");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->scheme, "https");
  EXPECT_EQ(u->host, "Example.COM:8443");
  ASSERT_TRUE(u->user);
  EXPECT_EQ(u->user->username, "User");
  EXPECT_EQ(u->user->password, "p@ss");
  EXPECT_EQ(u->path, "/a b/c");
  EXPECT_EQ(u->raw_path, "");
  EXPECT_EQ(u->raw_query, "q=1&x=%20");
  EXPECT_FALSE(u->force_query);
  EXPECT_EQ(u->fragment, "frag x");
  EXPECT_EQ(u->raw_fragment, "");
  EXPECT_EQ(url_hostname(*u), "Example.COM");
  EXPECT_EQ(url_text(*u), "https://User:p%40ss@Example.COM:8443/a%20b/c?q=1&x=%20#frag%20x");
  EXPECT_EQ(url_text_without_user(*u), "https://Example.COM:8443/a%20b/c?q=1&x=%20#frag%20x");
}

TEST(Url, ParseAbsoluteUrlEdges) {
  auto v6 = parse_absolute_url("http://[::1]:8080/x");
  ASSERT_TRUE(v6);
  EXPECT_EQ(v6->host, "[::1]:8080");
  EXPECT_EQ(url_hostname(*v6), "::1");
  EXPECT_EQ(url_hostname(*parse_absolute_url("http://[::1]/")), "::1");

  auto zone = parse_absolute_url("http://[fe80::1%25en0]:80/");
  ASSERT_TRUE(zone);
  EXPECT_EQ(zone->host, "[fe80::1%en0]:80");
  EXPECT_EQ(url_text(*zone), "http://[fe80::1%25en0]:80/");

  auto other = parse_absolute_url("foo://name:word:123/");
  ASSERT_TRUE(other);
  EXPECT_EQ(url_hostname(*other), "name:word");
  EXPECT_FALSE(parse_absolute_url("foo://name:word/"));  // the port must be digits
  Url letters;
  letters.host = "name:word";
  EXPECT_EQ(url_hostname(letters), "name:word");
  auto empty_port = parse_absolute_url("http://example.com:/");
  ASSERT_TRUE(empty_port);
  EXPECT_EQ(url_hostname(*empty_port), "example.com");

  auto fq = parse_absolute_url("https://example.com/p?");
  ASSERT_TRUE(fq);
  EXPECT_TRUE(fq->force_query);
  EXPECT_EQ(fq->raw_query, "");
  EXPECT_EQ(url_text(*fq), "https://example.com/p?");
  auto two = parse_absolute_url("https://example.com/p?a?");
  ASSERT_TRUE(two);
  EXPECT_FALSE(two->force_query);
  EXPECT_EQ(two->raw_query, "a?");

  auto blank = parse_absolute_url("https://example.com/a b");
  ASSERT_TRUE(blank);
  EXPECT_EQ(url_text(*blank), "https://example.com/a%20b");
  EXPECT_EQ(blank->raw_path, "/a b");

  // A path escaped differently from the default keeps its written form.
  auto raw = parse_absolute_url("https://example.com/a%2Fb!c");
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->path, "/a/b!c");
  EXPECT_EQ(raw->raw_path, "/a%2Fb!c");
  EXPECT_EQ(url_text(*raw), "https://example.com/a%2Fb!c");

  auto frag = parse_absolute_url("https://example.com/#a'b");
  ASSERT_TRUE(frag);
  EXPECT_EQ(frag->fragment, "a'b");
  EXPECT_EQ(frag->raw_fragment, "a'b");
  EXPECT_EQ(url_text(*frag), "https://example.com/#a'b");

  auto no_path = parse_absolute_url("https://example.com");
  ASSERT_TRUE(no_path);
  EXPECT_EQ(no_path->path, "");
  EXPECT_EQ(url_text(*no_path), "https://example.com");

  auto empty_pw = parse_absolute_url("https://user:@example.com/");
  ASSERT_TRUE(empty_pw);
  EXPECT_EQ(empty_pw->user->password, "");
  EXPECT_EQ(url_text(*empty_pw), "https://user:@example.com/");

  for (const char* bad : {"https:example.com", "https://", "/local/file", "*", "https://x/%zz", "https://x/#%zz",
                          "http://a b/", "https://x/\t#y"})
    EXPECT_FALSE(parse_absolute_url(bad)) << bad;
}

TEST(Url, StripUserKeepsTheRestAsWritten) {
  EXPECT_EQ(strip_url_user("HTTPS://me:secret@Example.com/v?id=1#t=5"), "HTTPS://Example.com/v?id=1#t=5");
  EXPECT_EQ(strip_url_user("https://me@example.com"), "https://example.com");
  EXPECT_EQ(strip_url_user("https://example.com/a@b"), "https://example.com/a@b");
  EXPECT_EQ(strip_url_user("https://example.com/?u=a@b"), "https://example.com/?u=a@b");
  EXPECT_EQ(strip_url_user("/home/u/a@b.mp3"), "/home/u/a@b.mp3");
  EXPECT_EQ(strip_url_user("not a link"), "not a link");
}
