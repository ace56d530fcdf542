// The minimap's picture of a document: the text wrapped into fixed-width
// rows of characters, with one bar per wrapped line and one per match. No
// text is shaped; a row is a fixed share of the strip's height.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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
std::vector<std::pair<std::size_t, std::size_t>> wrap_columns(const std::vector<Segment>& segments,
                                                              std::size_t width);

// Adds a block's Line and Match bars from row y0; gives its row count.
std::size_t layout_block(const std::vector<Segment>& segments, float y0, float x0, float x1,
                         std::vector<MinimapBar>& bars);

MinimapModel build_minimap_model(const ReaderDocument& doc);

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

}  // namespace velmora::readerview
