/*
 * Computes where the reader's text column lies, as plain arithmetic without state.
 */
#include "reader/column.h"

#include <algorithm>

namespace velmora {

namespace {
constexpr double kTextWidth = 700;
constexpr double kGutter = 76;
constexpr double kMinText = 40;
}  // namespace

ReaderColumn reader_column(double body_width, double pad, bool timecodes) {
  ReaderColumn c;
  c.gutter = timecodes ? kGutter : 0;
  const double row_w = std::max(0.0, body_width - 2 * pad);
  const double col_w = std::min(row_w, kTextWidth + 2 * c.gutter);
  c.col_x = pad + (row_w - col_w) / 2;
  c.text_x = c.col_x + c.gutter;
  // With a body of 800, padding 24 and timecodes, the row and column are 752 and the text gets
  // 676. The floor of 40 holds even when the row is narrower.
  c.text_w = std::max(kMinText, std::min(kTextWidth, col_w - c.gutter));
  return c;
}

}  // namespace velmora
