/*
 * Turns floating-point seconds into clock text or whole 64-bit seconds, clamping before the cast
 * because converting an out-of-range double to an integer is undefined.
 */
#include "readerview/timecode.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace velmora::readerview {

namespace {

constexpr double kMax = 9223372036854775807.0;

std::int64_t capped(double x) {
  if (std::isnan(x) || x <= 0) return 0;
  if (x >= kMax) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(x);
}

}  // namespace

std::string timecode_text(double start_s, double duration_s) {
  const std::int64_t s = capped(std::floor(start_s + 0.5));
  const std::int64_t h = s / 3600, m = (s % 3600) / 60, sec = s % 60;
  // Hours show once the length or the position reaches 3600 s, so 75 s reads 1:15 in a short
  // recording and 0:01:15 in a two-hour one.
  if (duration_s >= 3600 || s >= 3600) return fmt::format("{}:{:02}:{:02}", h, m, sec);
  return fmt::format("{}:{:02}", m, sec);
}

std::int64_t whole_seconds(double t) {
  if (std::isnan(t)) return 0;
  if (t >= kMax) return std::numeric_limits<std::int64_t>::max();
  if (t <= -kMax) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(std::trunc(t));
}

}  // namespace velmora::readerview
