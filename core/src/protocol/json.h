// The JSON layer under the record readers: parsing a line into an ordered
// value, the found-value descriptions and error texts of failed reads, and
// the readers of the plain value kinds. Readers switch on the value's kind
// and never rely on the JSON library's implicit conversions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "protocol/result.h"

namespace velmora {

using Json = nlohmann::ordered_json;

// Arrays and objects nested deeper than this are refused.
inline constexpr int json_nesting_limit = 128;

// Parses one whole JSON text (white space around it allowed). Objects keep
// their keys in written order; a repeated key keeps its first place and its
// last value. A number without fraction or exponent that fits 64 bits is an
// unsigned integer (non-negative) or a signed one (negative); every other
// number is a double, and one too large for a double is refused. Errors read
// like "expected value at line 1 column 1".
Result<Json> parse_json(std::string_view text);

// Compact text of a value (no white space); invalid UTF-8 in strings is
// replaced rather than thrown.
std::string dump_json(const Json& v);

// The shortest decimal text that reads back as the same double, always with
// a fraction or an exponent: "5.0", "0.25", "1e21", "1.5e-7", "-0.0".
std::string float_text(double v);

// How a value met is named in an error: "null", "boolean `true`",
// "integer `-3`", "floating point `2.5`", "string \"a\\\"b\"", "sequence",
// "map".
std::string describe_value(const Json& v);

std::string invalid_type(const Json& found, std::string_view expected);    // "invalid type: …, expected …"
std::string invalid_value(const Json& found, std::string_view expected);   // "invalid value: …, expected …"
std::string invalid_length(std::size_t count, std::string_view expected);  // "invalid length 3, expected …"
std::string missing_field(std::string_view key);                           // "missing field `key`"
std::string duplicate_field(std::string_view key);                         // "duplicate field `key`"
// "unknown variant `x`, expected `a`" / "`a` or `b`" / "one of `a`, `b`, `c`".
std::string unknown_variant(std::string_view name, std::initializer_list<std::string_view> names);
std::string unknown_variant(std::string_view name, const std::string_view* names, std::size_t count);

// Plain value kinds. Expected texts: "a string", "a boolean", "i64", "u64"
// (or "usize" when asked), "f64", "f32".
Result<std::string> read_text(const Json& v);
Result<bool> read_flag(const Json& v);
Result<int64_t> read_i64(const Json& v);
Result<uint64_t> read_u64(const Json& v, std::string_view expected = "u64");
Result<double> read_f64(const Json& v);
// Any number, rounded to the nearest float; beyond the float range it
// becomes infinity with the number's sign.
Result<float> read_f32(const Json& v);

// The nearest float to a double, saturating to infinity instead of the
// undefined behaviour of an out-of-range cast.
float narrow_to_float(double v);

}  // namespace velmora
