/*
 * Turns peak levels into a requested number of bar heights, scaled so that the loudest peak
 * reaches 100 percent. With no peaks it computes a wave from the seed instead; both paths keep a
 * floor of 8.
 */
#include "text/jobtext.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace velmora {
namespace {

double round_half_up(double x) { return std::floor(x + 0.5); }

// The largest value, NaN ignored; nothing when every value is NaN.
std::optional<float> largest(std::span<const float> values) {
  std::optional<float> best;
  for (float v : values) {
    // A NaN taken as the first best would stay there, because every comparison with it is false.
    if (std::isnan(v)) continue;
    if (!best || v > *best) best = v;
  }
  return best;
}

}  // namespace

std::vector<float> waveform_bars(std::span<const float> peaks, std::size_t count, std::uint32_t seed) {
  std::vector<float> bars;
  bars.reserve(count);
  if (peaks.empty()) {
    for (std::size_t i = 0; i < count; ++i) {
      // Seeds shift one common wave by three bars each: bar 0 of seed 2 equals bar 3 of seed 1.
      double c = 3.0 * static_cast<double>(seed) + static_cast<double>(i);
      double wave = std::sin(1.17 * c) * std::cos(0.12 * c) + 0.35 * std::sin(0.45 * c);
      double h = std::floor(2.0 * ((16.0 + 17.0 * std::fabs(std::sin(0.079 * c))) * std::fabs(wave) + 4.0) + 0.5);
      bars.push_back(static_cast<float>(std::clamp(h, 8.0, 100.0)));
    }
    return bars;
  }

  // A silent (or level-less) recording scales by 1, so every bar is the floor.
  double scale = 1.0;
  if (auto top = largest(peaks); top && *top > 0.0f) scale = *top;
  const std::size_t n = peaks.size();
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t start = n * i / count;
    // Each slice holds at least one peak, even with more bars than peaks: for 3 peaks and 6 bars,
    // bar 0 would end at 3 * 1 / 6 = 0 and is raised to 1.
    std::size_t end = std::min(n, std::max(start + 1, n * (i + 1) / count));
    auto top = largest(peaks.subspan(start, end - start));
    double h = top ? round_half_up(static_cast<double>(*top) / scale * 100.0) : 0.0;
    bars.push_back(static_cast<float>(std::max(8.0, h)));
  }
  return bars;
}

}  // namespace velmora
