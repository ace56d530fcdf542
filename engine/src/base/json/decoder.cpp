/*
 * Decodes JSON values straight from the input text, moving one position forward through it.
 * new_decoder scans the value's syntax first, and the later steps lean on that: they skip over
 * literals and look for closing quotes without checking the grammar again. The decode functions
 * choose by the first byte of the value, and on a mismatch build an error from the stack of keys
 * and indexes kept by push_key and push_index. Strings and keys are copied only where needed, so
 * several results are views into the input.
 */
#include "base/json/decoder.h"

#include <clocale>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>

#include <fmt/format.h>

#include "base/json/utf8_internal.h"
#include "base/unicode.h"

namespace base::json {

namespace {

// Bytes that end a number or literal.
struct DelimTable {
  // Indexed by byte value. Lookups cast to unsigned char first, since a plain char above 0x7F may
  // be negative.
  bool v[256];
  constexpr DelimTable() : v() {
    v[static_cast<unsigned char>(',')] = v[static_cast<unsigned char>(']')] = true;
    v[static_cast<unsigned char>('}')] = v[static_cast<unsigned char>(':')] = true;
    v[static_cast<unsigned char>(' ')] = v[static_cast<unsigned char>('\t')] = true;
    v[static_cast<unsigned char>('\n')] = v[static_cast<unsigned char>('\r')] = true;
  }
};
constexpr DelimTable kDelim;

// Expects a hex digit; other bytes are not detected and give a meaningless number.
inline int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}
inline char32_t hex4(const unsigned char* p) {
  return static_cast<char32_t>((hex_value(p[0]) << 12) | (hex_value(p[1]) << 8) | (hex_value(p[2]) << 4) |
                               hex_value(p[3]));
}

inline unsigned char ascii_lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }
inline bool is_ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Moves i forward by at least one byte even on invalid UTF-8, which reads as U+FFFD, so loops over
// it come to an end.
char32_t next_char(std::string_view s, size_t& i) {
  char32_t cp;
  int w = detail::utf8_decode(reinterpret_cast<const unsigned char*>(s.data()) + i, s.size() - i, &cp);
  if (w == 0) {
    ++i;
    return 0xFFFD;
  }
  i += static_cast<size_t>(w);
  return cp;
}

// Compares by character, not by byte, and ignores case for ASCII letters only. Lengths cannot be
// compared up front because a matching key may take more bytes than the name.
bool fold_match(std::string_view key, std::string_view name) {
  size_t i = 0, j = 0;
  while (i < key.size() && j < name.size()) {
    char32_t a = next_char(key, i);
    char32_t b = next_char(name, j);
    if (a == b) continue;
    if (is_ascii_letter(a) && is_ascii_letter(b) &&
        ascii_lower(static_cast<unsigned char>(a)) == ascii_lower(static_cast<unsigned char>(b)))
      continue;
    // U+017F (long s) and U+212A (Kelvin sign) are the non-ASCII characters whose simple case
    // folding is an ASCII letter. They are accepted in the key only, not in the table's name.
    if (a == 0x017F && (b == 's' || b == 'S')) continue;
    if (a == 0x212A && (b == 'k' || b == 'K')) continue;
    return false;
  }
  return i == key.size() && j == name.size();
}

}  // namespace

int FieldTable::lookup(std::string_view key) const {
  if (key.empty()) return -1;
  // The exact pass covers the whole table first, so an exact name wins over an earlier one that
  // differs only in case.
  for (size_t i = 0; i < names_.size(); ++i)
    if (names_[i] == key) return static_cast<int>(i);
  for (size_t i = 0; i < names_.size(); ++i)
    if (fold_match(key, names_[i])) return static_cast<int>(i);
  return -1;
}

Decoder::Decoder(std::string_view t, std::string s, std::string ty)
    : text(t), short_name(std::move(s)), type_name(std::move(ty)) {
  path_.reserve(8);
}

// Judges by the first byte alone. Whatever is not listed counts as a number, which holds only on
// text that has been scanned.
std::string_view Decoder::kind_here() {
  switch (peek()) {
    case '"': return "string";
    case '{': return "object";
    case '[': return "array";
    case 't':
    case 'f': return "bool";
    case 'n': return "null";
    default: return "number";
  }
}

// The closing quote of a string whose text starts at i; the text was
// checked when the decoder was made, so the quote is there.
static size_t closing_quote(const char* p, size_t i, size_t n) {
  // A quote closes the string when an even number of backslashes stands before it: after two
  // backslashes it closes, after one it is escaped and the search goes on behind it.
  for (;;) {
    const void* q = std::memchr(p + i, '"', n - i);
    size_t at = static_cast<size_t>(static_cast<const char*>(q) - p);
    size_t bs = 0;
    while (at - bs > i && p[at - bs - 1] == '\\') ++bs;
    if (bs % 2 == 0) return at;
    i = at + 1;
  }
}

void Decoder::skip_value() {
  const char* p = text.data();
  const size_t n = text.size();
  unsigned char c = peek();
  size_t i = pos;
  if (c == '"') {
    pos = closing_quote(p, i + 1, n) + 1;
    return;
  }
  if (c == '{' || c == '[') {
    // Both bracket kinds share one counter; that they pair up correctly is taken from the earlier
    // scan.
    size_t depth = 0;
    for (; i < n; ++i) {
      char b = p[i];
      if (b == '"') {
        // Strings are jumped over so that brackets inside them do not count. i lands on the
        // closing quote and the loop's increment steps past it.
        i = closing_quote(p, i + 1, n);
      } else if (b == '{' || b == '[') {
        ++depth;
      } else if (b == '}' || b == ']') {
        if (--depth == 0) {
          pos = i + 1;
          return;
        }
      }
    }
    pos = n;
    return;
  }
  while (i < n && !kDelim.v[static_cast<unsigned char>(p[i])]) ++i;
  pos = i;
}

void Decoder::unquote_into(std::string& out) {
  out.clear();
  // Called for its effect on pos, which the code below takes to be at the opening quote.
  peek();
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t i = pos + 1;
  for (;;) {
    size_t start = i;
    // A stretch that needs no treatment is appended in one go; the code below then deals with the
    // single byte that stopped it.
    i = detail::plain_run(p, i, n);
    out.append(reinterpret_cast<const char*>(p + start), i - start);
    if (i >= n) break;  // not reached on validated text
    unsigned char c = p[i];
    if (c == '"') {
      ++i;
      break;
    }
    if (c == '\\') {
      unsigned char e = p[i + 1];
      switch (e) {
        case 'b':
          out.push_back('\b');
          i += 2;
          continue;
        case 'f':
          out.push_back('\f');
          i += 2;
          continue;
        case 'n':
          out.push_back('\n');
          i += 2;
          continue;
        case 'r':
          out.push_back('\r');
          i += 2;
          continue;
        case 't':
          out.push_back('\t');
          i += 2;
          continue;
        case 'u': break;
        default:
          // Covers the quote, the backslash and the slash, which stand for themselves after a
          // backslash.
          out.push_back(static_cast<char>(e));
          i += 2;
          continue;
      }
      char32_t cp = hex4(p + i + 2);
      i += 6;
      if (cp >= 0xD800 && cp <= 0xDBFF) {
        if (i + 6 <= n && p[i] == '\\' && p[i + 1] == 'u') {
          char32_t lo = hex4(p + i + 2);
          if (lo >= 0xDC00 && lo <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
            i += 6;
          } else {
            // i is not moved past the second escape, so that one is decoded on its own in the next
            // round.
            cp = 0xFFFD;
          }
        } else {
          cp = 0xFFFD;
        }
      } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
        cp = 0xFFFD;
      }
      base::append_utf8(out, cp);
      continue;
    }
    char32_t cp;
    int w = detail::utf8_decode(p + i, n - i, &cp);
    if (w > 0) {
      out.append(reinterpret_cast<const char*>(p + i), static_cast<size_t>(w));
      i += static_cast<size_t>(w);
    } else {
      // Each undecodable byte is replaced separately, and decoding resumes at the byte after it.
      out.append(detail::kReplacement);
      ++i;
    }
  }
  pos = i;
}

std::string Decoder::unquote() {
  std::string s;
  unquote_into(s);
  return s;
}

// Gives the value's exact source text without leading space. It is a view, so it must not outlive
// the input.
std::string_view Decoder::raw_value() {
  size_t start = skip_space(text, pos);
  skip_value();
  return text.substr(start, pos - start);
}

std::string_view Decoder::number_text() {
  size_t start = skip_space(text, pos);
  pos = start;
  size_t i = start;
  while (i < text.size() && !kDelim.v[static_cast<unsigned char>(text[i])]) ++i;
  pos = i;
  return text.substr(start, i - start);
}

// A key that plain_run crosses up to its closing quote is returned as a view. Any other key, such
// as one with an escape, is decoded into owned storage.
Decoder::Key Decoder::read_key() {
  Key k;
  peek();
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  size_t i = pos + 1;
  i = detail::plain_run(p, i, text.size());
  if (i < text.size() && p[i] == '"') {
    k.view = text.substr(pos + 1, i - pos - 1);
    pos = i + 1;
  } else {
    unquote_into(k.owned);
    k.is_owned = true;
  }
  next_byte();  // the colon
  return k;
}

void Decoder::push_key(Key&& key) {
  // depth_ is the live length of the path; entries beyond it stay allocated for reuse. A reused
  // entry still holds old data, so each branch below has to set is_owned.
  if (depth_ == path_.size()) path_.emplace_back();
  PathEntry& e = path_[depth_++];
  e.is_index = false;
  std::string_view t = key.text();
  if (t.find_first_of("~/") != std::string_view::npos) {
    // '~' has to be replaced before '/', or the '~' of a new "~1" would be escaped again. "a/b~"
    // becomes "a~1b~0".
    e.owned = escape_path_element(escape_path_element(t, '~', "~0"), '/', "~1");
    e.is_owned = true;
  } else if (key.is_owned) {
    e.owned = std::move(key.owned);
    e.is_owned = true;
  } else {
    e.view = t;
    e.is_owned = false;
  }
}

void Decoder::push_index(size_t index) {
  if (depth_ == path_.size()) path_.emplace_back();
  PathEntry& e = path_[depth_++];
  e.is_index = true;
  e.index = index;
}

// Keys and indexes are joined with dots: the member b of the first element of list a reads
// "a.0.b".
std::string Decoder::path_text() const {
  std::string out;
  for (size_t i = 0; i < depth_; ++i) {
    if (i) out.push_back('.');
    const PathEntry& e = path_[i];
    if (e.is_index)
      out += std::to_string(e.index);
    else
      out += e.is_owned ? std::string_view(e.owned) : e.view;
  }
  return out;
}

base::Error Decoder::type_error(std::string_view kind, std::string_view type_text) const {
  if (depth_ == 0)
    return base::json::json_error(fmt::format("json: cannot unmarshal {} into Go value of type {}", kind, type_text));
  const PathEntry& last = path_[depth_ - 1];
  // The words "Go struct field " are dropped when the last path element is an index or a key made
  // only of digits. A string found for a request's id reads "json: cannot unmarshal string into Go
  // struct field request.id of type int64".
  bool digits = last.is_index;
  if (!digits) {
    std::string_view t = last.is_owned ? std::string_view(last.owned) : last.view;
    digits = !t.empty();
    for (char c : t)
      if (c < '0' || c > '9') digits = false;
  }
  return base::json::json_error(fmt::format("json: cannot unmarshal {} into {}{}.{} of type {}", kind,
                                            digits ? "" : "Go struct field ", short_name, path_text(), type_text));
}

base::Result<Decoder> new_decoder(std::string_view text, bool streaming, std::string short_name,
                                  std::string type_name) {
  size_t start = skip_space(text, 0);
  // Input with nothing but space is "EOF" only when streaming; otherwise the scan below reports
  // it. Streaming also tells a value that breaks off from one that never began.
  if (streaming && start >= text.size()) return base::json::json_error("EOF");
  ScanResult r = scan_value(text, start);
  if (r.status == ScanStatus::EndOfInput)
    return base::json::json_error(streaming ? "unexpected EOF" : "unexpected end of JSON input");
  if (r.status == ScanStatus::Error) return base::json::json_error(std::move(r.message));
  // Only whole-input decoding looks behind the value; a streaming caller may have more text there.
  if (!streaming) {
    size_t j = skip_space(text, r.pos);
    if (j < text.size()) return base::json::json_error(syntax_error(text.substr(j), "after top-level value"));
  }
  // The view is cut at the end of the value, so text.size() bounds that value alone. The caller's
  // buffer has to outlive the decoder.
  Decoder d(text.substr(0, r.pos), std::move(short_name), std::move(type_name));
  d.pos = start;
  return d;
}

base::Status decode_string(Decoder& d, std::string& target) {
  unsigned char c = d.peek();
  if (c == '"') {
    d.unquote_into(target);
    return ok();
  }
  // On scanned text an 'n' can only begin null. The target keeps what it held, unlike in
  // decode_optional_text, where null clears it.
  if (c == 'n') {
    d.pos += 4;
    return ok();
  }
  // pos still stands at the mismatched value here, whereas a number refused by decode_int for its
  // size or form has already been passed.
  return d.type_error(d.kind_here(), "string");
}

base::Status decode_int(Decoder& d, int64_t& target, std::string_view type_text) {
  unsigned char c = d.peek();
  if (c == 'n') {
    d.pos += 4;
    return ok();
  }
  if (c != '-' && (c < '0' || c > '9')) return d.type_error(d.kind_here(), type_text);
  std::string_view lit = d.number_text();
  int64_t v = 0;
  auto [ptr, ec] = std::from_chars(lit.data(), lit.data() + lit.size(), v);
  // The whole literal must be consumed: for "1e3" or "1.0" from_chars stops after the 1, so both
  // are type errors. target is not touched then.
  if (ec != std::errc() || ptr != lit.data() + lit.size())
    return d.type_error(fmt::format("number {}", lit), type_text);
  target = v;
  return ok();
}

base::Status decode_bool(Decoder& d, bool& target) {
  unsigned char c = d.peek();
  if (c == 't') {
    target = true;
    d.pos += 4;
    return ok();
  }
  if (c == 'f') {
    target = false;
    d.pos += 5;
    return ok();
  }
  if (c == 'n') {
    d.pos += 4;
    return ok();
  }
  return d.type_error(d.kind_here(), "bool");
}

namespace {
double strtod_c(const std::string& s) {
  // strtod follows the process locale, whose decimal point may be a comma, so a "C" locale is
  // created once and kept for the life of the process.
  static locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
  return strtod_l(s.c_str(), nullptr, c_locale);
}
}  // namespace

base::Status decode_float64(Decoder& d, double& target) {
  unsigned char c = d.peek();
  if (c == 'n') {
    d.pos += 4;
    return ok();
  }
  if (c != '-' && (c < '0' || c > '9')) return d.type_error(d.kind_here(), "float64");
  std::string_view lit = d.number_text();
  double v = 0;
  auto [ptr, ec] = std::from_chars(lit.data(), lit.data() + lit.size(), v);
  // from_chars uses the same code for too large and too small and leaves v unset. strtod tells
  // them apart: 1e400 gives infinity, refused below, and 1e-400 gives 0.
  if (ec == std::errc::result_out_of_range) {
    // Underflow rounds to zero (or a subnormal); only overflow is an error.
    v = strtod_c(std::string(lit));
  }
  if (!std::isfinite(v)) return d.type_error(fmt::format("number {}", lit), "float64");
  target = v;
  return ok();
}

base::Status decode_optional_text(Decoder& d, std::optional<std::string>& target) {
  if (d.take_null()) {
    target.reset();
    return ok();
  }
  // The value is created before decoding, so after a type error a previously unset target holds
  // empty text, not nothing.
  if (!target) target.emplace();
  return decode_string(d, *target);
}

base::Status decode_optional_flag(Decoder& d, std::optional<bool>& target) {
  if (d.take_null()) {
    target.reset();
    return ok();
  }
  if (!target) target.emplace(false);
  return decode_bool(d, *target);
}

base::Status decode_string_list(Decoder& d, std::vector<std::string>& target) {
  return decode_list(d, target, "[]string", [](Decoder& dec, std::string& s) { return decode_string(dec, s); });
}

std::string escape_path_element(std::string_view text, char byte, std::string_view replacement) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == byte)
      out.append(replacement);
    else
      out.push_back(c);
  }
  return out;
}

std::optional<std::vector<std::pair<std::string, std::string_view>>> raw_members(Decoder& d) {
  // A value that is not an object is reported as nullopt and not consumed, so the caller can still
  // decode it another way.
  if (d.peek() != '{') return std::nullopt;
  std::vector<std::pair<std::string, std::string_view>> out;
  ++d.pos;
  if (d.peek() == '}') {
    ++d.pos;
    return out;
  }
  for (;;) {
    // Keys are decoded copies while values stay raw views into the input. Members keep their
    // source order, and repeated keys are all listed.
    std::string key = d.unquote();
    d.next_byte();  // colon
    std::string_view raw = d.raw_value();
    out.emplace_back(std::move(key), raw);
    // On scanned text the byte after a member is either a comma or the closing brace, so anything
    // but the brace means another key follows.
    if (d.next_byte() == '}') break;
  }
  return out;
}

}  // namespace base::json
