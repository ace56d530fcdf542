/*
 * Builds, parses, searches and encodes a JSON tree. Parsing first lets new_decoder check the whole
 * text, then walks it with an explicit stack and no further syntax checks; encoding walks the tree
 * with a stack of its own. Numbers stay literal text from parse to encode and are converted when a
 * caller asks for a double or an integer.
 */
#include "base/json/value.h"

#include <charconv>
#include <cstdlib>

#include "base/json/decoder.h"
#include "base/json/encoder.h"
#include "base/unicode.h"

namespace base::json {

Value Value::boolean(bool b) {
  Value v;
  v.kind_ = Kind::Bool;
  v.b_ = b;
  return v;
}
Value Value::integer(int64_t i) { return number_literal(std::to_string(i)); }
Value Value::number(double d) {
  // format_float gives no text for a value JSON cannot express, and the default Value stands for
  // null.
  auto s = format_float(64, d);
  if (!s) return Value();
  return number_literal(std::move(*s));
}
Value Value::number_literal(std::string literal) {
  Value v;
  v.kind_ = Kind::Number;
  v.text_ = std::move(literal);
  return v;
}
Value Value::string(std::string text) {
  Value v;
  v.kind_ = Kind::String;
  v.text_ = std::move(text);
  return v;
}
Value Value::array(std::vector<Value> elements) {
  Value v;
  v.kind_ = Kind::Array;
  v.elems_ = std::move(elements);
  return v;
}
Value Value::object() {
  Value v;
  v.kind_ = Kind::Object;
  return v;
}

base::Result<Value> Value::parse(std::string_view text) {
  auto dr = new_decoder(text, false, "", "");
  if (!dr.ok()) return std::move(dr).error();
  Decoder& d = *dr;
  // Containers being filled, innermost last; keys wait beside their object.
  struct Frame {
    Value v;
    std::string key;
  };
  // Each frame is an open container. For an object, the frame's key has already been read and
  // waits for its value.
  std::vector<Frame> stack;
  Value result;
  for (;;) {
    // Read one value (or open a container).
    Value v;
    bool have = true;
    unsigned char c = d.peek();
    switch (c) {
      case '"': v = Value::string(d.unquote()); break;
      case 't':
        // The text is already known to be valid, so the first letter identifies the literal and
        // the position can jump over it.
        d.pos += 4;
        v = Value::boolean(true);
        break;
      case 'f':
        d.pos += 5;
        v = Value::boolean(false);
        break;
      // v is null by default, so there is nothing to assign.
      case 'n': d.pos += 4; break;
      case '{':
      case '[': {
        ++d.pos;
        Frame f;
        f.v = c == '{' ? Value::object() : Value::array();
        unsigned char next = d.peek();
        // An empty container is complete at once and is placed like a scalar, without a frame.
        if (next == (c == '{' ? '}' : ']')) {
          ++d.pos;
          v = std::move(f.v);
          break;
        }
        if (c == '{') {
          f.key = d.unquote();
          // Consumes the colon after the key.
          d.next_byte();
        }
        stack.push_back(std::move(f));
        have = false;
        break;
      }
      default: v = Value::number_literal(std::string(d.number_text())); break;
    }
    if (!have) continue;
    // Place the value; close finished containers.
    for (;;) {
      if (stack.empty()) return v;
      Frame& top = stack.back();
      if (top.v.kind_ == Kind::Array)
        top.v.elems_.push_back(std::move(v));
      else
        top.v.members_.push_back(Member{std::move(top.key), std::move(v)});
      // In valid text this is a comma or the bracket that closes top, so anything but a comma
      // means the container is finished.
      unsigned char sep = d.next_byte();
      if (sep == ',') {
        if (top.v.kind_ == Kind::Object) {
          top.key = d.unquote();
          d.next_byte();
        }
        break;
      }
      // The finished container becomes the value to place in its parent. For {"a":[1]}, the ']'
      // hands [1] to the object under "a", then the '}' returns the object. The move comes before
      // pop_back because top refers into the stack.
      v = std::move(top.v);
      stack.pop_back();
    }
  }
}

double Value::as_double() const {
  if (kind_ != Kind::Number) return 0;
  double d = 0;
  auto r = std::from_chars(text_.data(), text_.data() + text_.size(), d);
  // from_chars leaves d untouched when out of range, so strtod supplies the limit: 1e999 becomes
  // infinity.
  if (r.ec == std::errc::result_out_of_range) return std::strtod(text_.c_str(), nullptr);
  return d;
}

std::optional<int64_t> Value::as_int() const {
  if (kind_ != Kind::Number) return std::nullopt;
  int64_t v = 0;
  auto r = std::from_chars(text_.data(), text_.data() + text_.size(), v);
  // Both checks are needed: 1.5 parses as 1 but stops at the point, and a literal beyond 64 bits
  // sets an error.
  if (r.ec != std::errc() || r.ptr != text_.data() + text_.size()) return std::nullopt;
  return v;
}

const Value* Value::find(std::string_view key) const {
  if (kind_ != Kind::Object) return nullptr;
  for (const auto& m : members_)
    if (m.key == key) return &m.value;
  return nullptr;
}
Value* Value::find(std::string_view key) { return const_cast<Value*>(static_cast<const Value*>(this)->find(key)); }

std::optional<std::string> Value::string_member(std::string_view key) const {
  const Value* v = find(key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->text_;
}

Value& Value::set(std::string key, Value v) {
  // A value of another kind is discarded and becomes an empty object.
  if (kind_ != Kind::Object) { *this = object(); }
  for (auto& m : members_)
    if (m.key == key) {
      m.value = std::move(v);
      return m.value;
    }
  members_.push_back(Member{std::move(key), std::move(v)});
  // The reference holds until the member list grows or changes again.
  return members_.back().value;
}

Value& Value::push(Value v) {
  if (kind_ != Kind::Array) *this = array();
  elems_.push_back(std::move(v));
  return elems_.back();
}

void Value::encode_to(std::string& out) const {
  // Iterative, so that deep documents do not exhaust the stack.
  struct Item {
    const Value* v;
    // Index of the next child to write; nonzero also means that a comma is due.
    size_t next;
  };
  std::vector<Item> stack;
  // Writes a scalar completely, but for a container just the opening bracket, leaving its children
  // to the loop below.
  auto open = [&](const Value* v) {
    switch (v->kind_) {
      case Kind::Null: out.append("null"); return;
      case Kind::Bool: out.append(v->b_ ? "true" : "false"); return;
      case Kind::Number: out.append(v->text_.empty() ? "0" : v->text_); return;
      case Kind::String: write_string(out, v->text_); return;
      case Kind::Array:
        out.push_back('[');
        stack.push_back({v, 0});
        return;
      case Kind::Object:
        out.push_back('{');
        stack.push_back({v, 0});
        return;
    }
  };
  open(this);
  while (!stack.empty()) {
    Item& it = stack.back();
    const Value* v = it.v;
    if (v->kind_ == Kind::Array) {
      if (it.next == v->elems_.size()) {
        out.push_back(']');
        stack.pop_back();
        continue;
      }
      if (it.next) out.push_back(',');
      // The index moves on before open is called, because open may grow the stack and leave it
      // dangling.
      const Value* child = &v->elems_[it.next++];
      open(child);
    } else {
      if (it.next == v->members_.size()) {
        out.push_back('}');
        stack.pop_back();
        continue;
      }
      if (it.next) out.push_back(',');
      const Member& m = v->members_[it.next++];
      write_string(out, m.key);
      out.push_back(':');
      open(&m.value);
    }
  }
}

std::string Value::encode() const {
  std::string s;
  encode_to(s);
  return s;
}

std::unordered_map<int64_t, std::string> int_keyed_texts(const std::vector<Value::Member>& members) {
  std::unordered_map<int64_t, std::string> out;
  for (const auto& m : members) {
    std::string_view k = base::trim_space(m.key);
    size_t i = 0;
    if (!k.empty() && (k[0] == '+' || k[0] == '-')) i = 1;
    // A sign alone or an empty key has no digits.
    if (i >= k.size()) continue;
    bool digits = true;
    for (size_t j = i; j < k.size(); ++j)
      if (k[j] < '0' || k[j] > '9') digits = false;
    if (!digits) continue;
    // from_chars accepts a minus but no plus, so "+8" is passed as "8".
    std::string_view num = k[0] == '+' ? k.substr(1) : k;
    int64_t v = 0;
    auto r = std::from_chars(num.data(), num.data() + num.size(), v);
    if (r.ec != std::errc() || r.ptr != num.data() + num.size()) continue;
    if (!m.value.is_string()) continue;
    out[v] = m.value.text();
  }
  return out;
}

std::unordered_map<int64_t, std::string> int_keyed_texts(const Value& object) {
  return int_keyed_texts(object.members());
}

const Value* find_named_entry(const std::vector<Value>& list, std::string_view name) {
  for (const auto& e : list) {
    if (!e.is_object()) continue;
    // Both members are tried on one element before the next, so an earlier match by model wins
    // over a later match by name.
    for (std::string_view member : {std::string_view("name"), std::string_view("model")}) {
      const Value* v = e.find(member);
      if (v && v->is_string() && v->text() == name) return &e;
    }
  }
  return nullptr;
}

}  // namespace base::json
