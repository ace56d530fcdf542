/*
 * Wraps the JSON library so that parsing and typed reading fail with uniform messages instead of
 * exceptions. parse_json scans the text for excessive nesting and oversized numbers, runs the
 * library parser, and reports whichever problem comes first, with line and column. The typed
 * readers then check a value's kind and range and build their errors through describe_value and
 * the small message functions. Those texts quote the value found, with floats spelled by
 * float_text and strings escaped.
 */
#include "protocol/json.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include <fmt/format.h>

namespace velmora {

namespace {

// Line and column of the character that ends at byte `end` (exclusive),
// both counted from 1; the column counts bytes.
std::string position_text(std::string_view text, std::size_t end) {
  // The library may report a position one past the text when input ends too early, so the offset
  // is clamped.
  if (end > text.size()) end = text.size();
  std::size_t line = 1;
  std::size_t line_start = 0;
  // Stops short of the reported character, so a newline that is itself the problem still counts as
  // part of the line it ends.
  std::size_t last = end == 0 ? 0 : end - 1;
  for (std::size_t i = 0; i < last; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return fmt::format(" at line {} column {}", line, end - line_start);
}

// What the library parser can't be asked to refuse: nesting beyond the
// limit and numbers too large for a double. Finds the end offset of the
// first such fault, outside strings; the parser's own syntax errors win
// when they come earlier.
struct Fault {
  std::size_t end = std::string_view::npos;
  // Null means that nothing was found; parse_json tests this field, not `end`.
  const char* message = nullptr;
};

// Deliberately looser than the JSON grammar: it gathers a whole run such as "1e5-3", and malformed
// runs are left to the parser.
bool is_number_char(char c) {
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

Fault first_fault(std::string_view text) {
  int depth = 0;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    char c = text[i];
    // Strings are stepped over so that brackets and digits inside them don't count. A backslash
    // skips two bytes, which keeps an escaped quote from ending the string. An unclosed string
    // just ends the scan.
    if (c == '"') {
      ++i;
      while (i < n && text[i] != '"') i += text[i] == '\\' ? 2 : 1;
      ++i;
      continue;
    }
    if (c == '[' || c == '{') {
      if (++depth > json_nesting_limit) return {i + 1, "recursion limit exceeded"};
    } else if (c == ']' || c == '}') {
      // May drop below zero on unmatched brackets; the library parser is the one that reports
      // those.
      --depth;
    } else if ((c >= '0' && c <= '9') || c == '-') {
      std::size_t start = i;
      while (i < n && is_number_char(text[i])) ++i;
      std::string_view token = text.substr(start, i - start);
      // Only an exponent or some 300 digits can pass the largest double.
      if (token.find_first_of("eE") == std::string_view::npos && token.size() < 300) continue;
      // strtod needs a terminated string, which a view into the text doesn't provide.
      std::string copy(token);
      char* stop = nullptr;
      double d = std::strtod(copy.c_str(), &stop);
      // Counts just when strtod consumed the whole run. "1e400" becomes infinity and is refused,
      // with `i` already past its last digit.
      if (stop == copy.c_str() + copy.size() && std::isinf(d)) return {i, "number out of range"};
      // `i` already stands on the character after the number; falling through to the increment
      // would skip it, perhaps a bracket.
      continue;
    }
    ++i;
  }
  return {};
}

// The parser's message without its own prefix and position.
std::string parser_message(const char* what) {
  std::string_view w(what);
  auto col = w.find("column ");
  if (col != std::string_view::npos) {
    auto colon = w.find(": ", col);
    if (colon != std::string_view::npos) return std::string(w.substr(colon + 2));
  }
  auto bracket = w.find("] ");
  if (bracket != std::string_view::npos) return std::string(w.substr(bracket + 2));
  return std::string(w);
}

void append_escaped(std::string& out, std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Unsigned, because a signed char would make bytes from 0x80 up negative and send them into
    // the control character branch.
    auto c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\0': out += "\\0"; continue;
      default: break;
    }
    if (c < 0x20 || c == 0x7f) {
      out += fmt::format("\\u{{{:x}}}", c);
    } else if (c == 0xc2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(s[i + 1]) <= 0x9f) {
      // C1 control characters.
      out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(s[i + 1]));
      // The second byte of the pair equals the code point (C2 85 is U+0085), so it has been
      // written already and must be skipped.
      ++i;
    } else {
      out += static_cast<char>(c);
    }
  }
}

}  // namespace

// The scan runs before the parser, since its result is needed both when parsing succeeds and when
// it throws. parse_error is caught ahead of its base class because it alone carries a byte
// position.
Result<Json> parse_json(std::string_view text) {
  Fault fault = first_fault(text);
  try {
    Json v = Json::parse(text.begin(), text.end());
    // The library accepted the text, but it breaks one of the limits that the scan enforces.
    if (fault.message) return fail(fault.message + position_text(text, fault.end));
    return v;
  } catch (const Json::parse_error& e) {
    // The earlier problem wins. In "[1 2, 1e400]" the parser stops near the 2, so its syntax error
    // is reported and not the number.
    if (fault.message && fault.end <= e.byte) { return fail(fault.message + position_text(text, fault.end)); }
    return fail(parser_message(e.what()) + position_text(text, e.byte));
  } catch (const Json::exception& e) {
    if (fault.message) return fail(fault.message + position_text(text, fault.end));
    return fail(parser_message(e.what()) + position_text(text, text.size()));
  }
}

// Compact, on one line; invalid UTF-8 is replaced instead of raising an exception.
std::string dump_json(const Json& v) { return v.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string float_text(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  if (v == 0) return std::signbit(v) ? "-0.0" : "0.0";
  char buf[64];
  // Without a precision, to_chars gives the shortest digits that read back as the same double. The
  // output isn't terminated, so its length comes from res.ptr.
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  std::string out;
  if (sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  auto e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits += c;
  }
  int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());
  const int k = static_cast<int>(digits.size());
  // For 1500 the digits are "15" and the exponent 3, so point is 4; the branches below choose the
  // layout from k and point.
  const int point = exponent + 1;  // digits before the decimal point
  if (k <= point && point <= 21) {
    // Whole numbers: "15" with point 4 gets two zeros and ".0", giving "1500.0".
    out += digits;
    out.append(static_cast<std::size_t>(point - k), '0');
    out += ".0";
  } else if (0 < point && point <= 21) {
    // The point falls inside the digits: "125" with point 2 gives "12.5".
    out += digits.substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(point));
  } else if (-6 < point && point <= 0) {
    // Small fractions: "12" with point -3 gives "0.00012".
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else {
    // Beyond those ranges an exponent is used: 1e21 has point 22 and prints as "1e21", while 1e20
    // is still written out in full.
    out += digits[0];
    if (k > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += std::to_string(exponent);
  }
  return out;
}

std::string describe_value(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return v.get_ref<const Json::boolean_t&>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_integer: return fmt::format("integer `{}`", v.get_ref<const Json::number_integer_t&>());
    case Json::value_t::number_unsigned:
      return fmt::format("integer `{}`", v.get_ref<const Json::number_unsigned_t&>());
    case Json::value_t::number_float:
      return fmt::format("floating point `{}`", float_text(v.get_ref<const Json::number_float_t&>()));
    case Json::value_t::string: {
      std::string out = "string \"";
      append_escaped(out, v.get_ref<const Json::string_t&>());
      out += '"';
      return out;
    }
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    case Json::value_t::binary: return "byte array";
    case Json::value_t::discarded: break;
  }
  return "unit value";
}

// For a number where text is needed: invalid type: integer `5`, expected a string.
std::string invalid_type(const Json& found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_value(found), expected);
}

// For a value of the right kind but outside the range, such as -1 passed to read_u64.
std::string invalid_value(const Json& found, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", describe_value(found), expected);
}

std::string invalid_length(std::size_t count, std::string_view expected) {
  return fmt::format("invalid length {}, expected {}", count, expected);
}

std::string missing_field(std::string_view key) { return fmt::format("missing field `{}`", key); }

std::string duplicate_field(std::string_view key) { return fmt::format("duplicate field `{}`", key); }

// `names` must point to at least `count` entries; their order is kept in the message.
std::string unknown_variant(std::string_view name, const std::string_view* names, std::size_t count) {
  std::string expected;
  if (count == 0) {
    expected = "no variants";
  } else if (count == 1) {
    expected = fmt::format("`{}`", names[0]);
  } else if (count == 2) {
    expected = fmt::format("`{}` or `{}`", names[0], names[1]);
  } else {
    expected = "one of ";
    for (std::size_t i = 0; i < count; ++i) {
      if (i > 0) expected += ", ";
      expected += fmt::format("`{}`", names[i]);
    }
  }
  return fmt::format("unknown variant `{}`, expected {}", name, expected);
}

std::string unknown_variant(std::string_view name, std::initializer_list<std::string_view> names) {
  return unknown_variant(name, names.begin(), names.size());
}

Result<std::string> read_text(const Json& v) {
  if (!v.is_string()) return fail(invalid_type(v, "a string"));
  return v.get_ref<const Json::string_t&>();
}

Result<bool> read_flag(const Json& v) {
  if (!v.is_boolean()) return fail(invalid_type(v, "a boolean"));
  return v.get_ref<const Json::boolean_t&>();
}

// The library stores parsed non-negative integers as unsigned and negative ones as signed, so both
// kinds are accepted. Floats are refused, even 1.0.
Result<int64_t> read_i64(const Json& v) {
  switch (v.type()) {
    case Json::value_t::number_integer: return v.get_ref<const Json::number_integer_t&>();
    case Json::value_t::number_unsigned: {
      auto u = v.get_ref<const Json::number_unsigned_t&>();
      // Checked before the cast, since a larger value would turn negative.
      if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) { return fail(invalid_value(v, "i64")); }
      return static_cast<int64_t>(u);
    }
    default: return fail(invalid_type(v, "i64"));
  }
}

Result<uint64_t> read_u64(const Json& v, std::string_view expected) {
  switch (v.type()) {
    case Json::value_t::number_unsigned: return v.get_ref<const Json::number_unsigned_t&>();
    case Json::value_t::number_integer: {
      auto i = v.get_ref<const Json::number_integer_t&>();
      if (i < 0) return fail(invalid_value(v, expected));
      return static_cast<uint64_t>(i);
    }
    default: return fail(invalid_type(v, expected));
  }
}

// Integers are accepted too; beyond 2^53 they may be rounded to the nearest double.
Result<double> read_f64(const Json& v) {
  switch (v.type()) {
    case Json::value_t::number_float: return v.get_ref<const Json::number_float_t&>();
    case Json::value_t::number_integer: return static_cast<double>(v.get_ref<const Json::number_integer_t&>());
    case Json::value_t::number_unsigned: return static_cast<double>(v.get_ref<const Json::number_unsigned_t&>());
    default: return fail(invalid_type(v, "f64"));
  }
}

float narrow_to_float(double v) {
  if (std::isnan(v)) return std::numeric_limits<float>::quiet_NaN();
  const double max = std::numeric_limits<float>::max();
  // Half an ulp above the largest float: from here on the nearest is infinity.
  const double limit = std::ldexp(1.0, 128) - std::ldexp(1.0, 103);
  double m = std::fabs(v);
  // Values outside float's range must not reach this cast, as the conversion would be undefined;
  // the next step handles them.
  if (m <= max) return static_cast<float>(v);
  // Between the largest float and the limit the nearest float is still the largest one, so
  // 3.4028235e38 stays finite while 1e39 becomes infinity.
  float out = m < limit ? std::numeric_limits<float>::max() : std::numeric_limits<float>::infinity();
  return v < 0 ? -out : out;
}

// Just the double case needs narrow_to_float; 64-bit integers lie well within float's range and
// can lose precision but not overflow.
Result<float> read_f32(const Json& v) {
  switch (v.type()) {
    case Json::value_t::number_float: return narrow_to_float(v.get_ref<const Json::number_float_t&>());
    case Json::value_t::number_integer: return static_cast<float>(v.get_ref<const Json::number_integer_t&>());
    case Json::value_t::number_unsigned: return static_cast<float>(v.get_ref<const Json::number_unsigned_t&>());
    default: return fail(invalid_type(v, "f32"));
  }
}

}  // namespace velmora
