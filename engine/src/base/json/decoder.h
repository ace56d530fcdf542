// Decoding validated JSON text into records.
//
// new_decoder() checks the whole text with the scanner first; only then do
// record decoders run, so they index the text without bounds worries and a
// syntax error always wins over a type mismatch. Errors are base::Error
// values of kind JsonError whose text is the exact decoder message.
//
// A record decoder is a FieldTable plus a switch on the table position:
//
//   struct QuitParams { int64_t attempt = 0; };
//   inline const base::json::FieldTable kQuitFields{"attempt"};
//
//   base::Status decode_quit(base::json::Decoder& d, std::string_view type_text,
//                              QuitParams& p) {
//     using namespace base::json;
//     return decode_record(d, type_text, kQuitFields, [&](Decoder& d, size_t field) {
//       switch (field) {
//         case 0: return decode_int(d, p.attempt, "int");
//       }
//       return base::Status{};
//     });
//   }
//
//   // top level: whole input, short name and type text for the messages
//   QuitParams p;
//   base::Status st = base::json::decode_json_struct(
//       text, false, "quitParams", "engine.quitParams",
//       [&](base::json::Decoder& d, std::string_view type) { return decode_quit(d, type, p); });
//
// Nested records call their own record decoder with their own type text;
// lists of records use decode_list. Keep-first records pass Mode::KeepFirst
// and a Status* that receives the first field error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json/error.h"
#include "base/errors.h"
#include "base/json/scanner.h"
#include "base/result.h"

namespace base::json {

// The ordered JSON member names of a record; the position identifies the field.
class FieldTable {
 public:
  FieldTable(std::initializer_list<std::string_view> names) : names_(names) {}
  // Exact match first, then the ASCII case-insensitive match (with U+017F
  // for s and U+212A for k in the key); -1 when not found.
  int lookup(std::string_view key) const;
  const std::vector<std::string_view>& names() const { return names_; }
  size_t size() const { return names_.size(); }

 private:
  std::vector<std::string_view> names_;
};

enum class Mode { Stop, KeepFirst };

class Decoder {
 public:
  // Trusts the text: make decoders with new_decoder, which checks it first.
  Decoder(std::string_view text, std::string short_name, std::string type_name);

  std::string_view text;
  size_t pos = 0;
  std::string short_name;
  std::string type_name;

  // Skips white space and returns the byte at the position (0 at the end).
  unsigned char peek() {
    pos = skip_space(text, pos);
    return pos < text.size() ? static_cast<unsigned char>(text[pos]) : 0;
  }
  // Skips white space and consumes one byte.
  unsigned char next_byte() {
    unsigned char c = peek();
    if (pos < text.size()) ++pos;
    return c;
  }
  // The kind of the value at the position, as named in messages.
  std::string_view kind_here();
  // Skips the value at the position (text already validated).
  void skip_value();
  // If the value at the position is null, skips it and returns true.
  bool take_null() {
    if (peek() != 'n') return false;
    pos += 4;
    return true;
  }

  // Decodes the string token at the position (after white space).
  std::string unquote();
  void unquote_into(std::string& out);
  // The exact text of the next value, a view into the input.
  std::string_view raw_value();
  // The literal of the number at the position.
  std::string_view number_text();

  // The message for a value of the wrong kind at the current path.
  base::Error type_error(std::string_view kind, std::string_view type_text) const;

  // Path of the member being decoded (for messages only).
  struct Key {
    std::string_view view;  // into the input when no escapes were present
    std::string owned;
    bool is_owned = false;
    std::string_view text() const { return is_owned ? std::string_view(owned) : view; }
  };
  // Reads a member key and the colon after it.
  Key read_key();
  size_t path_depth() const { return depth_; }
  void push_key(Key&& key);
  void push_index(size_t index);
  void pop_path() { --depth_; }
  void cut_path(size_t depth) { depth_ = depth; }
  std::string path_text() const;

 private:
  struct PathEntry {
    std::string_view view;
    std::string owned;
    bool is_owned = false;
    bool is_index = false;
    size_t index = 0;
  };
  std::vector<PathEntry> path_;
  size_t depth_ = 0;
};

// Checks the whole text and positions a decoder at its first value. In
// streaming mode whatever follows the first value is ignored.
base::Result<Decoder> new_decoder(std::string_view text, bool streaming, std::string short_name, std::string type_name);

// Value decoders. Each skips white space, reads one value and moves past it.
base::Status decode_string(Decoder& d, std::string& target);
base::Status decode_int(Decoder& d, int64_t& target, std::string_view type_text);
base::Status decode_bool(Decoder& d, bool& target);
base::Status decode_float64(Decoder& d, double& target);
base::Status decode_optional_text(Decoder& d, std::optional<std::string>& target);
base::Status decode_optional_flag(Decoder& d, std::optional<bool>& target);
base::Status decode_string_list(Decoder& d, std::vector<std::string>& target);
inline std::string_view raw_value(Decoder& d) { return d.raw_value(); }

// Replaces every occurrence of `byte` in text by `replacement`.
std::string escape_path_element(std::string_view text, char byte, std::string_view replacement);

// Every member of an object as (key, raw value), in input order with
// duplicates; nullopt when the value is not an object.
std::optional<std::vector<std::pair<std::string, std::string_view>>> raw_members(Decoder& d);

// A record. `field(d, position)` decodes the member at table position.
template <class F>
base::Status decode_record(Decoder& d, std::string_view type_text, const FieldTable& table, F&& field,
                           Mode mode = Mode::Stop, base::Status* first_error = nullptr) {
  unsigned char c = d.peek();
  if (c == 'n') {
    d.pos += 4;
    return {};
  }
  if (c != '{') return d.type_error(d.kind_here(), type_text);
  ++d.pos;
  if (d.peek() == '}') {
    ++d.pos;
    return {};
  }
  const size_t depth = d.path_depth();
  for (;;) {
    Decoder::Key key = d.read_key();
    int idx = table.lookup(key.text());
    if (idx < 0) {
      d.skip_value();
    } else {
      d.push_key(std::move(key));
      const size_t start = skip_space(d.text, d.pos);
      base::Status s = field(d, static_cast<size_t>(idx));
      if (!s.ok()) {
        if (mode == Mode::Stop) return s;
        if (first_error && first_error->ok()) *first_error = std::move(s);
        d.cut_path(depth);
        d.pos = start;
        d.skip_value();
      } else {
        d.pop_path();
      }
    }
    if (d.next_byte() == '}') return {};
  }
}

// A JSON array into a list: null empties it; element i is decoded over the
// existing element or a new default one; the list is cut to the count read.
template <class T, class F>
base::Status decode_list(Decoder& d, std::vector<T>& list, std::string_view type_text, F&& element) {
  unsigned char c = d.peek();
  if (c == 'n') {
    d.pos += 4;
    list.clear();
    return {};
  }
  if (c != '[') return d.type_error(d.kind_here(), type_text);
  ++d.pos;
  size_t n = 0;
  if (d.peek() == ']') {
    ++d.pos;
    list.clear();
    return {};
  }
  for (;;) {
    if (list.size() < n + 1) list.emplace_back();
    d.push_index(n);
    base::Status s = element(d, list[n]);
    if (!s.ok()) return s;
    d.pop_path();
    ++n;
    if (d.next_byte() == ']') break;
  }
  if (list.size() > n) list.erase(list.begin() + static_cast<std::ptrdiff_t>(n), list.end());
  return {};
}

// new_decoder, then record(decoder, type_name).
template <class F>
base::Status decode_json_struct(std::string_view text, bool streaming, std::string short_name, std::string type_name,
                                F&& record) {
  auto d = new_decoder(text, streaming, std::move(short_name), std::move(type_name));
  if (!d.ok()) return std::move(d).error();
  Decoder& dec = *d;
  return record(dec, std::string_view(dec.type_name));
}

}  // namespace base::json
