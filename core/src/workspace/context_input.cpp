/*
 * Cleans up the starting text of the custom context-length input, reading it digit by digit so
 * that overflow is caught.
 */
#include "workspace/context_input.h"

#include <cstdint>
#include <limits>

namespace velmora::workspace {

std::string custom_context_text(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::to_string(kDefaultCustomContext);
  std::uint64_t value = 0;
  constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  for (char c : s) {
    if (c < '0' || c > '9') return std::to_string(kDefaultCustomContext);
    auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying: after 1844674407370955161 a 5 still fits, a 6 gives the default.
    if (value > (max - digit) / 10) return std::to_string(kDefaultCustomContext);
    value = value * 10 + digit;
  }
  return std::to_string(value);
}

}  // namespace velmora::workspace
