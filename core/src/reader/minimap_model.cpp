/*
 * Wraps a document's text into fixed-width rows, turns the rows and matches into bars, and
 * rasterises the match bars into device pixels. Data goes from build_minimap_text, which lays out
 * header and paragraphs without matches, to minimap_with_matches, which appends a document's match
 * bars to that layout. match_rows then works out which bars can show on a pixel row, and
 * match_layer paints them, so both must be given the same bars and geometry. The two functions
 * near the end convert between minimap rows and the body list's position, using the same row
 * table. Positions are counted in decoded characters, so wrapping and match placement agree.
 */
#include "reader/minimap_model.h"

#include <algorithm>
#include <cmath>

#include "text/unicode.h"

namespace velmora::readerview {

namespace {

// Code points of the joined segments with each one's match id.
struct Chars {
  // Parallel arrays: cp[i] and id[i] describe the same character, and an id of -1 means it lies in
  // no match.
  std::vector<char32_t> cp;
  std::vector<std::int64_t> id;
};

Chars chars_of(const std::vector<Segment>& segments) {
  Chars out;
  for (const Segment& s : segments) {
    const std::int64_t id = s.match_index ? static_cast<std::int64_t>(*s.match_index) : -1;
    for (const unicode::Char& c : unicode::decode(s.text)) {
      out.cp.push_back(c.cp);
      out.id.push_back(id);
    }
  }
  return out;
}

// Walks the characters once, with s as the row's start and k as the next character to place. With
// width 4, "ab cde" reaches k = 4 with a space at 2, so the rows are [0, 2) and [3, 6). An
// unbroken "abcdef" is cut hard into [0, 4) and [4, 6). Empty text gives no rows. A width of 0 is
// raised to 1, since otherwise a row could never take a character and the loop would not advance.
std::vector<std::pair<std::size_t, std::size_t>> wrap(const std::vector<char32_t>& cp, std::size_t width) {
  std::vector<std::pair<std::size_t, std::size_t>> rows;
  if (width == 0) width = 1;
  std::size_t s = 0;
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::size_t space = kNone;  // the row's last space after its start
  std::size_t k = 0;
  while (k < cp.size()) {
    if (k - s >= width) {
      if (space != kNone) {
        rows.emplace_back(s, space);
        // The space that ends a row belongs to no row, so consecutive spans can have a gap of one
        // position between them. Code that maps matches onto spans has to allow for it.
        s = space + 1;
        space = kNone;
        for (std::size_t j = s + 1; j < k; ++j)
          if (cp[j] == U' ') space = j;
      } else {
        rows.emplace_back(s, k);
        space = kNone;
        // After a hard cut, a space that would open the next row is swallowed, as it would be at
        // an ordinary break.
        if (cp[k] == U' ') {
          s = k + 1;
          ++k;
          continue;
        }
        s = k;
      }
    }
    // A space at the row's very start is not remembered: breaking there would give an empty row.
    if (cp[k] == U' ' && k > s) space = k;
    ++k;
  }
  if (s < cp.size()) rows.emplace_back(s, cp.size());
  return rows;
}

}  // namespace

std::vector<std::pair<std::size_t, std::size_t>> wrap_columns(const std::vector<Segment>& segments, std::size_t width) {
  return wrap(chars_of(segments).cp, width);
}

std::size_t layout_block(const std::vector<Segment>& segments, float y0, float x0, float x1,
                         std::vector<MinimapBar>& bars) {
  const Chars ch = chars_of(segments);
  const auto rows = wrap(ch.cp, kTextColumns);
  const float w = x1 - x0;
  const float col = w / static_cast<float>(kTextColumns);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto [a, b] = rows[i];
    const float y = y0 + static_cast<float>(i);
    // The line bar is two thirds of a row high with a sixth left free above and below, so
    // neighbouring lines stay apart. Its length is the row's character count in columns.
    bars.push_back({BarKind::Line, -1, y + 1.0f / 6.0f, 2.0f / 3.0f, x0, x0 + static_cast<float>(b - a) * col});
    // Cuts the row into runs of equal match id. A match that wraps gets one bar in each row it
    // touches, with the same id on them.
    for (std::size_t p = a; p < b;) {
      std::size_t q = p + 1;
      while (q < b && ch.id[q] == ch.id[p]) ++q;
      if (ch.id[p] >= 0) {
        const float start = x0 + static_cast<float>(p - a) * col;
        // Short matches are widened to 0.03 of the drawable width. Over the full width a column is
        // 1/80 = 0.0125, so a two-character match of 0.025 grows to 0.03. Near the right end this
        // can push a bar beyond x1, which is why the painting code deals with marks past the inner
        // width.
        const float end = std::max(x0 + static_cast<float>(q - a) * col, start + 0.03f);
        bars.push_back({BarKind::Match, ch.id[p], y, 1.0f, start, end});
      }
      p = q;
    }
  }
  return rows.size();
}

namespace {

// Scalar values in a text: bytes for ASCII, decoded otherwise.
std::size_t char_count(std::string_view text) {
  // The first byte of 0x80 or above sends the whole text through decoding. Plain ASCII has one
  // character per byte, so its size is the answer without building a decoded copy.
  for (unsigned char c : text)
    if (c >= 0x80) return unicode::decode(text).size();
  return text.size();
}

// Lays out a block as layout_block does, but without match bars: it keeps the row spans so that
// match_bars can place matches later without wrapping again. The rows depend on the joined
// characters, not on where the segments are cut, so documents that differ in their matches can
// share them.
void text_block(MinimapText& t, const std::vector<Segment>& segments, float y0, float x0, float x1) {
  std::vector<char32_t> cp;
  for (const Segment& s : segments)
    for (const unicode::Char& c : unicode::decode(s.text)) cp.push_back(c.cp);
  const auto rows = wrap(cp, kTextColumns);
  const float col = (x1 - x0) / static_cast<float>(kTextColumns);
  // The block's first span index is taken before its spans are appended. A block with no rows is
  // still recorded, because minimap_with_matches pairs blocks with segment lists by position.
  MinimapText::Block block{y0, x0, x1, t.spans.size(), rows.size()};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto [a, b] = rows[i];
    const float y = y0 + static_cast<float>(i);
    t.bars.push_back({BarKind::Line, -1, y + 1.0f / 6.0f, 2.0f / 3.0f, x0, x0 + static_cast<float>(b - a) * col});
    t.spans.emplace_back(a, b);
  }
  t.blocks.push_back(block);
}

// Places a block's matches on rows that text_block has already wrapped. The segments must join to
// the same text as those the block was made from, as pos counts characters through them to index
// the spans.
void match_bars(const MinimapText& t, const MinimapText::Block& block, const std::vector<Segment>& segments,
                std::vector<MinimapBar>& bars) {
  bool any = false;
  for (const Segment& s : segments) any = any || s.match_index.has_value();
  // Blocks without a match leave before anything is counted, which keeps a query with few hits
  // cheap on a long transcript.
  if (!any) return;
  const float col = (block.x1 - block.x0) / static_cast<float>(kTextColumns);
  // Both counters go forward through the block: segments come in text order, so a row that ended
  // before one match cannot hold a later one.
  std::size_t pos = 0, row = 0;
  for (const Segment& s : segments) {
    const std::size_t len = char_count(s.text);
    if (s.match_index) {
      const std::size_t p = pos, q = pos + len;
      while (row < block.count && t.spans[block.first + row].second <= p) ++row;
      // A match can cross rows. With rows [0, 78) and [79, 150), a match over 76 to 82 gives
      // columns 76 to 78 on the first row and 0 to 3 on the second; the dropped space at 78 gets
      // no bar.
      for (std::size_t r = row; r < block.count; ++r) {
        const auto [a, b] = t.spans[block.first + r];
        if (a >= q) break;
        const std::size_t lo = std::max(p, a), hi = std::min(q, b);
        // An empty match segment inside a row has lo equal to hi and gets no bar.
        if (lo >= hi) continue;
        const float start = block.x0 + static_cast<float>(lo - a) * col;
        const float end = std::max(block.x0 + static_cast<float>(hi - a) * col, start + 0.03f);
        bars.push_back({BarKind::Match, static_cast<std::int64_t>(*s.match_index), block.y0 + static_cast<float>(r),
                        1.0f, start, end});
      }
    }
    pos += len;
  }
}

}  // namespace

// Lays the document out from the top in row units, with y and then z as the running position. The
// rows table starts at 0, gets the header's end next and then one entry per paragraph, so body
// item 0 is the header and paragraph p is item p + 1. For a title of one row without a TLDR: y
// goes 1.5, 3.5, 6; z goes 7, 10; the box covers 6 to 10.5 and the first paragraph starts at 12.5.
MinimapText build_minimap_text(const ReaderDocument& doc) {
  MinimapText t;
  t.transcript = doc.transcript;
  t.with_tldr = doc.with_tldr;
  t.rows.push_back(0);
  const TranscriptView* view = doc.transcript.get();
  const std::string title = view && !view->title.empty() ? view->title : std::string("Untitled");
  const auto title_rows = wrap(chars_of({Segment{title, std::nullopt}}).cp, kTitleColumns);
  // The header box is drawn first; its height is known once the TLDR is.
  t.bars.push_back({BarKind::HeaderBox, -1, 0, 0, 0.0f, 1.0f});
  float y = 1.5f;
  for (const auto& [a, b] : title_rows) {
    t.bars.push_back(
        {BarKind::Title, -1, y + 0.3f, 1.2f, 0.0f, static_cast<float>(b - a) / static_cast<float>(kTitleColumns)});
    y += 2.0f;
  }
  y = title_rows.empty() ? 4.0f : y + 2.5f;

  const float top = y;
  float z = y + 1.0f;
  const bool tldr_empty = !view || view->tldr.empty();
  // Without the TLDR flag the box keeps three rows free, and with the flag but no text it keeps
  // two. Neither case adds blocks.
  if (!doc.with_tldr) {
    z += 3.0f;
  } else if (tldr_empty) {
    z += 2.0f;
  } else {
    z += 1.5f;
    for (const auto& p : doc.tldr_prose_segments) {
      text_block(t, p, z, 0.06f, 0.94f);
      z += static_cast<float>(t.blocks.back().count) + 0.5f;
    }
    for (const auto& p : doc.tldr_bullet_segments) {
      text_block(t, p, z, 0.12f, 0.94f);
      z += static_cast<float>(t.blocks.back().count) + 0.2f;
    }
  }
  t.bars.front() = {BarKind::HeaderBox, -1, top, z + 0.5f - top, 0.0f, 1.0f};
  z += 2.5f;
  t.rows.push_back(z);

  for (const auto& p : doc.paragraph_segments) {
    text_block(t, p, z, 0.0f, 1.0f);
    // A paragraph without text still takes one row plus the gap, so its item has a height above
    // zero in the rows table.
    z += static_cast<float>(std::max<std::size_t>(t.blocks.back().count, 1)) + 0.6f;
    t.rows.push_back(z);
  }
  return t;
}

// Copies the shared text bars and appends the matches after them. That order matters: match_rows
// skips ahead to the first match bar and starts its work there.
MinimapModel minimap_with_matches(const MinimapText& text, const ReaderDocument& doc) {
  MinimapModel m;
  m.rows = text.rows;
  // Room for one bar per match is set aside before the copy, so that appending seldom has to move
  // the bars. Matches that wrap need more and make the vector grow.
  m.bars.reserve(text.bars.size() + doc.match_count);
  m.bars = text.bars;
  // One counter runs across the three lists, so they must be visited in the order in which
  // build_minimap_text recorded its blocks: prose, bullets, paragraphs.
  std::size_t k = 0;
  auto blocks = [&](const std::vector<std::vector<Segment>>& list) {
    for (const auto& segments : list) {
      if (k >= text.blocks.size()) return;
      match_bars(text, text.blocks[k++], segments, m.bars);
    }
  };
  blocks(doc.tldr_prose_segments);
  blocks(doc.tldr_bullet_segments);
  blocks(doc.paragraph_segments);
  return m;
}

MinimapModel build_minimap_model(const ReaderDocument& doc) {
  return minimap_with_matches(build_minimap_text(doc), doc);
}

namespace {

// Rectangles drawn without antialiasing fill the device pixels between
// their rounded edges.
struct Span {
  long from = 0, to = 0;
};
// Both edges are rounded, not the length, so two rectangles that share an edge meet without a gap
// or an overlap. Start 10.4 and length 3 at one device pixel per pixel give [10, 13). Clamping to
// the limit keeps the result usable as pixel indices; a rectangle wholly outside becomes empty.
Span pixels(double start, double length, double d, long limit) {
  return {std::clamp(std::lround(start * d), 0L, limit), std::clamp(std::lround((start + length) * d), 0L, limit)};
}

struct BarBox {
  Span rows, mark;
};
// Gives a match bar a minimum size: 3 px high, or 4 px when current, and 3 px wide. Extra height
// is spread evenly about the bar's middle: at a scale of 0.5 a one-row bar is 0.5 px high, so it
// is raised to 3 px and starts 1.25 px higher. The current box therefore covers at least the rows
// of the same bar's ordinary box.
BarBox bar_box(const MinimapBar& b, const StripGeometry& g, bool current, long height, long width) {
  const double h0 = b.height * g.scale, hh = std::max(h0, current ? 4.0 : 3.0);
  const double y = g.inner_y + b.y * g.scale + (h0 - hh) * 0.5;
  const double x = g.inner_x + b.x0 * g.inner_w, w = std::max((b.x1 - b.x0) * g.inner_w, 3.0);
  return {pixels(y, hh, g.device_scale, height), pixels(x, w, g.device_scale, width)};
}

long device(double v, double d) { return std::max(0L, static_cast<long>(std::lround(v * d))); }

}  // namespace

MatchRows match_rows(const std::vector<MinimapBar>& bars, const StripGeometry& g) {
  MatchRows out;
  const long height = device(g.height, g.device_scale), width = device(g.width, g.device_scale);
  out.rows.resize(static_cast<std::size_t>(height));
  out.outside.resize(static_cast<std::size_t>(height));
  const Span band = pixels(g.inner_x, g.inner_w, g.device_scale, width);
  // Number of device pixels to the right of the inner area. It cannot be negative, because band.to
  // is clamped to the width.
  const std::size_t past = static_cast<std::size_t>(width - band.to);
  while (out.first_match < bars.size() && bars[out.first_match].kind != BarKind::Match) ++out.first_match;
  const std::size_t first = out.first_match, n = bars.size();
  auto box = [&](std::size_t i) { return bar_box(bars[i], g, false, height, width); };
  // The marks that stick out, and whether the match bars go down the strip
  // in order, all of one height (as a document's do): then the bars over a
  // row are a run of them, found by halving.
  std::vector<std::uint32_t> sticking;
  // Equal heights and non-decreasing y make the rounded top and bottom edges non-decreasing too.
  // Both searches in first_from depend on that; a single bar out of order sends the work to the
  // general path below.
  bool in_order = true;
  for (std::size_t i = first; i < n; ++i) {
    const MinimapBar& b = bars[i];
    in_order =
        in_order && b.kind == BarKind::Match && b.height == bars[first].height && (i == first || b.y >= bars[i - 1].y);
    if (b.kind == BarKind::Match && box(i).mark.to > band.to) sticking.push_back(static_cast<std::uint32_t>(i));
  }
  std::vector<char> taken(past);
  // Takes the sticking-out marks over row r from the latest back, until
  // every pixel past the inner width has one.
  auto take_outside = [&](long r, auto begin, auto end) {
    std::fill(taken.begin(), taken.end(), 0);
    // Counts the pixels still without a mark, so the walk back can end as soon as an older mark
    // could no longer show.
    std::size_t open = past;
    for (auto it = end; it != begin && open > 0;) {
      const std::uint32_t i = *--it;
      const BarBox b = box(i);
      if (b.rows.from > r || r >= b.rows.to) continue;
      bool fresh = false;
      for (long x = std::max(b.mark.from, band.to); x < b.mark.to; ++x) {
        char& seen = taken[static_cast<std::size_t>(x - band.to)];
        if (!seen) fresh = true, seen = 1, --open;
      }
      if (fresh) out.outside[static_cast<std::size_t>(r)].push_back(i);
    }
  };
  // The first bar from `from` on for which `past` holds; the bars are in
  // order down the strip, so it holds for every later one too.
  auto first_from = [&](std::size_t from, auto past) {
    std::size_t a = from, e = n;
    while (a < e) {
      const std::size_t m = a + (e - a) / 2;
      if (past(box(m)))
        e = m;
      else
        a = m + 1;
    }
    return a;
  };
  if (in_order) {
    for (long r = 0; r < height; ++r) {
      // Bars whose rows end after r, and those whose rows start after it.
      const std::size_t lo = first_from(first, [r](const BarBox& b) { return b.rows.to > r; });
      const std::size_t hi = first_from(lo, [r](const BarBox& b) { return b.rows.from > r; });
      auto& row = out.rows[static_cast<std::size_t>(r)];
      // Walks back from the latest bar over the row and stops at kHidingBands, since older ones
      // would be hidden under that many bands.
      for (std::size_t i = hi; i > lo && row.size() < static_cast<std::size_t>(kHidingBands);)
        row.push_back(static_cast<std::uint32_t>(--i));
      // The sticking list holds ascending bar indices, so the part that falls in [lo, hi) can be
      // found by halving as well.
      const auto s0 = std::lower_bound(sticking.begin(), sticking.end(), static_cast<std::uint32_t>(lo));
      const auto s1 = std::lower_bound(s0, sticking.end(), static_cast<std::uint32_t>(hi));
      take_outside(r, s0, s1);
    }
    return out;
  }
  // Otherwise every bar, from the last back.
  std::vector<std::vector<char>> row_taken(static_cast<std::size_t>(height));
  // Bars are visited from the last back, so the per-row lists come out latest first, as in the
  // ordered case. The cost grows with the number of bars times their height in rows.
  for (std::size_t i = n; i-- > first;) {
    if (bars[i].kind != BarKind::Match) continue;
    const BarBox b = box(i);
    for (long r = b.rows.from; r < b.rows.to; ++r) {
      const auto k = static_cast<std::size_t>(r);
      if (out.rows[k].size() < static_cast<std::size_t>(kHidingBands))
        out.rows[k].push_back(static_cast<std::uint32_t>(i));
      // The mark past the inner width is looked at even when the row's band list is full, because
      // no band lies there to hide it.
      if (b.mark.to <= band.to) continue;
      auto& t = row_taken[k];
      if (t.empty()) t.assign(past, 0);
      bool fresh = false;
      for (long x = std::max(b.mark.from, band.to); x < b.mark.to; ++x) {
        char& seen = t[static_cast<std::size_t>(x - band.to)];
        fresh = fresh || !seen;
        seen = 1;
      }
      if (fresh) out.outside[k].push_back(static_cast<std::uint32_t>(i));
    }
  }
  return out;
}

// Paints the strip in two passes: the inner area, where bands and marks mix, then the part to its
// right, where marks stand alone. `rows` must come from match_rows with the same bars and
// geometry, as its bar indices and row count are used without a check. A change of current match
// or colours needs no new `rows`.
MatchLayer match_layer(const std::vector<MinimapBar>& bars, const MatchRows& rows, const StripGeometry& g,
                       std::optional<std::size_t> current, const MatchColors& colors) {
  MatchLayer out;
  const long height = device(g.height, g.device_scale), width = device(g.width, g.device_scale);
  out.width = static_cast<int>(width);
  out.height = static_cast<int>(height);
  out.pixels.assign(static_cast<std::size_t>(width * height), 0);
  const bool have_current = current.has_value();
  const auto current_id = static_cast<std::int64_t>(current.value_or(0));
  // The current match's bars, the latest first, with their own boxes.
  std::vector<std::pair<std::uint32_t, BarBox>> current_bars;
  if (have_current)
    for (std::size_t i = bars.size(); i-- > rows.first_match;)
      if (bars[i].kind == BarKind::Match && bars[i].match_id == current_id)
        current_bars.emplace_back(static_cast<std::uint32_t>(i), bar_box(bars[i], g, true, height, width));
  const Span band = pixels(g.inner_x, g.inner_w, g.device_scale, width);
  struct Premul {
    float r = 0, g = 0, b = 0, a = 0;
  };
  // Colours are multiplied by their alpha up front, so that putting one layer under another is a
  // plain weighted sum.
  auto premul = [](const float(&c)[4]) { return Premul{c[0] * c[3], c[1] * c[3], c[2] * c[3], c[3]}; };
  const Premul band_c = premul(colors.band), band_cur = premul(colors.band_current);
  const Premul mark_c = premul(colors.mark), mark_cur = premul(colors.mark_current);
  auto pack = [](const Premul& p) {
    // Adding 0.5 before the cut to an integer rounds to the nearest level: 0.5 becomes 128.
    auto byte = [](float v) { return static_cast<std::uint32_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
    return byte(p.a) << 24 | byte(p.r) << 16 | byte(p.g) << 8 | byte(p.b);
  };
  // Marks the pixels whose final colour is settled. Marks are opaque, so the first one met from
  // the top decides its pixel.
  std::vector<char> closed(static_cast<std::size_t>(width));
  std::vector<std::uint32_t> order;
  for (long r = 0; r < height; ++r) {
    const auto& listed = rows.rows[static_cast<std::size_t>(r)];
    order.clear();
    // Merge, latest first, the listed bars (the current ones come with
    // their own boxes instead).
    auto c = current_bars.begin();
    // Both lists run from high index to low. With 9, 7, 4 listed and 7 current, 9 goes in first, 7
    // is passed over as listed, and it is added from current_bars when 4 comes up. The order is 9,
    // 7, 4 and no bar is entered twice.
    for (std::uint32_t i : listed) {
      for (; c != current_bars.end() && c->first > i; ++c)
        if (c->second.rows.from <= r && r < c->second.rows.to) order.push_back(c->first);
      if (!(have_current && bars[i].match_id == current_id)) order.push_back(i);
    }
    // Older current bars too: where the listed bands hide them, the walk
    // stops before them.
    for (; c != current_bars.end(); ++c)
      if (c->second.rows.from <= r && r < c->second.rows.to) order.push_back(c->first);
    if (order.empty()) continue;
    std::fill(closed.begin(), closed.end(), 0);
    std::uint32_t* line = out.pixels.data() + r * width;
    // What lies over a pixel, from the last bar back: the bands seen so far
    // (`over`, letting `through` of what is below show).
    Premul over;
    float through = 1;
    for (std::uint32_t i : order) {
      const MinimapBar& b = bars[i];
      const bool cur = have_current && b.match_id == current_id;
      const BarBox box = bar_box(b, g, cur, height, width);
      const Premul& m = cur ? mark_cur : mark_c;
      // The mark is handled before its own band is added to `over`, because a bar's mark lies on
      // top of its band. Only later bars' bands tint it.
      for (long x = std::max(box.mark.from, band.from); x < std::min(box.mark.to, band.to); ++x) {
        if (closed[static_cast<std::size_t>(x)]) continue;
        closed[static_cast<std::size_t>(x)] = 1;
        line[x] =
            pack({over.r + through * m.r, over.g + through * m.g, over.b + through * m.b, over.a + through * m.a});
      }
      const Premul& bc = cur ? band_cur : band_c;
      // Slides this band under those already gathered. Two bands of alpha 0.4 give 0.4 with 0.6
      // showing through, then 0.64 with 0.36 showing through.
      over = {over.r + through * bc.r, over.g + through * bc.g, over.b + through * bc.b, over.a + through * bc.a};
      through *= 1 - bc.a;
      // Below 1/1024 what lies underneath changes a colour level by less than one. At the lowest
      // band opacity of 0.4 this is reached after 14 bands, within the 16 that match_rows lists.
      if (through < 1.0f / 1024) break;
    }
    const std::uint32_t bands = pack(over);
    for (long x = band.from; x < band.to; ++x)
      if (!closed[static_cast<std::size_t>(x)]) line[x] = bands;
  }
  // Past the inner width only marks lie: the latest one shows.
  const std::uint32_t mark_px = pack(mark_c), mark_cur_px = pack(mark_cur);
  for (long r = 0; r < height; ++r) {
    std::uint32_t* line = out.pixels.data() + r * width;
    auto put = [&](const BarBox& box, bool cur) {
      for (long x = std::max(box.mark.from, band.to); x < box.mark.to; ++x)
        if (!line[x]) line[x] = cur ? mark_cur_px : mark_px;
    };
    auto c = current_bars.begin();
    for (std::uint32_t i : rows.outside[static_cast<std::size_t>(r)]) {
      for (; c != current_bars.end() && c->first > i; ++c)
        if (c->second.rows.from <= r && r < c->second.rows.to) put(c->second, true);
      if (!(have_current && bars[i].match_id == current_id)) put(bar_box(bars[i], g, false, height, width), false);
    }
    for (; c != current_bars.end(); ++c)
      if (c->second.rows.from <= r && r < c->second.rows.to) put(c->second, true);
  }
  return out;
}

// Finds the item that holds row t and turns the share of it already passed into pixels. With rows
// 0, 10, 14 and t = 12, item 1 is half passed; at a known height of 100 px the offset is 50. If
// the height is unknown, `estimate` pixels per row stand in for it.
ListPosition scroll_to_row(const std::vector<float>& rows, double t, double estimate, std::size_t item_count,
                           const std::function<std::optional<double>(std::size_t)>& height) {
  if (rows.size() < 2) return {0, 0};
  const double total = rows.back();
  // A NaN would pass through the clamp unchanged, so it is turned into the top first.
  if (std::isnan(t)) t = 0;
  t = std::clamp(t, 0.0, total);
  std::size_t i = 0;
  for (std::size_t k = 1; k < rows.size(); ++k)
    if (rows[k] <= t) ++i;
  // At t equal to the total the count points past the last item; this brings it back to the last
  // one, with the fraction at 1.
  i = std::min(i, rows.size() - 2);
  const double span = rows[i + 1] - rows[i];
  const double f = span > 0 ? std::clamp((t - rows[i]) / span, 0.0, 1.0) : 0.0;
  const std::optional<double> known = height ? height(i) : std::nullopt;
  const double h = known ? *known : estimate * span;
  if (i < item_count) return {i, f * h};
  return {item_count, 0};
}

// The reverse of scroll_to_row: pixel positions become a range of rows. With rows 0, 10, 14, a
// list 100 px high, item 0 at -50 with height 100 and item 1 at 50 with height 200, an offset of
// 50 gives a top of 5. The bottom lies a quarter into item 1, at row 11.
std::pair<double, double> visible_rows(const std::vector<float>& rows, std::size_t i, double o, double list_height,
                                       const std::function<std::optional<ItemBox>(std::size_t)>& box) {
  if (rows.empty()) return {0, 0};
  const double last = rows.back();
  auto row_at = [&](std::size_t k) { return k < rows.size() ? static_cast<double>(rows[k]) : last; };
  double top = row_at(i);
  if (i + 1 < rows.size()) {
    if (auto b = box(i); b && b->height > 0)
      top = rows[i] + std::clamp(o / b->height, 0.0, 1.0) * (rows[i + 1] - rows[i]);
  }
  double bottom = last;
  for (std::size_t j = i; j + 1 < rows.size(); ++j) {
    auto b = box(j);
    // The walk ends at the first item that is not laid out, and the visible range is taken to end
    // at its start.
    if (!b || b->height <= 0) {
      bottom = rows[j];
      break;
    }
    if (b->top + b->height >= list_height) {
      bottom = rows[j] + std::clamp((list_height - b->top) / b->height, 0.0, 1.0) * (rows[j + 1] - rows[j]);
      break;
    }
  }
  // The range is never handed out upside down; at worst it is empty.
  return {top, std::max(bottom, top)};
}

// Treating fewer than one row as one avoids dividing by zero. At 600 px, 300 rows get 2 px each,
// while 100 rows are held to 3 px and leave the rest of the strip empty.
double minimap_scale(double inner_height, double total_rows) {
  const double total = std::max(total_rows, 1.0);
  return std::clamp(inner_height / total, 0.0, 3.0);
}

}  // namespace velmora::readerview
