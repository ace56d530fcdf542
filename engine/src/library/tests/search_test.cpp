// Query parsing and full-text search.
#include "helpers.h"

namespace library_test {
namespace {

using library::TermView;

// The flag in each TermView is true for a quoted phrase. Terms keep their order and their
// duplicates, and a piece without a letter or digit is dropped.
TEST(ParseQuery, Terms) {
  struct Case {
    std::string query;
    std::vector<TermView> want;
  };
  // Runs of spaces inside quotes shrink to one, so "new   york" gives "new york". An unclosed
  // quote runs to the end of the query, and a quote also ends the word before it, so x"y"z gives
  // three terms. U+00A0 and U+3000 split words like a space. The Arabic-Indic digit U+0663 counts
  // as a digit and is kept, while a lone dash is not.
  const Case cases[] = {
      {"", {}},
      {"   \t\n", {}},
      {"?! -- ...", {}},
      {"hello world", {{"hello", false}, {"world", false}}},
      {"\"new   york\" city", {{"new york", true}, {"city", false}}},
      {"say \"open end", {{"say", false}, {"open end", true}}},
      {"a\xc2\xa0"
       "b\xe3\x80\x80"
       "c",
       {{"a", false}, {"b", false}, {"c", false}}},
      {"\"  \"", {}},
      {"x\"y\"z", {{"x", false}, {"y", true}, {"z", false}}},
      {"dup dup", {{"dup", false}, {"dup", false}}},
      {"\xd9\xa3 caf\xc3\xa9", {{"\xd9\xa3", false}, {"caf\xc3\xa9", false}}},
      {"- 42 \xe2\x80\x94", {{"42", false}}},
  };
  for (const auto& c : cases) EXPECT_EQ(library::parse_query(c.query), c.want) << c.query;
  EXPECT_EQ(library::search_terms("a \"b c\""), (std::vector<TermView>{{"a", false}, {"b c", true}}));
}

class SearchTest : public LibraryTest {
 protected:
  // A failed search is recorded with EXPECT, because ASSERT cannot be used in a function that
  // returns a value. The caller then gets an empty list and total keeps the value it had before.
  std::vector<int64_t> hit_ids(const std::string& q, int64_t limit = 200, int64_t* total = nullptr) {
    auto r = lib_.search(ctx_, q, limit);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().text());
    std::vector<int64_t> ids;
    if (!r.ok()) return ids;
    for (auto& h : r->hits) ids.push_back(h.entry.id);
    if (total) *total = r->total;
    return ids;
  }
};

TEST_F(SearchTest, PrefixPhraseAndBothTerms) {
  // The three dates rise with the ids, so newest first means the highest id first in the lists
  // below.
  auto a = make_transcript("Gardening basics", {"we talk about tomatoes", "and cucumbers today"}, at_utc(2024, 1, 1));
  auto b = make_transcript("Cooking", {"tomato soup recipe", "fresh basil"}, at_utc(2024, 2, 1));
  auto c = make_transcript("Travel", {"new york city", "new shoes in york"}, at_utc(2024, 3, 1));
  int64_t ia = store(a), ib = store(b), ic = store(c);

  // An unquoted term matches as a prefix, so "tomato" also finds "tomatoes" in the older
  // transcript. The quoted form further down finds only the exact word.
  EXPECT_EQ(hit_ids("tomato"), (std::vector<int64_t>{ib, ia}));       // prefix, newest first
  // The terms need not meet in one row: "garden" is found in the title and "cucumber" in the
  // second paragraph of the same transcript. Each term must be found somewhere, though, so one
  // unknown word empties the result.
  EXPECT_EQ(hit_ids("garden cucumber"), (std::vector<int64_t>{ia}));  // title + paragraph prefix
  EXPECT_EQ(hit_ids("\"tomato\""), (std::vector<int64_t>{ib}));       // exact: no prefix
  EXPECT_EQ(hit_ids("\"new york\""), (std::vector<int64_t>{ic}));
  EXPECT_EQ(hit_ids("\"york new\""), (std::vector<int64_t>{}));
  EXPECT_EQ(hit_ids("tomato nothinglikethis"), (std::vector<int64_t>{}));

  auto r = lib_.search(ctx_, "\"new york\"", 200);
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->hits.size(), 1u);
  // matches holds paragraph positions. "new shoes in york" has both words but not side by side, so
  // the phrase gives only 0, while the single word "york" gives 0 and 1.
  EXPECT_EQ(r->hits[0].matches, (std::vector<int64_t>{0}));
  // The bytes 0x02 and 0x03 mark where a match starts and ends inside the snippet. A phrase is
  // wrapped as one piece.
  EXPECT_EQ(r->hits[0].snippet, "\x02new york\x03 city");
  EXPECT_EQ(r->hits[0].entry.title, "Travel");

  r = lib_.search(ctx_, "york", 200);
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->hits.size(), 1u);
  EXPECT_EQ(r->hits[0].matches, (std::vector<int64_t>{0, 1}));
}

TEST_F(SearchTest, DiacriticsFoldBothWays) {
  // The literal is split before the last "e" because e is a hex digit and would otherwise be read
  // as part of the escape \xa9.
  int64_t i1 = store(make_transcript("Caf\xc3\xa9 talk", {"cr\xc3\xa8me br\xc3\xbbl\xc3\xa9"
                                                          "e"}));
  int64_t i2 = store(make_transcript("Plain", {"creme brulee"}));
  auto ids = hit_ids("cafe");
  EXPECT_EQ(ids, (std::vector<int64_t>{i1}));
  // Case and accent are folded together: the query has a capital accented E and the title a small
  // one.
  ids = hit_ids("CAF\xc3\x89");
  EXPECT_EQ(ids, (std::vector<int64_t>{i1}));
  ids = hit_ids(
      "\"cr\xc3\xa9me br\xc3\xbbl\xc3\xa9"
      "e\"");
  // Neither transcript has a time, so the higher id comes first. The accented query finds the
  // unaccented text as well.
  EXPECT_EQ(ids, (std::vector<int64_t>{i2, i1}));
  ids = hit_ids("brulee");
  EXPECT_EQ(ids, (std::vector<int64_t>{i2, i1}));
}

TEST_F(SearchTest, NoLetterOrDigitGivesNothing) {
  // The stored paragraph is made of the same marks as some of the queries, yet none may match it,
  // because terms without a letter or digit never reach the index.
  store(make_transcript("Punctuation", {"--- ??? !!!"}));
  for (const char* q : {"", "   ", "???", "\"---\"", "\xe2\x80\x94"}) {
    auto r = lib_.search(ctx_, q, 200);
    ASSERT_TRUE(r.ok()) << q;
    EXPECT_TRUE(r->hits.empty()) << q;
    EXPECT_EQ(r->total, 0) << q;
  }
  // Even a done context: an empty query does not look at it.
  auto [ctx, cancel] = base::Context::with_cancel(base::Context::background());
  cancel();
  EXPECT_TRUE(lib_.search(ctx, "!!", 200).ok());
  // A query with a real term does look at the context, so the same cancelled one now fails.
  EXPECT_EQ(lib_.search(ctx, "word", 200).error().text(), "context canceled");
}

TEST_F(SearchTest, QuotesAndOperatorsInTermsStayText) {
  // FTS5 has its own meaning for AND, NEAR(, a trailing * and a column name with a colon, and text
  // is a column of the search table. Each query must be passed on as plain words, or it would give
  // a syntax error or a different search.
  int64_t id = store(make_transcript("Ops", {"this AND that NEAR other"}));
  EXPECT_EQ(hit_ids("AND"), (std::vector<int64_t>{id}));
  EXPECT_EQ(hit_ids("NEAR("), (std::vector<int64_t>{id}));
  EXPECT_EQ(hit_ids("that*"), (std::vector<int64_t>{id}));
  EXPECT_EQ(hit_ids("text:that"), (std::vector<int64_t>{}));  // one token sequence, no column filter
}

TEST_F(SearchTest, OddBytesInQueries) {
  int64_t id = store(make_transcript("Bytes", {"alpha beta"}));
  // The length of 10 keeps the NUL inside the string: five bytes of alpha, the NUL and four of
  // beta. This loop only requires that no query fails; the checks after it look at the hits.
  for (std::string q : {std::string("alpha\0beta", 10), std::string("\xff\xfe alpha"), std::string("\"alpha"),
                        std::string("alpha\"\"\"")}) {
    auto r = lib_.search(ctx_, q, 200);
    ASSERT_TRUE(r.ok()) << r.error().text();
  }
  EXPECT_EQ(hit_ids("\xff\xfe alpha"), (std::vector<int64_t>{id}));  // no letter: dropped
  // Twelve bytes: two quotes, nine letters and the NUL. The NUL separates words like a space does,
  // so the phrase still matches "alpha beta".
  EXPECT_EQ(hit_ids(std::string("\"alpha\0beta\"", 12)), (std::vector<int64_t>{id}));
  EXPECT_EQ(hit_ids("\"alpha"), (std::vector<int64_t>{id}));
}

TEST_F(SearchTest, LimitKeepsTotal) {
  // Times rise by a minute with each id, so an id comparison is enough to check newest first.
  for (int i = 0; i < 250; ++i)
    store(make_transcript("t" + std::to_string(i), {"common word here"}, at_utc(2024, 1, 1) + std::chrono::minutes(i)));
  int64_t total = 0;
  auto ids = hit_ids("common", 200, &total);
  EXPECT_EQ(ids.size(), 200u);
  EXPECT_EQ(total, 250);
  EXPECT_GT(ids.front(), ids.back());
  // A limit of 0 means no limit, so all 250 hits come back.
  EXPECT_EQ(hit_ids("common", 0, &total).size(), 250u);
}

TEST_F(SearchTest, DeletedExcludedAndUntimedLast) {
  int64_t a = store(make_transcript("a", {"needle"}, at_utc(2024, 1, 1)));
  int64_t b = store(make_transcript("b", {"needle"}));
  int64_t c = store(make_transcript("c", {"needle"}));
  int64_t d = store(make_transcript("d", {"needle"}, at_utc(2023, 1, 1)));
  int64_t e = store(make_transcript("e", {"needle"}, at_utc(2025, 1, 1)));
  ASSERT_TRUE(lib_.soft_delete(ctx_, e).ok());
  int64_t total = 0;
  // Timed transcripts come first, 2024 before 2023. The untimed b and c follow with the higher id
  // first. The newest one, e, is deleted and appears in neither the list nor the total.
  EXPECT_EQ(hit_ids("needle", 200, &total), (std::vector<int64_t>{a, d, c, b}));
  EXPECT_EQ(total, 4);
}

TEST_F(SearchTest, TitleOrTldrOnlyHit) {
  auto t = make_transcript("Quantum physics", {"nothing related here"});
  t.tldr = "A summary about relativity.";
  int64_t id = store(t);
  auto r = lib_.search(ctx_, "quantum", 200);
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->hits.size(), 1u);
  EXPECT_EQ(r->hits[0].entry.id, id);
  // Positions are given for paragraphs only. A hit found through the title or TLDR has none, and
  // its snippet is taken from the text that did match.
  EXPECT_TRUE(r->hits[0].matches.empty());
  EXPECT_EQ(r->hits[0].snippet, "\x02Quantum\x03 physics");
  r = lib_.search(ctx_, "relativ", 200);
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->hits.size(), 1u);
  EXPECT_TRUE(r->hits[0].matches.empty());
  // The query is only a prefix, but the markers enclose the whole word it matched.
  EXPECT_EQ(r->hits[0].snippet, "A summary about \x02relativity\x03.");
}

TEST_F(SearchTest, SnippetPrefersParagraphAndCutsLongText) {
  // Forty words on either side make the paragraph far longer than a snippet, so the text must be
  // cut around the match.
  std::string longp;
  for (int i = 0; i < 40; ++i) longp += "filler" + std::to_string(i) + " ";
  longp += "target";
  for (int i = 0; i < 40; ++i) longp += " more" + std::to_string(i);
  auto t = make_transcript("target in title", {"unrelated", longp});
  int64_t id = store(t);
  auto r = lib_.search(ctx_, "target", 200);
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->hits.size(), 1u);
  EXPECT_EQ(r->hits[0].entry.id, id);
  // The title contains the word too, but the snippet has to come from paragraph 1. The "filler"
  // check below confirms this, as that word is not in the title.
  EXPECT_EQ(r->hits[0].matches, (std::vector<int64_t>{1}));
  const std::string& s = r->hits[0].snippet;
  EXPECT_NE(s.find("\x02target\x03"), std::string::npos) << s;
  EXPECT_EQ(s.rfind("\xe2\x80\xa6", 0), 0u) << s;  // cut at the start
  EXPECT_NE(s.find("filler"), std::string::npos) << s;
}

TEST_F(SearchTest, SnippetFromBestRankedParagraph) {
  // Few rows per hit (one walk ranks and quotes) and many rows per hit (a
  // second walk quotes the chosen rows) pick the same best paragraph.
  for (int extra : {0, 12}) {
    std::vector<std::string> paras;
    // Each round has its own word, w0 and then w12, so the second search does not also find the
    // first round's transcript.
    std::string tag = "w" + std::to_string(extra);
    paras.push_back("a long paragraph that mentions the " + tag + " only once among many other words here");
    for (int i = 0; i < extra; ++i)
      paras.push_back("filler " + std::to_string(i) + " with one " + tag + " and padding words around it");
    // Three matches in a three-word paragraph rank above one match in a long one. It is stored
    // last, so simply taking the first matching paragraph would fail the test.
    paras.push_back(tag + " " + tag + " " + tag);
    int64_t id = store(make_transcript("doc " + std::to_string(extra), paras));
    auto r = lib_.search(ctx_, "\"" + tag + "\"", 200);
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r->hits.size(), 1u);
    EXPECT_EQ(r->hits[0].entry.id, id);
    EXPECT_EQ(r->hits[0].matches.size(), paras.size());
    std::string want = "\x02" + tag + "\x03 \x02" + tag + "\x03 \x02" + tag + "\x03";
    EXPECT_EQ(r->hits[0].snippet, want) << extra;
  }
}

TEST_F(SearchTest, TwoTermsMatchPositionsOfEither) {
  auto t = make_transcript("Alpha title", {"nothing", "beta here", "alpha and beta", "zzz"});
  int64_t id = store(t);
  store(make_transcript("only beta", {"beta"}));
  auto r = lib_.search(ctx_, "alpha beta", 200);
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->hits.size(), 1u);
  EXPECT_EQ(r->hits[0].entry.id, id);
  // Paragraph 1 has only "beta" and paragraph 2 has both words; one term is enough for a position
  // to be listed. The title match adds none. The other transcript lacks "alpha" altogether, so the
  // total stays 1.
  EXPECT_EQ(r->hits[0].matches, (std::vector<int64_t>{1, 2}));
  EXPECT_EQ(r->total, 1);
}

}  // namespace
}  // namespace library_test

namespace library_test {
namespace {

// Past a few hundred candidates the hits are ranked by the live listing's
// index rather than by reading every candidate: the same hits, order and
// total as the full result.
TEST_F(SearchTest, ManyCandidatesKeepOrderAndTotal) {
  std::vector<int64_t> deleted;
  for (int i = 0; i < 520; ++i) {
    std::optional<library::Instant> when;
    // Every seventh transcript is untimed. For the rest, multiplying by 37 scatters the hours so
    // that time order differs from id order. The hours repeat after 500 steps: i = 1 and i = 501
    // both get hour 37, which leaves ties for the id to settle.
    if (i % 7 != 0) when = at_utc(2024, 1, 1) + std::chrono::hours((i * 37) % 500);
    int64_t id = store(make_transcript("t" + std::to_string(i), {"common word", "other common"}, when));
    // Deletion waits until all rows are stored. The multiples of 11 below 520 are 48 transcripts,
    // so 472 remain.
    if (i % 11 == 0) deleted.push_back(id);
  }
  for (int64_t id : deleted) ASSERT_TRUE(lib_.soft_delete(ctx_, id).ok());
  int64_t all_total = 0, kept_total = 0;
  auto all = hit_ids("common", 0, &all_total);
  auto kept = hit_ids("common", 200, &kept_total);
  EXPECT_EQ(all_total, 520 - int64_t(deleted.size()));
  EXPECT_EQ(kept_total, all_total);
  ASSERT_EQ(kept.size(), 200u);
  // The limited search must be exactly the head of the unlimited one, which catches a ranking that
  // takes the right number of hits but the wrong ones.
  EXPECT_EQ(kept, std::vector<int64_t>(all.begin(), all.begin() + 200));
  auto r = lib_.search(ctx_, "common", 200);
  ASSERT_TRUE(r.ok());
  for (const auto& h : r->hits) {
    EXPECT_EQ(h.matches, (std::vector<int64_t>{0, 1})) << h.entry.id;
    // Both paragraphs have one match in two words and rank alike, and the first is the one quoted.
    // The literal is split because c is a hex digit and would be read into \x02.
    EXPECT_EQ(h.snippet,
              "\x02"
              "common\x03 word")
        << h.entry.id;
  }
}

}  // namespace
}  // namespace library_test
