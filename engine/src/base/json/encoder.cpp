/*
 * Turns C++ values into JSON text appended to a caller's string. Writer adds the punctuation
 * around values whose text comes from write_string, format_float and format_time; its calls pass
 * through before_value, which picks the comma from after_key_ and the first_ stack. A non-finite
 * float does not stop the writing, so status_ has to be checked once the output is complete.
 * compact and indent rework existing JSON byte by byte without validating it, and rely on
 * well-formed input.
 */
#include "base/json/encoder.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "base/json/utf8_internal.h"
#include "base/timefmt.h"

namespace base::json {

namespace {

// Bytes written as they are inside a string.
struct SafeTable {
  // Indexed by byte value. Control bytes and everything from 0x80 up stay false, so they leave the
  // fast copy loop in write_string.
  bool v[256];
  constexpr SafeTable() : v() {
    for (int c = 0x20; c < 0x80; ++c) v[c] = !(c == '"' || c == '\\' || c == '<' || c == '>' || c == '&');
  }
};
constexpr SafeTable kSafe;

constexpr char kHex[] = "0123456789abcdef";

void append_u00(std::string& buf, unsigned char c) {
  char e[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
  buf.append(e, 6);
}

}  // namespace

void write_string(std::string& buf, std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  buf.push_back('"');
  size_t i = 0;
  while (i < n) {
    // A run of safe bytes is copied with one append; the run is empty when two escapes are
    // adjacent.
    size_t start = i;
    while (i < n && kSafe.v[p[i]]) ++i;
    buf.append(reinterpret_cast<const char*>(p + start), i - start);
    if (i >= n) break;
    unsigned char c = p[i];
    if (c < 0x80) {
      switch (c) {
        case '"': buf.append("\\\""); break;
        case '\\': buf.append("\\\\"); break;
        case '\b': buf.append("\\b"); break;
        case '\t': buf.append("\\t"); break;
        case '\n': buf.append("\\n"); break;
        case '\f': buf.append("\\f"); break;
        case '\r': buf.append("\\r"); break;
        default: append_u00(buf, c); break;
      }
      ++i;
      continue;
    }
    char32_t cp;
    // A width of 0 means no valid sequence starts here. Only one byte is then skipped, so decoding
    // resumes at the very next byte.
    int w = detail::utf8_decode(p + i, n - i, &cp);
    if (w == 0) {
      buf.append("\\ufffd");
      ++i;
      continue;
    }
    // Both are legal inside JSON strings but end a line in older JavaScript source.
    if (cp == 0x2028)
      buf.append("\\u2028");
    else if (cp == 0x2029)
      buf.append("\\u2029");
    else
      buf.append(reinterpret_cast<const char*>(p + i), static_cast<size_t>(w));
    i += static_cast<size_t>(w);
  }
  buf.push_back('"');
}

std::string quote_string(std::string_view text) {
  std::string s;
  s.reserve(text.size() + 2);
  write_string(s, text);
  return s;
}

void compact(std::string& buf, std::string_view json) {
  const auto* p = reinterpret_cast<const unsigned char*>(json.data());
  const size_t n = json.size();
  buf.reserve(buf.size() + n);
  bool in_string = false;
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = p[i];
    if (!in_string) {
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
      buf.push_back(static_cast<char>(c));
      if (c == '"') in_string = true;
      continue;
    }
    switch (c) {
      case '"':
        buf.push_back('"');
        in_string = false;
        break;
      case '\\':
        buf.push_back('\\');
        // The escaped byte is copied along with its backslash, so the quote in \" does not end the
        // string and expose later spaces to removal.
        if (i + 1 < n) buf.push_back(static_cast<char>(p[++i]));
        break;
      case '<':
      case '>':
      case '&': append_u00(buf, c); break;
      case 0xE2:
        // E2 80 A8 and E2 80 A9 are the UTF-8 forms of U+2028 and U+2029. Other sequences starting
        // with E2, such as the euro sign E2 82 AC, pass through unchanged.
        if (i + 2 < n && p[i + 1] == 0x80 && (p[i + 2] == 0xA8 || p[i + 2] == 0xA9)) {
          buf.append(p[i + 2] == 0xA8 ? "\\u2028" : "\\u2029");
          i += 2;
        } else {
          buf.push_back(static_cast<char>(c));
        }
        break;
      default: buf.push_back(static_cast<char>(c));
    }
  }
}

std::string indent(std::string_view s) {
  std::string out;
  out.reserve(s.size() * 2);
  int level = 0;
  auto newline = [&] {
    out.push_back('\n');
    out.append(static_cast<size_t>(level) * 2, ' ');
  };
  const size_t n = s.size();
  for (size_t i = 0; i < n;) {
    char c = s[i];
    switch (c) {
      case '{':
      case '[':
        out.push_back(c);
        ++i;
        // An empty container stays on one line as {} or []. Its closing bracket is consumed here,
        // so level is neither raised nor lowered.
        if (i < n && (s[i] == '}' || s[i] == ']')) {
          out.push_back(s[i]);
          ++i;
        } else {
          ++level;
          newline();
        }
        break;
      case ',':
        out.push_back(',');
        ++i;
        newline();
        break;
      case ':':
        out.append(": ");
        ++i;
        break;
      case '}':
      case ']':
        --level;
        newline();
        out.push_back(c);
        ++i;
        break;
      case '"': {
        size_t j = i + 1;
        while (j < n && s[j] != '"') j += (s[j] == '\\') ? 2 : 1;
        // Moves past the closing quote; the cap matters when a two-byte escape step ran beyond the
        // end.
        j = std::min(j + 1, n);
        out.append(s.substr(i, j - i));
        i = j;
        break;
      }
      default: {
        // Numbers, true, false and null are copied whole up to the next delimiter.
        size_t j = i;
        while (j < n && s[j] != '"' && s[j] != ',' && s[j] != ':' && s[j] != ']' && s[j] != '}') ++j;
        out.append(s.substr(i, j - i));
        i = j;
      }
    }
  }
  return out;
}

std::optional<std::string> format_float(int bits, double value) {
  if (!std::isfinite(value)) return std::nullopt;
  char buf[64];
  double a = std::fabs(value);
  bool exp_form = false;
  if (a != 0) {
    // The limits are compared in the precision that gets printed. 1e20 is written out in full,
    // while 1e21 becomes 1e+21.
    if (bits == 32) {
      float f = static_cast<float>(a);
      exp_form = f < 1e-6f || f >= 1e21f;
    } else {
      exp_form = a < 1e-6 || a >= 1e21;
    }
  }
  // Shortest round-trip digits and their exponent, from the scientific form.
  std::to_chars_result r;
  // The narrowing selects the shortest digits for a float: 0.1f gives 0.1, not the longer
  // expansion of its double value.
  if (bits == 32)
    r = std::to_chars(buf, buf + sizeof buf, static_cast<float>(value), std::chars_format::scientific);
  else
    r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(r.ptr - buf));
  bool neg = !sci.empty() && sci[0] == '-';
  if (neg) sci.remove_prefix(1);
  size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e))
    if (c != '.') digits.push_back(c);
  int exp10 = 0;
  // from_chars rejects a leading plus sign, so it is stepped over.
  std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exp10);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::string s;
  if (neg) s.push_back('-');
  // 1.5e-7 has digits "15" and exp10 -7, and comes out as 1.5e-7.
  if (exp_form) {
    s.push_back(digits[0]);
    if (digits.size() > 1) {
      s.push_back('.');
      s.append(digits, 1, std::string::npos);
    }
    s.push_back('e');
    s.push_back(exp10 < 0 ? '-' : '+');
    int a = exp10 < 0 ? -exp10 : exp10;
    if (exp10 >= 0 && a < 10) s.push_back('0');
    s += std::to_string(a);
    return s;
  }
  // The sign is already written, so negative zero gives -0.
  if (digits == "0") {
    s.push_back('0');
    return s;
  }
  // 0.0012 has digits "12" and exp10 -3: two zeros follow the point, then the digits.
  if (exp10 < 0) {
    s.append("0.");
    s.append(static_cast<size_t>(-exp10 - 1), '0');
    s += digits;
  } else if (static_cast<size_t>(exp10) + 1 >= digits.size()) {
    // 1200 has digits "12" and exp10 3, so 4 - 2 = 2 zeros are added.
    s += digits;
    s.append(static_cast<size_t>(exp10) + 1 - digits.size(), '0');
  } else {
    // 12.5 has digits "125" and exp10 1, so the point goes after two digits.
    s.append(digits, 0, static_cast<size_t>(exp10) + 1);
    s.push_back('.');
    s.append(digits, static_cast<size_t>(exp10) + 1, std::string::npos);
  }
  return s;
}

// Expects a non-finite value; a finite one would be reported as an infinity.
base::Error unsupported_value_error(double value) {
  const char* what = std::isnan(value) ? "NaN" : (value > 0 ? "+Inf" : "-Inf");
  return base::json::json_error(fmt::format("json: unsupported value: {}", what));
}

Time Time::utc(std::chrono::system_clock::time_point tp) {
  return Time{std::chrono::time_point_cast<std::chrono::nanoseconds>(tp), 0};
}

Time Time::local(std::chrono::system_clock::time_point tp) {
  Time t = utc(tp);
  t.offset_seconds = base::local_utc_offset(
      std::chrono::system_clock::to_time_t(std::chrono::time_point_cast<std::chrono::seconds>(tp)));
  return t;
}

std::string format_time(const std::optional<Time>& t) {
  if (!t) return "0001-01-01T00:00:00Z";
  // Rounding down keeps frac non-negative before 1970: -0.25 s splits into -1 s and 750000000 ns.
  const auto secs = std::chrono::floor<std::chrono::seconds>(t->instant);
  const int64_t frac = (t->instant - secs).count();
  const base::CivilTime c = base::civil_from_unix(secs.time_since_epoch().count() + t->offset_seconds);
  std::string out =
      fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}", c.year, c.month, c.day, c.hour, c.minute, c.second);
  if (frac != 0) {
    // Padding to nine digits keeps leading zeros: 5000000 ns gives 005000000, trimmed to .005.
    std::string f = fmt::format("{:09d}", frac);
    while (!f.empty() && f.back() == '0') f.pop_back();
    out += '.';
    out += f;
  }
  int32_t off = t->offset_seconds;
  if (off > -60 && off < 60) {
    out += 'Z';
  } else {
    // The sign is printed separately, so the division works on the magnitude: -12600 gives -03:30.
    int32_t a = off < 0 ? -off : off;
    out += fmt::format("{}{:02d}:{:02d}", off < 0 ? '-' : '+', a / 3600, (a / 60) % 60);
  }
  return out;
}

// ---- Writer --------------------------------------------------------------

void Writer::before_value() {
  // key() has already placed the comma for this member, so its value adds none.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!first_.empty()) {
    if (!first_.back()) out_.push_back(',');
    first_.back() = false;
  }
}

Writer& Writer::open(char bracket) {
  before_value();
  out_.push_back(bracket);
  // Pushed after before_value, so the comma check applies to the parent container and not to the
  // new one.
  first_.push_back(true);
  return *this;
}
// No before_value call here: open() already counted the container as a value of its parent.
Writer& Writer::close(char bracket) {
  out_.push_back(bracket);
  if (!first_.empty()) first_.pop_back();
  return *this;
}
Writer& Writer::key(std::string_view name) {
  before_value();
  write_string(out_, name);
  out_.push_back(':');
  after_key_ = true;
  return *this;
}
Writer& Writer::string(std::string_view text) {
  before_value();
  write_string(out_, text);
  return *this;
}
template <class T>
static void append_integer(std::string& out, T v) {
  // The longest 64-bit integers take 20 characters, so the conversion cannot run out of room.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}
Writer& Writer::integer(int64_t v) {
  before_value();
  append_integer(out_, v);
  return *this;
}
Writer& Writer::unsigned_integer(uint64_t v) {
  before_value();
  append_integer(out_, v);
  return *this;
}
Writer& Writer::boolean(bool v) {
  before_value();
  out_.append(v ? "true" : "false");
  return *this;
}
Writer& Writer::null() {
  before_value();
  out_.append("null");
  return *this;
}
void Writer::append_float(int bits, double v) {
  auto s = format_float(bits, v);
  if (s) {
    out_.append(*s);
    return;
  }
  // Later failures do not replace the first error, and the null keeps the text well formed.
  if (status_.ok()) status_ = unsupported_value_error(v);
  out_.append("null");
}
Writer& Writer::float64(double v) {
  before_value();
  append_float(64, v);
  return *this;
}
Writer& Writer::float32_list(const std::optional<std::vector<float>>& list) {
  before_value();
  if (!list) {
    out_.append("null");
    return *this;
  }
  out_.push_back('[');
  // Elements bypass before_value, so the list tracks its own commas. A non-finite element does not
  // end the loop.
  bool first = true;
  for (float f : *list) {
    if (!first) out_.push_back(',');
    first = false;
    append_float(32, f);
  }
  out_.push_back(']');
  return *this;
}
Writer& Writer::time(const std::optional<Time>& t) {
  before_value();
  write_string(out_, format_time(t));
  return *this;
}
Writer& Writer::raw(std::string_view json) {
  before_value();
  // The text counts as exactly one value and is not checked; an empty one would leave a key
  // without a value.
  out_.append(json);
  return *this;
}
Writer& Writer::compact_raw(std::string_view json) {
  before_value();
  compact(out_, json);
  return *this;
}

}  // namespace base::json
