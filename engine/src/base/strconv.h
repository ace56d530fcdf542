// Quoted text and duration text for messages, and plain decimal numbers.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace base {

// s between q (the double quote or the apostrophe), with backslash escapes for
// q, the backslash, invalid bytes (\xff) and characters that are not printable
// (\t, \x00, \u00a0, \U0002fffe ...).
std::string quote(std::string_view s, char q = '"');

// ASCII digits only (no sign, no space) as an unsigned 64-bit number; none
// when empty, when another character appears or when it doesn't fit.
std::optional<uint64_t> parse_decimal_u64(std::string_view digits);

// An unsigned length of time.
struct Duration {
  uint64_t secs = 0;
  uint32_t nanos = 0;  // below 1e9

  static Duration from_nanos(uint64_t ns) {
    return Duration{ns / 1000000000u, static_cast<uint32_t>(ns % 1000000000u)};
  }
  template <class Rep, class Period>
  static Duration from(std::chrono::duration<Rep, Period> d) {
    if (d.count() <= 0) return {};
    auto s = std::chrono::duration_cast<std::chrono::seconds>(d);
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d - s);
    return Duration{static_cast<uint64_t>(s.count()), static_cast<uint32_t>(ns.count())};
  }
};

// Compact form: "0s", "999ns", "1.5µs", "1.005ms", "59.5s", "1m0s", "25h1m1.5s".
std::string duration_text(Duration d);
template <class Rep, class Period>
std::string duration_text(std::chrono::duration<Rep, Period> d) {
  return duration_text(Duration::from(d));
}

}  // namespace base
