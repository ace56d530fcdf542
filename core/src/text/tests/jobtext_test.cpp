/*
 * Checks the bar heights of a waveform, which are made up from a seed when there are no peaks and
 * otherwise scaled to the largest peak, within 8 to 100.
 */
#include "text/jobtext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace velmora {
namespace {

TEST(WaveformBars, MadeUpWaveformFollowsTheSeed) {
  std::vector<float> none;
  EXPECT_EQ(waveform_bars(none, 6, 0), (std::vector<float>{8, 45, 44, 8, 31, 11}));
  EXPECT_EQ(waveform_bars(none, 4, 7), (std::vector<float>{36, 51, 85, 42}));
  // 3 × seed does not wrap around for the largest seed.
  EXPECT_EQ(waveform_bars(none, 3, 4294967295u), (std::vector<float>{67, 42, 15}));
  for (float h : waveform_bars(none, 96, 12345)) {
    EXPECT_GE(h, 8.0f);
    EXPECT_LE(h, 100.0f);
  }
  EXPECT_TRUE(waveform_bars(none, 0, 1).empty());
}

TEST(WaveformBars, PeaksAreScaledToTheLargest) {
  std::vector<float> one_zero{0.0f};
  // A single zero peak still counts as peaks: the bars sit at the lowest height instead of
  // following the seed, and nothing may be divided by the zero maximum.
  EXPECT_EQ(waveform_bars(one_zero, 5, 0), std::vector<float>(5, 8.0f));

  std::vector<float> two{0.5f, 1.0f};
  auto bars = waveform_bars(two, 96, 0);
  ASSERT_EQ(bars.size(), 96u);
  for (std::size_t i = 0; i < 48; ++i) EXPECT_EQ(bars[i], 50.0f) << i;
  for (std::size_t i = 48; i < 96; ++i) EXPECT_EQ(bars[i], 100.0f) << i;

  // Each bar shows the largest peak of its slice; NaN is passed over.
  float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<float> four{0.1f, nan, 0.2f, 0.04f};
  EXPECT_EQ(waveform_bars(four, 2, 0), (std::vector<float>{50.0f, 100.0f}));
  // With one peak per bar, the NaN slice falls to 8, and 0.04 of 0.2 gives 20.
  EXPECT_EQ(waveform_bars(four, 4, 0), (std::vector<float>{50.0f, 8.0f, 100.0f, 20.0f}));
  EXPECT_TRUE(waveform_bars(four, 0, 0).empty());
}

}  // namespace
}  // namespace velmora
