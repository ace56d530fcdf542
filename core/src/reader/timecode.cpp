/*
 * Converts seconds to label text or a whole count, leaving the rounding and the limits to shared
 * helpers.
 */
#include "reader/timecode.h"

#include <fmt/format.h>

#include <algorithm>

#include "text/format.h"

namespace velmora::readerview {

std::string timecode_text(double start_s, double duration_s) {
  const std::int64_t s = std::max<std::int64_t>(0, round_half_up(start_s));
  const std::int64_t h = s / 3600, m = (s % 3600) / 60, sec = s % 60;
  // A 75 s start gives "1:15", but "0:01:15" when duration_s is 3600.
  if (duration_s >= 3600 || s >= 3600) return fmt::format("{}:{:02}:{:02}", h, m, sec);
  return fmt::format("{}:{:02}", m, sec);
}

// Truncation toward zero is the cast itself.
std::int64_t whole_seconds(double t) { return saturating_whole(t); }

}  // namespace velmora::readerview
