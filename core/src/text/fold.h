#pragma once
// Search folding: one spelling-insensitive form for words, word cutting with
// byte offsets, term matching and the marked pieces of search snippets.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora {

struct Word {
  std::string folded;
  std::size_t start = 0;  // byte offset of the first byte
  std::size_t end = 0;    // byte offset just past the last byte
  bool operator==(const Word&) const = default;
};

// A byte range [start, end) into the searched text.
struct MatchRange {
  std::size_t start = 0;
  std::size_t end = 0;
  bool operator==(const MatchRange&) const = default;
};

struct MarkedPiece {
  std::string text;
  bool marked = false;
  bool operator==(const MarkedPiece&) const = default;
};

// A search term as find_matches reads it; any record with `text` and
// `exact` members (such as the search reply's term record) converts.
struct SearchTerm {
  std::string_view text;
  bool exact = false;
};

// Letters, digits, other numerics and combining marks make words.
bool is_word_char(char32_t cp);

// NFD with every combining mark dropped: "Résumé" -> "Resume".
std::string strip_marks(std::string_view text);
// strip_marks, then full lower-casing.
std::string fold_word(std::string_view text);
std::vector<Word> tokenize_words(std::string_view text);

// Ranges where the terms match whole words of the text (the last word of a
// non-exact term may match a word's beginning), sorted and merged.
std::vector<MatchRange> find_matches(std::string_view text, std::span<const SearchTerm> terms);

template <typename Term>
requires requires(const Term& t) {
  std::string_view(t.text);
  static_cast<bool>(t.exact);
}
std::vector<MatchRange> find_matches(std::string_view text, const std::vector<Term>& terms) {
  std::vector<SearchTerm> plain;
  plain.reserve(terms.size());
  for (const auto& t : terms) plain.push_back({std::string_view(t.text), static_cast<bool>(t.exact)});
  return find_matches(text, std::span<const SearchTerm>(plain));
}

inline std::vector<MatchRange> find_matches(std::string_view text, const std::vector<SearchTerm>& terms) {
  return find_matches(text, std::span<const SearchTerm>(terms));
}

// Snippet marks: U+0002 opens a matched stretch, U+0003 closes it.
inline constexpr std::string_view kMatchOpen = "\x02";
inline constexpr std::string_view kMatchClose = "\x03";
std::vector<MarkedPiece> split_marked(std::string_view snippet);

}  // namespace velmora
