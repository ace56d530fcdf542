/*
 * Checks the folding behind search, where case and accents don't count, and the functions built on
 * it. Words are cut from the text with their folded form and byte offsets, terms are matched word
 * by word against them, and the ranges found point back into the unfolded text. Tables pin single
 * cases, and a randomized test at the end checks the rules that must hold for mixed and invalid
 * input.
 */
#include "text/fold.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using Ranges = std::vector<MatchRange>;
using Terms = std::vector<SearchTerm>;

TEST(Fold, StripMarksAndFoldWord) {
  EXPECT_EQ(strip_marks("Résumé"), "Resume");
  EXPECT_EQ(strip_marks("Åñ"), "An");
  // These letters don't decompose into a base and a mark, so there is nothing to strip.
  EXPECT_EQ(strip_marks("ø ß æ"), "ø ß æ");
  EXPECT_EQ(strip_marks("učiť"), "ucit");
  EXPECT_EQ(fold_word("Résumé"), "resume");
  EXPECT_EQ(fold_word("ÉCOLE"), "ecole");
  EXPECT_EQ(fold_word("Straße"), "straße");
  EXPECT_EQ(fold_word("İ"), "i");  // full lower-casing of a decomposed capital
  EXPECT_EQ(fold_word(""), "");
}

TEST(Fold, TokenizeWords) {
  struct Case {
    const char* text;
    std::vector<Word> words;
  };
  // Offsets are bytes of the original text with the end exclusive: "Résumé!" gives 0 to 8, since
  // each é takes two bytes. Numbers in other forms belong to words, while the underscore and the
  // apostrophe separate them.
  const Case cases[] = {
      {"", {}},
      {" ,.;!? ", {}},
      {"don't stop", {{"don", 0, 3}, {"t", 4, 5}, {"stop", 6, 10}}},
      {"snake_case", {{"snake", 0, 5}, {"case", 6, 10}}},
      {"a1b2", {{"a1b2", 0, 4}}},
      {"Résumé!", {{"resume", 0, 8}}},
      {"½ Ⅻ ٣", {{"½", 0, 2}, {"ⅻ", 3, 6}, {"٣", 7, 9}}},
      {"\xCC\x81"
       "a",
       {{"a", 0, 3}}},               // a combining mark begins a word
      {" \xCC\x81 ", {{"", 1, 3}}},  // made only of a mark: folds to nothing
      {"日本語 text", {{"日本語", 0, 9}, {"text", 10, 14}}},
      {"a\xFF"
       "b",
       {{"a", 0, 1}, {"b", 2, 3}}},  // invalid bytes separate
  };
  for (const Case& c : cases) EXPECT_EQ(tokenize_words(c.text), c.words) << c.text;
}

TEST(Fold, FindMatches) {
  struct Case {
    const char* text;
    Terms terms;
    Ranges ranges;
  };
  // The flag asks for a whole last word: "mod" finds "model" when it is false and nothing when it
  // is true. The range covers the whole matched word, 8 to 13, not just the three letters typed.
  // Punctuation in a term merely separates words, and a term without words matches nothing.
  const Case cases[] = {
      {"The new model", {{"mod", false}}, {{8, 13}}},
      {"The new model", {{"mod", true}}, {}},
      {"The new model", {{"model", true}}, {{8, 13}}},
      {"The new model", {{"new model", true}}, {{4, 13}}},
      // Only the last word of a term may be a prefix.
      {"The new model", {{"ne mod", false}}, {}},
      {"The new model", {{"new mo", false}}, {{4, 13}}},
      {"new model", {{"new", false}, {"new model", false}}, {{0, 9}}},
      {"New York", {{"new-york", false}}, {{0, 8}}},
      {"new-york", {{"New  York", true}}, {{0, 8}}},
      {"York New", {{"new york", false}}, {}},
      // Offsets fall in the unfolded text.
      {"Mon Résumé", {{"resume", true}}, {{4, 12}}},
      {"RÉSUMÉ résumé", {{"résu", false}}, {{0, 8}, {9, 17}}},
      // Overlapping and touching ranges merge; separate ones stay apart.
      {"a b c d", {{"a b", true}, {"b c", true}}, {{0, 5}}},
      {"a b c d", {{"c", true}, {"a", true}, {"d", true}}, {{0, 1}, {4, 5}, {6, 7}}},
      {"ab", {{"a", false}, {"ab", true}}, {{0, 2}}},
      {"The new model", {{"!!!", false}}, {}},
      {"The new model", {}, {}},
      {"", {{"a", false}}, {}},
      {"a", {{"a b c", false}}, {}},
      {"Straße", {{"strasse", false}}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(find_matches(c.text, c.terms), c.ranges) << c.text;
}

TEST(Fold, FindMatchesTakesAnyTermRecord) {
  // Not a SearchTerm, but with the same two members, so this compiles only while find_matches
  // accepts other record types.
  struct Term {
    std::string text;
    bool exact = false;
  };
  const std::vector<Term> terms = {{"écol", false}};
  EXPECT_EQ(find_matches("L'ÉCOLE", terms), (Ranges{{2, 8}}));
}

TEST(Fold, SplitMarked) {
  struct Case {
    const char* snippet;
    std::vector<MarkedPiece> pieces;
  };
  // Byte 2 opens a hit and byte 3 closes it. Empty pieces are left out, a close without an open
  // still splits the text, and an unclosed hit runs to the end.
  const Case cases[] = {
      {"", {}},
      {"plain text", {{"plain text", false}}},
      {"\x02"
       "hit\x03"
       " rest",
       {{"hit", true}, {" rest", false}}},
      {"…a \x02"
       "b\x03\x02\x03 c\x02"
       "d",
       {{"…a ", false}, {"b", true}, {" c", false}, {"d", true}}},
      {"x\x03y", {{"x", false}, {"y", false}}},
      {"\x02\x03", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(split_marked(c.snippet), c.pieces) << c.snippet;
}

}  // namespace
}  // namespace velmora

#include <random>

namespace velmora {
namespace {

// On any text, words and match ranges lie on character boundaries, in
// order, and merged ranges neither overlap nor touch.
TEST(Fold, RangesStayInsideAndInOrder) {
  const std::vector<std::string> pieces = {"a", "B", "é",  "e\xCC\x81", "ß",    " ",        "-", "'",  "_",
                                           "1", "½", "日", "\xCC\x81",  "\xFF", "\xE2\x80", "É", "ab", "\xC2\xA0"};
  // The fixed seed lets a failing text come up again on the next run.
  std::mt19937 rng(7);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1), length(0, 10);
  for (int i = 0; i < 3000; ++i) {
    std::string text, query;
    for (std::size_t n = length(rng); n > 0; --n) text += pieces[pick(rng)];
    // Dividing by 3 keeps the query at zero to three pieces, short enough to match often, and
    // includes the empty query.
    for (std::size_t n = length(rng) / 3; n > 0; --n) query += pieces[pick(rng)];
    std::size_t last_end = 0;
    for (const Word& w : tokenize_words(text)) {
      ASSERT_LE(last_end, w.start);
      ASSERT_LT(w.start, w.end);
      ASSERT_LE(w.end, text.size());
      // Folding the cut-out bytes again must give the stored form, which ties the offsets to the
      // folded word.
      EXPECT_EQ(w.folded, fold_word(text.substr(w.start, w.end - w.start)));
      last_end = w.end;
    }
    // Asking for the same query both ways yields coinciding ranges, so merging is put to work.
    const std::vector<SearchTerm> terms = {{query, false}, {query, true}};
    std::size_t previous_end = 0;
    bool first = true;
    for (const MatchRange& r : find_matches(text, terms)) {
      ASSERT_LT(r.start, r.end);
      ASSERT_LE(r.end, text.size());
      // The first range may start at 0, which a strict comparison with the initial 0 would reject.
      if (!first) { ASSERT_LT(previous_end, r.start); }
      previous_end = r.end;
      first = false;
    }
  }
}

}  // namespace
}  // namespace velmora
