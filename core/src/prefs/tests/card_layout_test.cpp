#include "prefs/card_layout.h"

#include <gtest/gtest.h>

#include "prefs/preferences.h"

namespace velmora {
namespace {

TEST(CardLayout, CompactOnlyWhereThePageListCrowdsTheSettings) {
  struct Case {
    int window_width;
    bool compact;
  };
  // Window widths; the dialog is 32 px narrower.
  const Case cases[] = {{360, true}, {400, true}, {551, true}, {552, false}, {600, false}, {1100, false}};
  for (const Case& c : cases)
    EXPECT_EQ(preferences_compact(preferences_frame(c.window_width, 720).dialog_width), c.compact) << c.window_width;
}

TEST(CardLayout, BodyGivesWayOnlyWhenTheCardWouldNotFit) {
  struct Case {
    int framed, room, chrome, body;
  };
  const Case cases[] = {
      {520, 688, 120, 520},  // 1100 x 720: room to spare
      {320, 468, 120, 320},  // 600 x 500
      {320, 440, 120, 320},  // exactly enough
      {320, 379, 120, 259},  // 360 x 420: the card would run past the window
      {320, 200, 120, kBodyFloor},
  };
  for (const Case& c : cases)
    EXPECT_EQ(fitted_body_height(c.framed, c.room, c.chrome), c.body) << c.framed << " " << c.room;
}

TEST(CardLayout, RowsStackWhenTheTextWouldBeSqueezed) {
  struct Case {
    int row, text_min, text_natural, control;
    bool stacks;
  };
  const Case cases[] = {
      {500, 120, 400, 150, false},  // wide: side by side, the text wraps
      {248, 65, 300, 150, true},    // a drop-down leaves 86 px for a long description
      {248, 65, 80, 150, false},    // a short title fits beside it
      {248, 190, 190, 34, false},   // a switch beside its title
      {220, 190, 190, 34, true},    // the title line would be cut
      {172, 0, 400, 0, false},      // no control: nothing to stack
      {172, 160, 160, 1, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(row_stacks(c.row, c.text_min, c.text_natural, c.control, 12), c.stacks)
        << c.row << " " << c.text_min << " " << c.text_natural << " " << c.control;
}

TEST(CardLayout, CardColumnsFollowTheWidth) {
  struct Case {
    int width, columns;
  };
  const Case cases[] = {{700, 3}, {376, 3}, {375, 2}, {248, 2}, {247, 1}, {60, 1}, {0, 1}};
  for (const Case& c : cases) EXPECT_EQ(card_columns(c.width, 120, 8, 3), c.columns) << c.width;
  EXPECT_EQ(card_columns(900, 0, 8, 2), 2);
}

}  // namespace
}  // namespace velmora
