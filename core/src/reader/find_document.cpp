/*
 * Builds a new document for a find query from an existing one, sharing its transcript and leaving
 * the old document as it was. TLDR texts are put back together from their old pieces, while
 * paragraph texts come from the transcript. Each text goes through Matcher, which returns sorted
 * ranges that don't overlap on its ASCII path, and then through cut, which turns them into pieces
 * and numbers the matches. One Matcher serves the whole document, so the query is split and folded
 * once.
 */
#include "reader/find_document.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "text/fold.h"
#include "text/unicode.h"

namespace velmora::readerview {
namespace {

bool ascii_word_byte(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char lower(unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); }

// The query's words matched against one text at a time. In ASCII text a
// word is a run of letters and digits and folds to its lower case, so the
// words are compared where they stand; any other text goes through
// find_matches.
class Matcher {
 public:
  // Each query word is kept twice: as written for find_matches, and folded for the ASCII path. One
  // that tokenizes into several words becomes a term whose words have to stand next to each other;
  // one that yields none adds no term.
  explicit Matcher(std::string_view query) {
    for (std::string_view word : unicode::split_white_space(query)) {
      views_.push_back({std::string(word), false});
      std::vector<std::string> folded;
      for (Word& w : tokenize_words(word)) folded.push_back(std::move(w.folded));
      if (!folded.empty()) terms_.push_back(std::move(folded));
    }
  }

  // The returned reference points at merged_, which the next call overwrites, so a caller has to
  // finish with it first.
  const std::vector<MatchRange>& match(std::string_view text) {
    merged_.clear();
    if (terms_.empty()) return merged_;
    if (!ascii_words(text)) {
      merged_ = find_matches(text, views_);
      return merged_;
    }
    ranges_.clear();
    for (const auto& term : terms_) {
      const std::size_t k = term.size();
      if (k > words_.size()) continue;
      for (std::size_t p = 0; p + k <= words_.size(); ++p) {
        bool ok = true;
        // Only the last word of a term may match as a prefix; the ones before it have to be equal.
        for (std::size_t j = 0; j < k && ok; ++j) ok = word_is(text, words_[p + j], term[j], j + 1 == k);
        // The range runs to the end of the last word, so "he" marks the whole of "hello".
        if (ok) ranges_.push_back({words_[p].first, words_[p + k - 1].second});
      }
    }
    // One term's ranges come in order already.
    if (terms_.size() > 1)
      std::sort(ranges_.begin(), ranges_.end(), [](const MatchRange& a, const MatchRange& b) {
        return a.start != b.start ? a.start < b.start : a.end < b.end;
      });
    // Needs ranges ordered by start. Overlapping or touching ranges become one, so the query "he
    // hel" counts "hello" once, not twice.
    for (const MatchRange& r : ranges_) {
      if (!merged_.empty() && merged_.back().end >= r.start)
        merged_.back().end = std::max(merged_.back().end, r.end);
      else
        merged_.push_back(r);
    }
    return merged_;
  }

 private:
  using Span = std::pair<std::size_t, std::size_t>;

  // The words' byte spans; false when the text holds a byte beyond ASCII.
  bool ascii_words(std::string_view text) {
    words_.clear();
    std::size_t start = std::string_view::npos;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      // Stops at the first byte beyond ASCII and leaves words_ half filled; match then doesn't use
      // it.
      if (c >= 0x80) return false;
      if (ascii_word_byte(c)) {
        if (start == std::string_view::npos) start = i;
      } else if (start != std::string_view::npos) {
        words_.emplace_back(start, i);
        start = std::string_view::npos;
      }
    }
    // Closes a word that runs up to the end of the text.
    if (start != std::string_view::npos) words_.emplace_back(start, text.size());
    return true;
  }

  static bool word_is(std::string_view text, Span w, const std::string& want, bool prefix) {
    const std::size_t len = w.second - w.first;
    // The length check also keeps the loop below inside the word.
    if (prefix ? len < want.size() : len != want.size()) return false;
    for (std::size_t j = 0; j < want.size(); ++j)
      if (lower(static_cast<unsigned char>(text[w.first + j])) != want[j]) return false;
    return true;
  }

  std::vector<TermView> views_;
  std::vector<std::vector<std::string>> terms_;
  // These buffers are refilled for each text, which keeps their memory between calls.
  std::vector<Span> words_;
  std::vector<MatchRange> ranges_, merged_;
};

// The text in plain pieces and numbered matches, as highlight_segments cuts it.
std::vector<Segment> cut(std::string_view text, const std::vector<MatchRange>& ranges, std::int64_t owner,
                         std::vector<std::int64_t>& match_owner) {
  std::vector<Segment> segments;
  // Without a match the text stays one plain piece, even when it is empty.
  if (ranges.empty()) {
    segments.push_back(Segment{std::string(text), std::nullopt});
    return segments;
  }
  segments.reserve(ranges.size() * 2 + 1);
  std::size_t p = 0;
  for (const MatchRange& r : ranges) {
    // Here p is the end of the previous match. For "say hello now" with the range 4 to 9 the
    // pieces are "say ", "hello" and " now".
    if (p < r.start) segments.push_back(Segment{std::string(text.substr(p, r.start - p)), std::nullopt});
    segments.push_back(Segment{std::string(text.substr(r.start, r.end - r.start)), match_owner.size()});
    match_owner.push_back(owner);
    p = r.end;
  }
  if (p < text.size()) segments.push_back(Segment{std::string(text.substr(p)), std::nullopt});
  return segments;
}

// Gives back the full text only because cutting drops no byte between the pieces.
std::string joined(const std::vector<Segment>& segments) {
  std::string out;
  for (const Segment& s : segments) out += s.text;
  return out;
}

}  // namespace

DocumentHandle find_document(const ReaderDocument& doc, std::string_view query) {
  auto out = std::make_shared<ReaderDocument>();
  ReaderDocument& d = *out;
  d.transcript = doc.transcript;
  d.with_tldr = doc.with_tldr;
  Matcher m(query);
  auto blocks = [&](const std::vector<std::vector<Segment>>& from, std::vector<std::vector<Segment>>& to) {
    to.reserve(from.size());
    for (const auto& segments : from) {
      const std::string text = joined(segments);
      to.push_back(cut(text, m.match(text), -1, d.match_owner));
    }
  };
  // The blocks share d.match_owner, so their order, prose before bullets before paragraphs,
  // decides the match numbers.
  blocks(doc.tldr_prose_segments, d.tldr_prose_segments);
  blocks(doc.tldr_bullet_segments, d.tldr_bullet_segments);
  // Without a transcript the result holds just the TLDR blocks.
  if (d.transcript) {
    const TranscriptView& t = *d.transcript;
    d.paragraph_segments.reserve(t.paragraphs.size());
    for (std::size_t i = 0; i < t.paragraphs.size(); ++i) {
      const std::size_t before = d.match_owner.size();
      const std::string& text = t.paragraphs[i].text;
      d.paragraph_segments.push_back(cut(text, m.match(text), static_cast<std::int64_t>(i), d.match_owner));
      if (d.match_owner.size() > before) {
        d.marks.push_back(paragraph_mark(t, i));
        d.matched_paragraphs.push_back(i);
      }
    }
  }
  d.match_count = d.match_owner.size();
  return out;
}

}  // namespace velmora::readerview
