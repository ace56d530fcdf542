#include "demo/search.h"

#include <gtest/gtest.h>

#include "demo/seed.h"
#include "demo_fixture.h"
#include "text/unicode.h"

namespace velmora::demo {
namespace {

using testing::fixed_now;
using testing::ScopedTz;

const std::string open = "\x02";
const std::string close = "\x03";

std::vector<int64_t> hit_ids(const SearchPage& page) {
  std::vector<int64_t> ids;
  for (const auto& h : page.hits) ids.push_back(h.summary.id);
  return ids;
}

class DemoSearch : public ::testing::Test {
 protected:
  ScopedTz tz{"UTC0"};
  DemoState state = demo_seed(DemoMode::Normal, fixed_now());
  int64_t seq = 0;

  SearchPage search(std::string_view q) {
    auto out = demo_search(state, q, ++seq);
    EXPECT_FALSE(out.stale);
    return out.page;
  }
};

TEST(DemoSearchTerms, Parse) {
  struct Case {
    const char* q;
    std::vector<TermView> terms;
  };
  const Case cases[] = {
      {"cache", {{"cache", false}}},
      {"  cache   misses ", {{"cache", false}, {"misses", false}}},
      {"\"open source\"", {{"open source", true}}},
      {"\"  open \t  source \" db", {{"open source", true}, {"db", false}}},
      {"a \"unclosed phrase here", {{"a", false}, {"unclosed phrase here", true}}},
      {"it\"s", {{"it\"s", false}}},
      {"\"\" -- ?! \"...\"", {}},
      {"", {}},
      {"SIET Sieť", {{"SIET", false}, {"Sieť", false}}},
      {"cache cache", {{"cache", false}, {"cache", false}}},
      {"2006", {{"2006", false}}},
      {"\xE2\x80\x83word\xE2\x80\x83", {{"word", false}}},  // em spaces
  };
  for (const auto& c : cases) EXPECT_EQ(parse_terms(c.q), c.terms) << c.q;
}

TEST_F(DemoSearch, TermTable) {
  struct Case {
    const char* q;
    std::vector<int64_t> ids;
    std::vector<int64_t> matches;
  };
  const Case cases[] = {
      // "cache" finds cache, caches and cached, but not caching in item 1's title.
      {"cache", {1, 3, 4}, {7, 1, 1}},
      {"caches", {1}, {1}},
      {"cached", {1, 3}, {1, 1}},
      {"caching", {1}, {0}},
      // Quoted: the word cache itself only (item 3 has only "cached").
      {"\"cache\"", {1, 4}, {7, 1}},
      {"\"open source\"", {3}, {0}},
      {"open source", {3}, {1}},
      {"SIET", {7}, {3}},
      {"UCIT", {2}, {1}},
      {"cache stampede", {1}, {7}},
      {"cache bratislava", {}, {}},
      {"\"postgres office", {}, {}},
      {"\"office hours: three", {9}, {0}},
  };
  for (const auto& c : cases) {
    auto page = search(c.q);
    EXPECT_EQ(hit_ids(page), c.ids) << c.q;
    std::vector<int64_t> matches;
    for (const auto& h : page.hits) matches.push_back(h.matches);
    EXPECT_EQ(matches, c.matches) << c.q;
    EXPECT_EQ(page.total, 9) << c.q;
    EXPECT_EQ(page.matched, static_cast<int64_t>(c.ids.size())) << c.q;
  }
}

TEST_F(DemoSearch, NoTermsListsEveryLiveItem) {
  for (const char* q : {"", "   ", "?!", "\"\"", "-- ..."}) {
    auto page = search(q);
    EXPECT_TRUE(page.terms.empty()) << q;
    EXPECT_EQ(hit_ids(page), (std::vector<int64_t>{1, 2, 7, 3, 8, 4, 5, 6, 9})) << q;
    for (const auto& h : page.hits) {
      EXPECT_EQ(h.matches, 0);
      EXPECT_TRUE(h.snippet.empty());
    }
  }
}

TEST_F(DemoSearch, DeletedItemsAreLeftOut) {
  state.library[0].deleted = true;  // item 1
  auto page = search("cache");
  EXPECT_EQ(hit_ids(page), (std::vector<int64_t>{3, 4}));
  EXPECT_EQ(page.total, 8);
}

TEST_F(DemoSearch, HitLimit) {
  // 250 live copies of item 4 after the seed: the first 200 hits in order.
  DemoItem copy = state.library[5];
  for (int i = 0; i < 250; ++i) {
    copy.view.id = 100 + i;
    state.library.push_back(copy);
  }
  auto page = search("retro");
  EXPECT_EQ(page.matched, 200);
  ASSERT_EQ(page.hits.size(), 200u);
  EXPECT_EQ(page.hits[0].summary.id, 4);
  EXPECT_EQ(page.hits[199].summary.id, 100 + 198);
  EXPECT_EQ(page.total, 259);
}

TEST_F(DemoSearch, StaleSequence) {
  EXPECT_FALSE(demo_search(state, "cache", 5).stale);
  EXPECT_FALSE(demo_search(state, "cache", 5).stale);
  auto old = demo_search(state, "cache", 4);
  EXPECT_TRUE(old.stale);
  EXPECT_EQ(state.lastSearchSeq, 5);
  EXPECT_FALSE(demo_search(state, "cache", 6).stale);
  EXPECT_EQ(state.lastSearchSeq, 6);
}

TEST_F(DemoSearch, SnippetSources) {
  // Found only through the title: the title is the snippet, words marked.
  auto page = search("caching");
  ASSERT_EQ(page.hits.size(), 1u);
  EXPECT_EQ(page.hits[0].snippet, "…made slow: what we got wrong about " + open + "caching" + close);
  // The first matching paragraph is the source.
  page = search("stampede");
  ASSERT_EQ(page.hits.size(), 1u);
  EXPECT_EQ(page.hits[0].snippet.rfind("Then came the " + open + "stampede" + close + ".", 0), 0u)
      << page.hits[0].snippet;
  // A hit whose paragraphs hold no term: the TLDR, else the channel.
  page = search("Systems");
  ASSERT_EQ(page.hits.size(), 1u);
  EXPECT_EQ(page.hits[0].snippet, open + "Systems" + close + " at Scale Conf");
}

TEST(DemoSnippet, Cuts) {
  auto ranges = [](std::string_view text, std::string_view word) {
    auto pos = text.find(word);
    return std::vector<MatchRange>{{pos, pos + word.size()}};
  };
  // Near the start: no leading ellipsis; long after: cut at spaces.
  std::string text =
      "Cache misses are cheap until they are not, and then every request goes to the database at the same "
      "time and the database falls over.";
  EXPECT_EQ(make_snippet(text, ranges(text, "Cache")),
            open + "Cache" + close + " misses are cheap until they are not, and then every request…");
  // In the middle: 40 bytes before, 60 after, cut at spaces.
  EXPECT_EQ(make_snippet(text, ranges(text, "request")),
            "…until they are not, and then every " + open + "request" + close +
                " goes to the database at the same time and the database…");
  // In the last 60 bytes: no trailing ellipsis.
  EXPECT_EQ(make_snippet(text, ranges(text, "falls")),
            "…at the same time and the database " + open + "falls" + close + " over.");
  // Several ranges inside the window are all marked.
  std::vector<MatchRange> two = {ranges(text, "Cache")[0], ranges(text, "cheap")[0]};
  EXPECT_EQ(make_snippet(text, two), open + "Cache" + close + " misses are " + open + "cheap" + close +
                                         " until they are not, and then every request…");
  // No ranges: the first 100 characters, counted as characters.
  std::string slovak(120, 'a');
  slovak.replace(0, 1, "ť");
  EXPECT_EQ(make_snippet(slovak, {}), slovak.substr(0, 101));
  EXPECT_EQ(make_snippet("short", {}), "short");
  EXPECT_EQ(make_snippet("", {}), "");
}

TEST(DemoSnippet, AlwaysShowsTheFirstMatch) {
  // A long word before the match: the first space after the window start
  // lies beyond the match. The window starts inside the word instead.
  std::string text = "x" + std::string(80, 'y') + "-cache, and then some more words follow here";
  auto pos = text.find("cache");
  std::string s = make_snippet(text, {{pos, pos + 5}});
  EXPECT_NE(s.find(open + "cache" + close), std::string::npos) << s;
  EXPECT_EQ(s.rfind("…", 0), 0u);
  // A match in a text with no space at all.
  std::string word = std::string(60, 'z') + "cache" + std::string(90, 'z');
  pos = word.find("cache");
  s = make_snippet(word, {{pos, pos + 5}});
  EXPECT_NE(s.find(open + "cache" + close), std::string::npos) << s;
}

TEST(DemoSnippet, MultibyteBoundaries) {
  // The window edges fall inside two-byte letters; they move to whole characters.
  std::string text = std::string(39, 'a') + "ťť match ťťťť" + std::string(70, 'b');
  auto pos = text.find("match");
  std::string s = make_snippet(text, {{pos, pos + 5}});
  EXPECT_NE(s.find(open + "match" + close), std::string::npos);
  auto pieces = split_marked(s);
  for (const auto& p : pieces) EXPECT_TRUE(unicode::is_valid_utf8(p.text)) << p.text;
}

}  // namespace
}  // namespace velmora::demo
