/*
 * Builds and queries JSON values with fixed results: each factory drops its argument and returns a
 * default Value, and parse succeeds with one for any text. Lookups report nothing found.
 */
#include "golike/json/value.h"
namespace golike::json {
Value Value::boolean(bool) { return {}; }
Value Value::integer(int64_t) { return {}; }
Value Value::number(double) { return {}; }
Value Value::number_literal(std::string) { return {}; }
Value Value::string(std::string) { return {}; }
Value Value::array(std::vector<Value>) { return {}; }
Value Value::object() { return {}; }
golike::Result<Value> Value::parse(std::string_view) { return Value(); }
double Value::as_double() const { return 0; }
std::optional<int64_t> Value::as_int() const { return std::nullopt; }
// Both overloads of find return null, so the result must be tested before it is used.
const Value* Value::find(std::string_view) const { return nullptr; }
Value* Value::find(std::string_view) { return nullptr; }
std::optional<std::string> Value::string_member(std::string_view) const { return std::nullopt; }
// set and push return the Value itself for chaining; the argument, taken by value, is dropped and
// the Value stays unchanged.
Value& Value::set(std::string, Value) { return *this; }
Value& Value::push(Value) { return *this; }
std::string Value::encode() const { return {}; }
void Value::encode_to(std::string&) const {}
std::unordered_map<int64_t, std::string> int_keyed_texts(const Value&) { return {}; }
std::unordered_map<int64_t, std::string> int_keyed_texts(const std::vector<Value::Member>&) { return {}; }
const Value* find_named_entry(const std::vector<Value>&, std::string_view) { return nullptr; }
}
