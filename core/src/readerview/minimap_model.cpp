/*
 * Lays a transcript out as minimap bars measured in text rows, and converts between those rows and
 * list positions or pixels. build_minimap_text wraps the title, TLDR and paragraphs and keeps
 * bars, row spans and item boundaries; minimap_with_matches copies that result and adds match
 * bars, so a changed match set needs no new wrapping. Blocks and segments are paired by order and
 * by code point position, so both steps need the same text in the same order. The scrolling and
 * visibility functions only read the finished bars and boundaries.
 */
#include "readerview/minimap_model.h"

#include <algorithm>
#include <cmath>

#include "text/unicode.h"

namespace velmora::readerview {

namespace {

// Code points of the joined segments with each one's match id.
struct Chars {
  std::vector<char32_t> cp;
  // Same length as cp, so one index serves both; -1 marks text outside a match.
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

// Greedy wrap into half-open [start, end) ranges, none of them empty. A full row ends at its last
// space, which belongs to no row, or is cut at width when it has none: at width 5, "abc defg"
// gives [0, 3) and [4, 8), "abcdefgh" gives [0, 5) and [5, 8). Empty text gives no rows.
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
        s = space + 1;
        space = kNone;
        for (std::size_t j = s + 1; j < k; ++j)
          if (cp[j] == U' ') space = j;
      } else {
        rows.emplace_back(s, k);
        space = kNone;
        // A space right after a full row is dropped too, so "abcde " at width 5 gives [0, 5)
        // alone, with no blank row after it.
        if (cp[k] == U' ') {
          s = k + 1;
          ++k;
          continue;
        }
        s = k;
      }
    }
    if (cp[k] == U' ' && k > s) space = k;
    ++k;
  }
  if (s < cp.size()) rows.emplace_back(s, cp.size());
  return rows;
}


}  // namespace

std::vector<std::pair<std::size_t, std::size_t>> wrap_columns(const std::vector<Segment>& segments,
                                                              std::size_t width) {
  return wrap(chars_of(segments).cp, width);
}

// Appends to bars and returns the number of rows used, which tells the caller how far to move y0
// for the next block.
std::size_t layout_block(const std::vector<Segment>& segments, float y0, float x0, float x1,
                         std::vector<MinimapBar>& bars) {
  const Chars ch = chars_of(segments);
  const auto rows = wrap(ch.cp, kTextColumns);
  const float w = x1 - x0;
  const float col = w / static_cast<float>(kTextColumns);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto [a, b] = rows[i];
    const float y = y0 + static_cast<float>(i);
    // A row is one unit of y; starting 1/6 down and filling 2/3 leaves equal gaps above and below.
    bars.push_back({BarKind::Line, -1, y + 1.0f / 6.0f, 2.0f / 3.0f, x0, x0 + static_cast<float>(b - a) * col});
    for (std::size_t p = a; p < b;) {
      std::size_t q = p + 1;
      while (q < b && ch.id[q] == ch.id[p]) ++q;
      if (ch.id[p] >= 0) {
        const float start = x0 + static_cast<float>(p - a) * col;
        // Very short runs are widened to 0.03, so the end can pass x1.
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
  for (unsigned char c : text)
    if (c >= 0x80) return unicode::decode(text).size();
  return text.size();
}

void text_block(MinimapText& t, const std::vector<Segment>& segments, float y0, float x0, float x1) {
  std::vector<char32_t> cp;
  for (const Segment& s : segments)
    for (const unicode::Char& c : unicode::decode(s.text)) cp.push_back(c.cp);
  const auto rows = wrap(cp, kTextColumns);
  const float col = (x1 - x0) / static_cast<float>(kTextColumns);
  MinimapText::Block block{y0, x0, x1, t.spans.size(), rows.size()};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto [a, b] = rows[i];
    const float y = y0 + static_cast<float>(i);
    t.bars.push_back({BarKind::Line, -1, y + 1.0f / 6.0f, 2.0f / 3.0f, x0, x0 + static_cast<float>(b - a) * col});
    t.spans.emplace_back(a, b);
  }
  t.blocks.push_back(block);
}

// Positions count code points over the joined segments, the unit the spans were stored in. With
// rows [0, 3) and [4, 8), a match on [2, 6) yields two bars: column 2 to 3 on the first row and 0
// to 2 on the second. row never moves back, because segments come in text order.
void match_bars(const MinimapText& t, const MinimapText::Block& block, const std::vector<Segment>& segments,
                std::vector<MinimapBar>& bars) {
  bool any = false;
  for (const Segment& s : segments) any = any || s.match_index.has_value();
  if (!any) return;
  const float col = (block.x1 - block.x0) / static_cast<float>(kTextColumns);
  std::size_t pos = 0, row = 0;
  for (const Segment& s : segments) {
    const std::size_t len = char_count(s.text);
    if (s.match_index) {
      const std::size_t p = pos, q = pos + len;
      while (row < block.count && t.spans[block.first + row].second <= p) ++row;
      for (std::size_t r = row; r < block.count; ++r) {
        const auto [a, b] = t.spans[block.first + r];
        if (a >= q) break;
        const std::size_t lo = std::max(p, a), hi = std::min(q, b);
        // Reached by a match segment with no text that falls inside a row; it gets no bar.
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

MinimapText build_minimap_text(const ReaderDocument& doc) {
  MinimapText t;
  t.transcript = doc.transcript;
  t.with_tldr = doc.with_tldr;
  // rows holds item boundaries: item i spans rows[i] to rows[i + 1], the header is item 0 and
  // paragraphs follow from 1.
  t.rows.push_back(0);
  const TranscriptView* view = doc.transcript.get();
  const std::string title = view && !view->title.empty() ? view->title : std::string("Untitled");
  const auto title_rows = wrap(chars_of({Segment{title, std::nullopt}}).cp, kTitleColumns);
  // The header box is drawn first; its height is known once the TLDR is.
  t.bars.push_back({BarKind::HeaderBox, -1, 0, 0, 0.0f, 1.0f});
  float y = 1.5f;
  for (const auto& [a, b] : title_rows) {
    t.bars.push_back({BarKind::Title, -1, y + 0.3f, 1.2f, 0.0f,
                      static_cast<float>(b - a) / static_cast<float>(kTitleColumns)});
    y += 2.0f;
  }
  y = title_rows.empty() ? 4.0f : y + 2.5f;

  const float top = y;
  float z = y + 1.0f;
  const bool tldr_empty = !view || view->tldr.empty();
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
  // With a one-row title and no TLDR, top is 6 and z is 10, so the box is 4.5 high and the first
  // paragraph starts at 12.5.
  t.bars.front() = {BarKind::HeaderBox, -1, top, z + 0.5f - top, 0.0f, 1.0f};
  z += 2.5f;
  t.rows.push_back(z);

  for (const auto& p : doc.paragraph_segments) {
    text_block(t, p, z, 0.0f, 1.0f);
    // An empty paragraph still takes one row plus the gap, which keeps its span above zero for
    // scroll_to_row.
    z += static_cast<float>(std::max<std::size_t>(t.blocks.back().count, 1)) + 0.6f;
    t.rows.push_back(z);
  }
  return t;
}

MinimapModel minimap_with_matches(const MinimapText& text, const ReaderDocument& doc) {
  MinimapModel m;
  m.rows = text.rows;
  // Only a hint: a match that wraps over several rows adds more than one bar.
  m.bars.reserve(text.bars.size() + doc.match_count);
  m.bars = text.bars;
  std::size_t k = 0;
  auto blocks = [&](const std::vector<std::vector<Segment>>& list) {
    for (const auto& segments : list) {
      // k runs on across the three lists below, so their order must be the one in which
      // build_minimap_text made the blocks.
      if (k >= text.blocks.size()) return;
      match_bars(text, text.blocks[k++], segments, m.bars);
    }
  };
  blocks(doc.tldr_prose_segments);
  blocks(doc.tldr_bullet_segments);
  blocks(doc.paragraph_segments);
  return m;
}

MinimapModel build_minimap_model(const ReaderDocument& doc) { return minimap_with_matches(build_minimap_text(doc), doc); }

std::vector<std::size_t> showing_match_bars(const std::vector<MinimapBar>& bars, double inner_y, double scale,
                                            double height, double device_scale) {
  // A rectangle drawn without antialiasing fills the device pixel rows
  // between its rounded top and bottom edges; rows past the strip are
  // clipped away.
  const double d = device_scale > 0 ? device_scale : 1.0;
  const long limit = std::max(0L, static_cast<long>(std::ceil(height * d)));
  std::vector<int> above(static_cast<std::size_t>(limit), 0);
  std::vector<std::size_t> out;
  // Goes from the last bar to the first, since later bars are painted over earlier ones. above
  // counts the kept bars on each pixel row; a bar is kept if at least one of its rows has fewer
  // than kHidingBands. The final reverse restores ascending indices.
  for (std::size_t i = bars.size(); i-- > 0;) {
    const MinimapBar& b = bars[i];
    if (b.kind != BarKind::Match) continue;
    // Bars lower than 3 are grown to 3 around their centre: height 1 at y 10 covers 9 to 12.
    const double h0 = b.height * scale, hh = std::max(h0, 3.0), y = inner_y + b.y * scale + (h0 - hh) * 0.5;
    const long from = std::max(0L, std::lround(y * d)), to = std::min(limit, std::lround((y + hh) * d));
    bool shows = false;
    for (long r = from; r < to && !shows; ++r) shows = above[static_cast<std::size_t>(r)] < kHidingBands;
    if (!shows) continue;
    out.push_back(i);
    for (long r = from; r < to; ++r) ++above[static_cast<std::size_t>(r)];
  }
  std::reverse(out.begin(), out.end());
  return out;
}

ListPosition scroll_to_row(const std::vector<float>& rows, double t, double estimate, std::size_t item_count,
                           const std::function<std::optional<double>(std::size_t)>& height) {
  if (rows.size() < 2) return {0, 0};
  const double total = rows.back();
  // std::clamp would let NaN through, so it is replaced first.
  if (std::isnan(t)) t = 0;
  t = std::clamp(t, 0.0, total);
  std::size_t i = 0;
  for (std::size_t k = 1; k < rows.size(); ++k)
    if (rows[k] <= t) ++i;
  // At t equal to total the count passes the last item; the cap keeps rows[i + 1] valid and f
  // becomes 1.
  i = std::min(i, rows.size() - 2);
  const double span = rows[i + 1] - rows[i];
  const double f = span > 0 ? std::clamp((t - rows[i]) / span, 0.0, 1.0) : 0.0;
  const std::optional<double> known = height ? height(i) : std::nullopt;
  // estimate is a height per row, used while the item's real height is unknown. For an item from
  // row 12 to 16, t = 13 gives f = 0.25, a quarter of that height.
  const double h = known ? *known : estimate * span;
  if (i < item_count) return {i, f * h};
  return {item_count, 0};
}

std::pair<double, double> visible_rows(const std::vector<float>& rows, std::size_t i, double o, double list_height,
                                       const std::function<std::optional<ItemBox>(std::size_t)>& box) {
  if (rows.empty()) return {0, 0};
  const double last = rows.back();
  auto row_at = [&](std::size_t k) { return k < rows.size() ? static_cast<double>(rows[k]) : last; };
  double top = row_at(i);
  if (i + 1 < rows.size()) {
    if (auto b = box(i); b && b->height > 0) top = rows[i] + std::clamp(o / b->height, 0.0, 1.0) * (rows[i + 1] - rows[i]);
  }
  // Walks down from item i to the one that reaches list_height and interpolates inside it: rows 12
  // to 16, top 300, height 200 and list_height 400 give 14. An item without a measured box ends
  // the walk at its first row, and if the items run out the last boundary stands.
  double bottom = last;
  for (std::size_t j = i; j + 1 < rows.size(); ++j) {
    auto b = box(j);
    if (!b || b->height <= 0) {
      bottom = rows[j];
      break;
    }
    if (b->top + b->height >= list_height) {
      bottom = rows[j] + std::clamp((list_height - b->top) / b->height, 0.0, 1.0) * (rows[j + 1] - rows[j]);
      break;
    }
  }
  return {top, std::max(bottom, top)};
}

// Height per row, at most 3: 600 over 400 rows gives 1.5, over 100 rows gives 3. Totals under 1
// count as 1, which avoids dividing by zero.
double minimap_scale(double inner_height, double total_rows) {
  const double total = std::max(total_rows, 1.0);
  return std::clamp(inner_height / total, 0.0, 3.0);
}

}  // namespace velmora::readerview
