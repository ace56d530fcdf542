/*
 * Reads plain decimal numbers, and turns text and durations into the forms that messages show.
 * quote walks its input one decoded character at a time and escapes what can't stand as it is.
 * duration_text picks the unit by size and leaves fractions to decimal. No state is kept between
 * calls.
 */
#include "base/strconv.h"

#include <fmt/format.h>

#include "base/unicode.h"

namespace base {

std::optional<uint64_t> parse_decimal_u64(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  uint64_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto d = static_cast<uint64_t>(c - '0');
    // Tested before multiplying, so n never wraps. With n at 1844674407370955161 a next digit 5
    // just fits and gives UINT64_MAX, while 6 lowers the bound by one and is refused.
    if (n > (UINT64_MAX - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  return n;
}

std::string quote(std::string_view s, char q) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(s.size() + 2);
  out += q;
  while (!s.empty()) {
    const DecodedChar d = decode_char(s);
    // A bad byte is escaped alone and decoding resumes at the very next byte, so the text after it
    // is kept.
    if (!d.valid) {
      const auto b = static_cast<unsigned char>(s[0]);
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
      s.remove_prefix(1);
      continue;
    }
    const char32_t c = d.ch;
    // Tested before is_print, so the quote mark and the backslash are escaped even when they count
    // as printable.
    if (c == static_cast<unsigned char>(q) || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (is_print(c)) {
      out.append(s.substr(0, d.width));
    } else {
      switch (c) {
        case 0x07: out += "\\a"; break;
        case 0x08: out += "\\b"; break;
        case 0x09: out += "\\t"; break;
        case 0x0A: out += "\\n"; break;
        case 0x0B: out += "\\v"; break;
        case 0x0C: out += "\\f"; break;
        case 0x0D: out += "\\r"; break;
        default:
          if (c < 0x20 || c == 0x7F)
            out += fmt::format("\\x{:02x}", static_cast<unsigned>(c));
          else if (c <= 0xFFFF)
            out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
          else
            out += fmt::format("\\U{:08x}", static_cast<unsigned>(c));
      }
    }
    s.remove_prefix(d.width);
  }
  out += q;
  return out;
}

// v / 10^k with at most k decimals, trailing zeros dropped.
static std::string decimal(uint64_t v, int k) {
  uint64_t p = 1;
  for (int i = 0; i < k; ++i) p *= 10;
  const uint64_t ip = v / p, rem = v % p;
  if (rem == 0) return fmt::format("{}", ip);
  // Padding to k digits keeps the zeros after the point: v = 1005000 with k = 6 leaves rem 5000,
  // written 005000 and cut to 005, so the result is 1.005.
  std::string digits = fmt::format("{:0{}}", rem, k);
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  return fmt::format("{}.{}", ip, digits);
}

std::string duration_text(Duration d) {
  // The product can pass 64 bits, so it is formed in 128 and then capped at UINT64_MAX
  // nanoseconds, about 584 years.
  const unsigned __int128 total = static_cast<unsigned __int128>(d.secs) * 1000000000u + d.nanos;
  const uint64_t n = total > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(total);
  if (n == 0) return "0s";
  if (n < 1000000000u) {
    if (n < 1000) return decimal(n, 0) + "ns";
    if (n < 1000000) return decimal(n, 3) + "\u00b5s";
    return decimal(n, 6) + "ms";
  }
  constexpr uint64_t kMin = 60000000000ull, kHour = 3600000000000ull;
  const std::string s = decimal(n % kMin, 9) + "s";
  if (n < kMin) return s;
  // For 90061.5 s, s is "1.5s", m is 1501 % 60 = 1 and h is 25, giving "25h1m1.5s". Zero units
  // below the largest stay, as in "1h0m0s".
  const uint64_t m = (n / kMin) % 60, h = n / kHour;
  if (n < kHour) return fmt::format("{}m{}", m, s);
  return fmt::format("{}h{}m{}", h, m, s);
}

}  // namespace base
