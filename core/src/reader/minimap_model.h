// The minimap's picture of a document: the text wrapped into fixed-width
// rows of characters, with one bar per wrapped line and one per match. No
// text is shaped; a row is a fixed share of the strip's height.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "reader/document.h"
#include "text/libtext.h"

namespace velmora::readerview {

inline constexpr std::size_t kTextColumns = 80;
inline constexpr std::size_t kTitleColumns = 47;

enum class BarKind : std::uint8_t { Title = 0, Line = 1, HeaderBox = 2, Match = 3 };

struct MinimapBar {
  BarKind kind = BarKind::Line;
  std::int64_t match_id = -1;
  float y = 0, height = 0;  // rows
  float x0 = 0, x1 = 0;     // fractions of the drawable width

  bool operator==(const MinimapBar&) const = default;
};

struct MinimapModel {
  // rows[i] .. rows[i + 1] is body item i; the last value is the total.
  std::vector<float> rows;
  std::vector<MinimapBar> bars;
};

// Greedy word wrap of a text counted in Unicode scalar values: the
// [start, end) character positions of each row. Only U+0020 breaks.
std::vector<std::pair<std::size_t, std::size_t>> wrap_columns(const std::vector<Segment>& segments, std::size_t width);

// Adds a block's Line and Match bars from row y0; gives its row count.
std::size_t layout_block(const std::vector<Segment>& segments, float y0, float x0, float x1,
                         std::vector<MinimapBar>& bars);

MinimapModel build_minimap_model(const ReaderDocument& doc);

// What the document's text alone decides: the rows, the header box, title
// and line bars (in drawing order) and where every block's rows fall. Every
// document over the same transcript and TLDR flag shares it, so a find
// query only adds its match bars.
struct MinimapText {
  struct Block {
    float y0 = 0, x0 = 0, x1 = 0;
    std::size_t first = 0, count = 0;  // into spans
  };
  std::shared_ptr<const TranscriptView> transcript;
  bool with_tldr = false;
  std::vector<float> rows;
  std::vector<MinimapBar> bars;
  // TLDR paragraphs, TLDR items, then paragraphs, in the document's order.
  std::vector<Block> blocks;
  std::vector<std::pair<std::size_t, std::size_t>> spans;  // [start, end) in characters
  bool fits(const ReaderDocument& doc) const { return transcript == doc.transcript && with_tldr == doc.with_tldr; }
};
MinimapText build_minimap_text(const ReaderDocument& doc);
// The model of `doc` over its text (`text.fits(doc)`): the text's bars and
// the document's match bars.
MinimapModel minimap_with_matches(const MinimapText& text, const ReaderDocument& doc);

// Where the body list should stand so that row `target` is at its top:
// an item index and a pixel offset into it.
struct ListPosition {
  std::size_t item = 0;
  double offset = 0;
  bool operator==(const ListPosition&) const = default;
};
// `height(i)` is the laid-out pixel height of item i, if known.
ListPosition scroll_to_row(const std::vector<float>& rows, double target, double estimate, std::size_t item_count,
                           const std::function<std::optional<double>(std::size_t)>& height);

// The rows the body shows, from the list's top item and offset, the pixel
// tops and heights of laid-out items and the list's height.
struct ItemBox {
  double top = 0;     // relative to the list's top edge
  double height = 0;  // 0: not laid out
};
std::pair<double, double> visible_rows(const std::vector<float>& rows, std::size_t top_item, double top_offset,
                                       double list_height,
                                       const std::function<std::optional<ItemBox>(std::size_t)>& box);

// Pixels per row for the inner height: at most 3, never stretched.
double minimap_scale(double inner_height, double total_rows);

// A match is painted as a band across the strip, at least 40 % opaque, and
// its opaque mark on top. Under this many later bands nothing of what lies
// below shows.
inline constexpr int kHidingBands = 16;

// Where the strip's matches are drawn: its size and inner area in pixels,
// `scale` pixels a row, `device_scale` device pixels to a pixel.
struct StripGeometry {
  double width = 0, height = 0;
  double inner_x = 0, inner_y = 0, inner_w = 0;
  double scale = 0, device_scale = 1;
};

// Per device pixel row of the strip, the match bars that can show there,
// the latest first: a row takes bars from the last one back until
// kHidingBands bands cover it. Every bar is taken as not current (3 px
// high); the current match's bars are added when painting.
struct MatchRows {
  std::vector<std::vector<std::uint32_t>> rows;
  // Marks that stick out past the inner width, where no band lies over
  // them: per row, the latest first, until every such pixel has one.
  std::vector<std::vector<std::uint32_t>> outside;
  std::size_t first_match = 0;  // match bars follow every other bar
};
MatchRows match_rows(const std::vector<MinimapBar>& bars, const StripGeometry& g);

// Straight RGBA colours, 0 to 1; marks are opaque.
struct MatchColors {
  float band[4], mark[4], band_current[4], mark_current[4];
};
// The matches drawn in bar order (band, then mark) over a transparent
// strip, as premultiplied ARGB pixels row by row, device pixels wide and
// high: drawn over the strip it gives what drawing every bar would. Each
// row is worked out from its last bar back, so a long transcript's marks
// cost what the strip can show rather than one rectangle each.
struct MatchLayer {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;
};
MatchLayer match_layer(const std::vector<MinimapBar>& bars, const MatchRows& rows, const StripGeometry& g,
                       std::optional<std::size_t> current, const MatchColors& colors);

}  // namespace velmora::readerview
