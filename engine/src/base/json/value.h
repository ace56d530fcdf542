// A small ordered JSON tree for loosely shaped documents (replies of local
// model servers and the like). Object members keep their input order;
// numbers keep their literal text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/result.h"

namespace base::json {

class Value {
 public:
  enum class Kind { Null, Bool, Number, String, Array, Object };
  struct Member;

  Value() = default;  // null
  static Value null() { return Value(); }
  static Value boolean(bool b);
  static Value integer(int64_t v);
  // Written with format_float (64); a non-finite value becomes null.
  static Value number(double v);
  // A number from its JSON literal (not checked).
  static Value number_literal(std::string literal);
  static Value string(std::string text);
  static Value array(std::vector<Value> elements = {});
  static Value object();

  // Parses exactly one value (white space around it allowed), with the
  // scanner's messages as JsonError errors.
  static base::Result<Value> parse(std::string_view text);

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::Null; }
  bool is_number() const { return kind_ == Kind::Number; }
  bool is_string() const { return kind_ == Kind::String; }
  bool is_array() const { return kind_ == Kind::Array; }
  bool is_object() const { return kind_ == Kind::Object; }

  bool as_bool() const { return b_; }
  // Text of a string, literal of a number; empty otherwise.
  const std::string& text() const { return text_; }
  // A number as a 64-bit float (0 when not a number).
  double as_double() const;
  // A number whose literal is an integer within 64 bits.
  std::optional<int64_t> as_int() const;

  const std::vector<Value>& elements() const { return elems_; }
  std::vector<Value>& elements() { return elems_; }
  const std::vector<Member>& members() const { return members_; }
  std::vector<Member>& members() { return members_; }

  // First member with exactly this key; nullptr if none or not an object.
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  // A string member's text, when present and a string.
  std::optional<std::string> string_member(std::string_view key) const;
  // Replaces the first member with this key, or appends one.
  Value& set(std::string key, Value v);
  Value& push(Value v);

  // Compact JSON (strings escaped as write_string does).
  std::string encode() const;
  void encode_to(std::string& out) const;

 private:
  Kind kind_ = Kind::Null;
  bool b_ = false;
  std::string text_;
  std::vector<Value> elems_;
  std::vector<Member> members_;
};

struct Value::Member {
  std::string key;
  Value value;
};

// Members whose trimmed key is an optional sign and decimal digits within
// 64 bits and whose value is a string; later duplicates replace earlier ones.
std::unordered_map<int64_t, std::string> int_keyed_texts(const Value& object);
std::unordered_map<int64_t, std::string> int_keyed_texts(const std::vector<Value::Member>& members);

// First element whose "name", else whose "model", is a string equal to name.
const Value* find_named_entry(const std::vector<Value>& list, std::string_view name);

}  // namespace base::json
