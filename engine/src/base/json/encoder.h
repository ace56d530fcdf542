// JSON writing: strings escaped for one-line, HTML-safe output; shortest
// round-trip floats; times with their own UTC offset; and a streaming
// Writer that emits objects and arrays in the caller's key order.
//
//   std::string out;
//   base::json::Writer w(out);
//   w.begin_object();
//   w.key("id").integer(7);
//   w.key("durationS").float64(12.5);
//   w.key("peaks").float32_list(peaks);      // std::optional<std::vector<float>>
//   w.key("tags").begin_array().string("a").string("b").end_array();
//   w.end_object();
//   if (!w.ok()) return w.status();          // a NaN or infinity: nothing to send
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/error.h"
#include "base/errors.h"
#include "base/result.h"

namespace base::json {

// Appends text as a JSON string literal. <, >, &, control characters,
// U+2028 and U+2029 are escaped; invalid UTF-8 becomes U+FFFD.
void write_string(std::string& buf, std::string_view text);
std::string quote_string(std::string_view text);

// Appends well-formed JSON without insignificant white space, escaping
// <, >, &, U+2028, U+2029 inside strings.
void compact(std::string& buf, std::string_view json);

// Lays compact JSON out with two-space indentation (no trailing line feed).
std::string indent(std::string_view compact_json);

// The number's JSON text for a 32- or 64-bit float; nullopt for NaN/Inf.
std::optional<std::string> format_float(int bits, double value);
// "json: unsupported value: NaN" (or +Inf, -Inf).
base::Error unsupported_value_error(double value);

// A point in time with its own UTC offset (seconds east of UTC).
struct Time {
  std::chrono::sys_time<std::chrono::nanoseconds> instant{};
  int32_t offset_seconds = 0;

  // The instant at the local zone's offset for it.
  static Time local(std::chrono::system_clock::time_point tp);
  static Time utc(std::chrono::system_clock::time_point tp);
};

// "%Y-%m-%dT%H:%M:%S", nanoseconds without trailing zeros, then Z or ±hh:mm;
// absent gives "0001-01-01T00:00:00Z".
std::string format_time(const std::optional<Time>& t);

class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}

  Writer& begin_object() { return open('{'); }
  Writer& end_object() { return close('}'); }
  Writer& begin_array() { return open('['); }
  Writer& end_array() { return close(']'); }
  // A member key inside an object; the next call writes its value.
  Writer& key(std::string_view name);

  Writer& string(std::string_view text);
  Writer& integer(int64_t v);
  Writer& unsigned_integer(uint64_t v);
  Writer& boolean(bool v);
  Writer& null();
  // A 64-bit float by format_float; NaN/Inf records the error and writes null.
  Writer& float64(double v);
  // null, or the list of 32-bit floats; fails on the first non-finite.
  Writer& float32_list(const std::optional<std::vector<float>>& list);
  Writer& time(const std::optional<Time>& t);
  // Already-encoded JSON, copied as it is.
  Writer& raw(std::string_view json);
  // Well-formed JSON, compacted (and escaped) on the way in.
  Writer& compact_raw(std::string_view json);

  // The first error (a non-finite float); the output must not be used then.
  const base::Status& status() const { return status_; }
  bool ok() const { return status_.ok(); }
  std::string& out() { return out_; }

 private:
  void before_value();
  // A container's bracket and its "no member yet" mark.
  Writer& open(char bracket);
  Writer& close(char bracket);
  // The float's text, or null and the error kept for a NaN or infinity.
  void append_float(int bits, double v);
  std::string& out_;
  std::vector<bool> first_;  // one per open container: no member written yet
  bool after_key_ = false;
  base::Status status_;
};

}  // namespace base::json
