/*
 * Provides the writer and text helpers with fixed results: the output strings passed by reference
 * are not appended to, and the functions that return text return it empty. The Writer methods keep
 * no record of the calls, so their order has no effect here.
 */
#include "golike/json/encoder.h"
namespace golike::json {
void write_string(std::string&, std::string_view) {}
std::string quote_string(std::string_view) { return {}; }
void compact(std::string&, std::string_view) {}
std::string indent(std::string_view) { return {}; }
// Returns no text for any number, so callers have to handle the empty optional.
std::optional<std::string> format_float(int, double) { return std::nullopt; }
golike::Error unsupported_value_error(double) { return json_error(""); }
Time Time::local(std::chrono::system_clock::time_point) { return {}; }
Time Time::utc(std::chrono::system_clock::time_point) { return {}; }
std::string format_time(const std::optional<Time>&) { return {}; }
// This and the other chained methods return the same Writer, so calls can be strung together on
// one object.
Writer& Writer::begin_object() { return *this; }
Writer& Writer::end_object() { return *this; }
Writer& Writer::begin_array() { return *this; }
Writer& Writer::end_array() { return *this; }
Writer& Writer::key(std::string_view) { return *this; }
Writer& Writer::string(std::string_view) { return *this; }
Writer& Writer::integer(int64_t) { return *this; }
Writer& Writer::unsigned_integer(uint64_t) { return *this; }
Writer& Writer::boolean(bool) { return *this; }
Writer& Writer::null() { return *this; }
Writer& Writer::float64(double) { return *this; }
Writer& Writer::float32(float) { return *this; }
Writer& Writer::float32_list(const std::optional<std::vector<float>>&) { return *this; }
Writer& Writer::time(const std::optional<Time>&) { return *this; }
Writer& Writer::raw(std::string_view) { return *this; }
Writer& Writer::compact_raw(std::string_view) { return *this; }
void Writer::before_value() {}
void Writer::fail(double) {}
}
