#include "reader/column.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

struct Case {
  double body;
  bool timecodes;
  double col_x, text_x, text_w;
};

TEST(ReaderColumn, TextKeepsItsWidthUntilTheRightGutterIsGone) {
  const double pad = 24;
  const Case cases[] = {
      // Wide: 700 px of text centred, the gutter mirrored on the right.
      {1200, true, 24 + (1152 - 852) / 2.0, 24 + (1152 - 852) / 2.0 + 76, 700},
      {1200, false, 24 + (1152 - 700) / 2.0, 24 + (1152 - 700) / 2.0, 700},
      // Exactly the full column.
      {900, true, 24, 100, 700},
      // Between text + one gutter and text + two: the right gutter shrinks.
      {820, true, 24, 100, 696},
      // Narrower: the text takes all but the left gutter.
      {430, true, 24, 100, 306},
      {360, true, 24, 100, 236},
      {360, false, 24, 24, 312},
      // Nothing sensible fits: the text keeps a usable minimum.
      {100, true, 24, 100, 40},
      {0, false, 24, 24, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.body << (c.timecodes ? " with timecodes" : ""));
    ReaderColumn r = reader_column(c.body, pad, c.timecodes);
    EXPECT_DOUBLE_EQ(r.gutter, c.timecodes ? 76 : 0);
    EXPECT_DOUBLE_EQ(r.col_x, c.col_x);
    EXPECT_DOUBLE_EQ(r.text_x, c.text_x);
    EXPECT_DOUBLE_EQ(r.text_w, c.text_w);
    // The text never runs past the row's right padding.
    if (c.body >= 2 * pad + r.gutter + 40) { EXPECT_LE(r.text_x + r.text_w, c.body - pad); }
  }
}

}  // namespace
}  // namespace velmora
