/*
 * Cuts text into words with byte offsets, folds them, and finds search terms among the folded
 * words. The text and the terms both go through tokenize_words, so they are cut and folded alike,
 * while the resulting ranges still point into the unfolded text. Splitting a snippet at its mark
 * bytes is a separate walk that uses none of this.
 */
#include "text/fold.h"

#include <algorithm>

#include "text/unicode.h"

namespace velmora {

bool is_word_char(char32_t cp) {
  if (cp < 0x80) return unicode::is_ascii_alnum(cp);
  return unicode::is_ascii_alnum(cp) || unicode::is_alphabetic(cp) || unicode::is_numeric(cp) ||
         unicode::is_combining_mark(cp);
}

std::string strip_marks(std::string_view text) {
  const std::string decomposed = unicode::nfd(text);
  std::string out;
  out.reserve(decomposed.size());
  for (std::size_t pos = 0; pos < decomposed.size();) {
    const unicode::Char c = unicode::decode_at(decomposed, pos);
    if (!c.valid || !unicode::is_combining_mark(c.cp)) out.append(decomposed, c.start, c.end - c.start);
    pos = c.end;
  }
  return out;
}

std::string fold_word(std::string_view text) {
  // ASCII has no decompositions and lower-cases to ASCII: most words of a
  // library take this short way.
  bool ascii = true;
  for (unsigned char c : text) ascii = ascii && c < 0x80;
  if (ascii) return unicode::ascii_lower(text);
  return unicode::to_lower(strip_marks(text));
}

std::vector<Word> tokenize_words(std::string_view text) {
  std::vector<Word> words;
  std::size_t start = std::string_view::npos;
  // Ends the open word at the given byte offset; npos in `start` means no word is open, so a run
  // of separators adds nothing.
  auto close = [&](std::size_t end) {
    if (start == std::string_view::npos) return;
    words.push_back({fold_word(text.substr(start, end - start)), start, end});
    start = std::string_view::npos;
  };
  for (std::size_t pos = 0; pos < text.size();) {
    const unicode::Char c = unicode::decode_at(text, pos);
    if (c.valid && is_word_char(c.cp)) {
      if (start == std::string_view::npos) start = pos;
    } else {
      close(pos);
    }
    pos = c.end;
  }
  // A word that reaches the end of the text has no separator after it to close it.
  close(text.size());
  return words;
}

std::vector<MatchRange> find_matches(std::string_view text, std::span<const SearchTerm> terms) {
  std::vector<MatchRange> ranges;
  if (terms.empty()) return ranges;
  const std::vector<Word> words = tokenize_words(text);
  for (const SearchTerm& term : terms) {
    const std::vector<Word> term_words = tokenize_words(term.text);
    const std::size_t k = term_words.size();
    // A term without word characters has k == 0; it would pass the inner loop untested and then
    // index words[p - 1].
    if (k == 0 || k > words.size()) continue;
    for (std::size_t p = 0; p + k <= words.size(); ++p) {
      bool ok = true;
      for (std::size_t j = 0; j < k && ok; ++j) {
        const std::string& have = words[p + j].folded;
        const std::string& want = term_words[j].folded;
        // Only the last word of a term may be a prefix: "new yor" finds "New York", "ne york" does
        // not. The range still covers the whole matched word.
        if (j + 1 == k && !term.exact)
          ok = have.starts_with(want);
        else
          ok = have == want;
      }
      if (ok) ranges.push_back({words[p].start, words[p + k - 1].end});
    }
  }
  std::sort(ranges.begin(), ranges.end(), [](const MatchRange& a, const MatchRange& b) {
    return a.start != b.start ? a.start < b.start : a.end < b.end;
  });
  std::vector<MatchRange> merged;
  for (const MatchRange& r : ranges) {
    // Sorting by start means comparing with the last merged range is enough. Touching ranges join
    // too, and the max keeps a long range from being cut by a shorter one inside it: [0,12) and
    // [4,8) stay [0,12).
    if (!merged.empty() && merged.back().end >= r.start)
      merged.back().end = std::max(merged.back().end, r.end);
    else
      merged.push_back(r);
  }
  return merged;
}

std::vector<MarkedPiece> split_marked(std::string_view snippet) {
  std::vector<MarkedPiece> pieces;
  MarkedPiece current;
  for (char c : snippet) {
    // The marks are single ASCII control bytes, never inside a multi-byte
    // character, so a byte walk is enough.
    if (c == '\x02' || c == '\x03') {
      // Empty pieces are left out, so a mark at the very start or two marks in a row produce
      // nothing.
      if (!current.text.empty()) pieces.push_back(current);
      current.text.clear();
      current.marked = c == '\x02';
    } else {
      current.text += c;
    }
  }
  if (!current.text.empty()) pieces.push_back(std::move(current));
  return pieces;
}

}  // namespace velmora
