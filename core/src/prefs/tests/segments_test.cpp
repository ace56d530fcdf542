/*
 * Checks the contrast formula on known colour pairs, then uses that same formula to judge the
 * segment colours derived from each generated kit theme. Both tests turn text into colours through
 * one helper, which records a parse failure but lets the test run on.
 */
#include "prefs/segments.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

Colour colour(const std::string& text) {
  auto c = parse_colour(text);
  EXPECT_TRUE(c.ok()) << text;
  return c.ok() ? *c : Colour{};
}

TEST(Segments, ContrastRatio) {
  EXPECT_DOUBLE_EQ(contrast_ratio(colour("#000000"), colour("#FFFFFF")), 21.0);
  // Swapping the arguments must not change the ratio, so callers need not know which colour is
  // lighter.
  EXPECT_DOUBLE_EQ(contrast_ratio(colour("#FFFFFF"), colour("#000000")), 21.0);
  EXPECT_DOUBLE_EQ(contrast_ratio(colour("#3D6BE0"), colour("#3D6BE0")), 1.0);
  EXPECT_NEAR(contrast_ratio(colour("#767676"), colour("#FFFFFF")), 4.54, 0.01);
}

// In every theme, light and dark, the open segment stands apart from the
// other one, and both labels read on their segments.
TEST(Segments, OpenSegmentStandsApartInEveryTheme) {
  auto themes = generate_kit_themes(tokens_json());
  ASSERT_TRUE(themes.ok());
  // An empty list would skip the loop and pass without checking anything.
  ASSERT_EQ(themes->size(), 12u);
  for (const KitTheme& theme : *themes) {
    SegmentColours s = segment_colours(theme);
    // A translucent colour would let what lies beneath show through, so the ratios below would not
    // describe what is seen.
    for (const std::string* text : {&s.track, &s.selected_bg, &s.selected_fg, &s.other_bg, &s.other_fg})
      EXPECT_EQ(colour(*text).alpha(), 255) << theme.name << " " << *text;
    const double segments = contrast_ratio(colour(s.selected_bg), colour(s.other_bg));
    EXPECT_GE(segments, kSegmentContrast) << theme.name << ": " << s.selected_bg << " on " << s.other_bg;
    EXPECT_GE(contrast_ratio(colour(s.selected_fg), colour(s.selected_bg)), kSegmentTextContrast) << theme.name;
    EXPECT_GE(contrast_ratio(colour(s.other_fg), colour(s.other_bg)), kSegmentTextContrast) << theme.name;
  }
}

}  // namespace
}  // namespace velmora
