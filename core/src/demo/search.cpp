/*
 * Turns a query into terms and tests them against the title, channel, TLDR and paragraphs of the
 * items in the demo library, in library order. An item is a hit when each term is found somewhere
 * in it; its snippet is cut around the first match of the text chosen for it. A sequence number
 * kept in the state lets an overtaken search end before it touches the library. Offsets are in
 * bytes, so cuts are moved to whole UTF-8 characters.
 */
#include "demo/search.h"

#include <algorithm>

#include "text/unicode.h"

namespace velmora::demo {

namespace {

constexpr std::size_t context_before = 40;
constexpr std::size_t context_after = 60;
constexpr std::size_t plain_snippet_chars = 100;
constexpr std::string_view ellipsis = "…";

// UTF-8 continuation bytes have the top bits 10: in é, stored as C3 A9, A9 & C0 gives 80 and
// matches, while C3 & C0 gives C0 and does not.
bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Back to the first byte of the character `pos` falls in.
std::size_t char_start(std::string_view text, std::size_t pos) {
  while (pos > 0 && pos < text.size() && is_continuation(static_cast<unsigned char>(text[pos]))) --pos;
  return pos;
}

// Forward to the next character boundary at or after `pos`.
std::size_t char_end(std::string_view text, std::size_t pos) {
  while (pos < text.size() && is_continuation(static_cast<unsigned char>(text[pos]))) ++pos;
  return pos;
}

bool has_alphanumeric(std::string_view text) {
  for (const auto& ch : unicode::decode(text)) {
    if (unicode::is_alphabetic(ch.cp) || unicode::is_numeric(ch.cp)) return true;
  }
  return false;
}

// Length in bytes of the white-space character at the start of `text`, or 0.
std::size_t white_space_at(std::string_view text) {
  if (text.empty()) return 0;
  auto ch = unicode::decode_at(text, 0);
  return unicode::is_white_space(ch.cp) ? ch.end - ch.start : 0;
}

std::string collapse_white_space(std::string_view raw) {
  std::string out;
  for (auto piece : unicode::split_white_space(raw)) {
    if (!out.empty()) out += ' ';
    out += piece;
  }
  return out;
}

}  // namespace

// A quote opens an exact term only at the start of a term; inside a plain one, as in a"b, it is an
// ordinary character.
std::vector<TermView> parse_terms(std::string_view q) {
  std::vector<TermView> terms;
  std::string_view rest = unicode::trim_start(q);
  while (!rest.empty()) {
    std::string_view raw;
    bool exact = false;
    if (rest.front() == '"') {
      rest.remove_prefix(1);
      auto close = rest.find('"');
      raw = rest.substr(0, close);
      // Without a closing quote the term runs to the end of the query and nothing is left to read.
      rest = close == std::string_view::npos ? std::string_view() : rest.substr(close + 1);
      exact = true;
    } else {
      std::size_t end = 0;
      while (end < rest.size() && white_space_at(rest.substr(end)) == 0) { end = unicode::decode_at(rest, end).end; }
      raw = rest.substr(0, end);
      rest = rest.substr(end);
    }
    std::string text = collapse_white_space(raw);
    // A term of punctuation alone, such as "--", is dropped; if no term is left, the search
    // filters nothing out.
    if (has_alphanumeric(text)) terms.push_back(TermView{std::move(text), exact});
    rest = unicode::trim_start(rest);
  }
  return terms;
}

std::string make_snippet(std::string_view text, const std::vector<MatchRange>& ranges) {
  if (ranges.empty()) {
    std::size_t end = 0;
    for (std::size_t n = 0; n < plain_snippet_chars && end < text.size(); ++n) {
      end = unicode::decode_at(text, end).end;
    }
    return std::string(text.substr(0, end));
  }
  const std::size_t s0 = std::min(ranges.front().start, text.size());
  const std::size_t e0 = std::min(ranges.front().end, text.size());
  // With a match at bytes 100 to 105 the window is first 60 to 165, then widened to whole
  // characters.
  std::size_t a = s0 > context_before ? s0 - context_before : 0;
  a = char_start(text, std::min(a, text.size()));
  std::size_t b = char_end(text, std::min(e0 + context_after, text.size()));

  std::size_t start = 0;
  if (a > 0) {
    // Start after a space so no word is cut, but never after the first
    // match: a snippet always shows what it matched.
    auto space = text.find(' ', a);
    if (space != std::string_view::npos && space + 1 <= s0)
      start = space + 1;
    else if (space != std::string_view::npos)
      start = a;
  }
  std::size_t end;
  if (b == text.size() || text[b] == ' ') {
    end = b;
  } else {
    auto space = text.rfind(' ', b - 1);
    end = space == std::string_view::npos ? e0 : std::max(e0, space);
  }
  start = std::min(start, end);

  std::string out;
  if (start > 0) out += ellipsis;
  std::size_t cut = start;
  for (const auto& r : ranges) {
    // Matches not wholly inside the window get no marks. The rest must be sorted and not overlap,
    // or r.start - cut would wrap below zero.
    if (r.start < start || r.end > end) continue;
    out.append(text.substr(cut, r.start - cut));
    out += kMatchOpen;
    out.append(text.substr(r.start, r.end - r.start));
    out += kMatchClose;
    cut = r.end;
  }
  out.append(text.substr(cut, end - cut));
  if (end < text.size()) out += ellipsis;
  return out;
}

SummaryView index_entry_of(const DemoItem& item) {
  const auto& v = item.view;
  SummaryView e;
  e.id = v.id;
  e.title = v.title;
  e.channel = v.channel;
  e.language = v.language;
  e.source = v.source;
  e.sourceKind = v.sourceKind;
  e.durationS = v.durationS;
  e.transcribed = v.transcribed;
  e.hasTldr = !v.tldr.empty();
  e.category = item.category;
  return e;
}

SearchOutcome demo_search(DemoState& state, std::string_view q, int64_t seq) {
  SearchOutcome out;
  // An equal number is accepted, so the same search can run again; a lower one leaves the state as
  // it was.
  if (seq < state.lastSearchSeq) {
    out.stale = true;
    return out;
  }
  state.lastSearchSeq = seq;
  auto& page = out.page;
  page.terms = parse_terms(q);
  const auto& terms = page.terms;

  for (const auto& item : state.library) {
    if (item.deleted) continue;
    ++page.total;
    // Going on instead of stopping keeps total counting after the 200th hit.
    if (page.hits.size() >= search_hit_limit) continue;
    const auto& v = item.view;
    std::vector<std::string_view> fields = {v.title, v.channel, v.tldr};

    bool hit = true;
    for (const auto& term : terms) {
      // Each term is tried alone, so all are required, yet one may be found in the title and
      // another in a paragraph.
      std::vector<TermView> one = {term};
      bool found = std::any_of(fields.begin(), fields.end(),
                               [&](std::string_view f) { return !find_matches(f, one).empty(); }) ||
                   std::any_of(v.paragraphs.begin(), v.paragraphs.end(),
                               [&](const Paragraph& p) { return !find_matches(p.text, one).empty(); });
      if (!found) {
        hit = false;
        break;
      }
    }
    if (!hit) continue;

    // Counts paragraphs, not single matches; an item hit only by its title keeps 0 and takes its
    // snippet from there.
    int64_t matches = 0;
    std::string_view source;
    bool have_source = false;
    if (!terms.empty()) {
      for (const auto& p : v.paragraphs) {
        if (find_matches(p.text, terms).empty()) continue;
        ++matches;
        if (!have_source) {
          source = p.text;
          have_source = true;
        }
      }
      for (std::size_t i = 0; !have_source && i < fields.size(); ++i) {
        if (!find_matches(fields[i], terms).empty()) {
          source = fields[i];
          have_source = true;
        }
      }
    }
    HitView h;
    h.summary = index_entry_of(item);
    h.snippet = make_snippet(source, find_matches(source, terms));
    h.matches = matches;
    page.hits.push_back(std::move(h));
  }
  page.matched = static_cast<int64_t>(page.hits.size());
  return out;
}

}  // namespace velmora::demo
