/*
 * Validates JSON syntax over a byte view without building any values. scan_value walks one value,
 * hands strings, numbers, literals and object keys to the other scanners, and returns at once when
 * one of them does not finish. Positions are byte offsets into the whole text, so each scanner
 * resumes where the previous one stopped. EndOfInput means that more bytes could still make the
 * text valid, while Error means that none could. Bytes after the value are not looked at, so a
 * caller that wants nothing else there must check for itself.
 */
#include "base/json/scanner.h"

#include <fmt/format.h>

#include "base/json/utf8_internal.h"
#include "base/strconv.h"
#include "base/unicode.h"

namespace base::json {

namespace {

inline bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
inline bool is_hex(unsigned char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

ScanResult eoi(size_t pos) { return {ScanStatus::EndOfInput, pos, {}}; }
ScanResult done(size_t pos) { return {ScanStatus::Complete, pos, {}}; }
ScanResult fail(size_t pos, std::string msg) { return {ScanStatus::Error, pos, std::move(msg)}; }

// pos may equal text.size(), which reports '' as the character, but must not exceed it, because
// substr throws beyond the end.
ScanResult fail_at(std::string_view text, size_t pos, std::string_view context) {
  return fail(pos, syntax_error(text.substr(pos), context));
}

}  // namespace

std::string syntax_error(std::string_view rest, std::string_view context) {
  std::string ch;
  const auto* p = reinterpret_cast<const unsigned char*>(rest.data());
  char32_t cp;
  int w = rest.empty() ? 0 : detail::utf8_decode(p, rest.size(), &cp);
  // A character that decodes is quoted whole, even if it has several bytes; a byte that does not
  // decode is shown in hex, so ff gives '\xff'.
  if (w > 0) {
    ch = base::quote(rest.substr(0, static_cast<size_t>(w)), '\'');
  } else if (!rest.empty()) {
    ch = fmt::format("'\\x{:x}'", p[0]);
  } else {
    ch = "''";
  }
  return fmt::format("invalid character {} {}", ch, context);
}

std::string escape_error(std::string_view escape) {
  bool plain = true;
  const auto* p = reinterpret_cast<const unsigned char*>(escape.data());
  for (size_t i = 0; i < escape.size() && plain;) {
    char32_t cp;
    int w = detail::utf8_decode(p + i, escape.size() - i, &cp);
    // One character that would be unclear between backquotes, such as a space or a backquote
    // itself, switches the whole escape to the double-quoted form.
    if (w == 0 || cp == U'`' || cp == 0xFFFD || base::is_white_space(cp) || !base::is_print(cp)) {
      plain = false;
      break;
    }
    i += static_cast<size_t>(w);
  }
  std::string shown;
  if (plain) {
    shown.reserve(escape.size() + 2);
    shown.push_back('`');
    shown.append(escape.data(), escape.size());
    shown.push_back('`');
  } else {
    shown = base::quote(escape, '"');
  }
  return fmt::format("invalid escape sequence {} in string", shown);
}

ScanResult scan_string(std::string_view text, size_t pos) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t i = pos + 1;
  for (;;) {
    i = detail::plain_run(p, i, n);
    if (i >= n) return eoi(i);
    unsigned char c = p[i];
    if (c == '"') return done(i + 1);
    if (c == '\\') {
      // A backslash as the last byte may still become a valid escape, so this is incomplete input,
      // not an error.
      if (i + 1 >= n) return eoi(i);
      unsigned char e = p[i + 1];
      switch (e) {
        case '"':
        case '/':
        case '\\':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't': i += 2; continue;
        case 'u': {
          // The byte at i + 1 exists, so i + 2 <= n and this unsigned subtraction cannot wrap.
          size_t avail = n - (i + 2);
          if (avail >= 4) {
            if (is_hex(p[i + 2]) && is_hex(p[i + 3]) && is_hex(p[i + 4]) && is_hex(p[i + 5])) {
              i += 6;
              continue;
            }
            return fail(i, escape_error(text.substr(i, 6)));
          }
          for (size_t k = i + 2; k < n; ++k)
            if (!is_hex(p[k])) return fail(i, escape_error(text.substr(i)));
          return eoi(n);
        }
        default: return fail(i, escape_error(text.substr(i, 2)));
      }
    }
    if (c < 0x20) return fail_at(text, i, "in string");
    char32_t cp;
    int w = detail::utf8_decode(p + i, n - i, &cp);
    if (w > 0) {
      i += static_cast<size_t>(w);
    } else {
      // A multi-byte character cut off by the end of the text counts as incomplete. Other
      // malformed bytes are stepped over one at a time and are not errors.
      if (detail::utf8_truncated_prefix(p + i, n - i)) return eoi(n);
      ++i;
    }
  }
}

ScanResult scan_number(std::string_view text, size_t pos) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t i = pos;
  // Reads p[i] without a bounds check, so pos must be inside the text.
  if (p[i] == '-') {
    ++i;
    if (i >= n) return eoi(i);
  }
  // A leading zero ends the integer part: 012 completes after the 0, and in [012] the 1 is then
  // refused after the array element.
  if (p[i] == '0') {
    ++i;
  } else if (p[i] >= '1' && p[i] <= '9') {
    ++i;
    while (i < n && is_digit(p[i])) ++i;
  } else {
    return fail_at(text, i, "in numeric literal");
  }
  if (i < n && p[i] == '.') {
    ++i;
    if (i >= n) return eoi(i);
    if (!is_digit(p[i])) return fail_at(text, i, "in numeric literal");
    while (i < n && is_digit(p[i])) ++i;
  }
  if (i < n && (p[i] == 'e' || p[i] == 'E')) {
    ++i;
    if (i >= n) return eoi(i);
    if (p[i] == '+' || p[i] == '-') {
      ++i;
      if (i >= n) return eoi(i);
    }
    if (!is_digit(p[i])) return fail_at(text, i, "in numeric literal");
    while (i < n && is_digit(p[i])) ++i;
  }
  // Numbers have no terminator, so 12 at the end of the text is Complete, while 12. and 12e are
  // EndOfInput.
  return done(i);
}

ScanResult scan_literal(std::string_view text, size_t pos, std::string_view literal) {
  for (size_t k = 0; k < literal.size(); ++k) {
    // The length is tested before the byte: tru is EndOfInput, while trx is an Error at the x that
    // names 'u' as expected.
    if (pos + k >= text.size()) return eoi(pos + k);
    if (text[pos + k] != literal[k]) {
      std::string expected = base::quote(literal.substr(k, 1), '\'');
      return fail_at(text, pos + k, fmt::format("in literal {} (expecting {})", literal, expected));
    }
  }
  return done(pos + literal.size());
}

ScanResult scan_key(std::string_view text, size_t pos) {
  size_t i = skip_space(text, pos);
  if (i >= text.size()) return eoi(i);
  if (text[i] != '"') return fail_at(text, i, "looking for beginning of object key string");
  ScanResult r = scan_string(text, i);
  if (!r.complete()) return r;
  i = skip_space(text, r.pos);
  if (i >= text.size()) return eoi(i);
  if (text[i] != ':') return fail_at(text, i, "after object key");
  return done(i + 1);
}

ScanResult scan_value(std::string_view text, size_t pos) {
  const size_t n = text.size();
  // Nesting costs one byte per level here instead of a call frame.
  std::string stack;  // open brackets
  size_t i = pos;
  for (;;) {
    // A value starts here.
    i = skip_space(text, i);
    if (i >= n) return eoi(i);
    unsigned char c = static_cast<unsigned char>(text[i]);
    bool opened = false;
    switch (c) {
      case '"': {
        ScanResult r = scan_string(text, i);
        if (!r.complete()) return r;
        i = r.pos;
        break;
      }
      case '-':
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9': {
        ScanResult r = scan_number(text, i);
        if (!r.complete()) return r;
        i = r.pos;
        break;
      }
      case 't':
      case 'f':
      case 'n': {
        ScanResult r = scan_literal(text, i, c == 't' ? "true" : c == 'f' ? "false" : "null");
        if (!r.complete()) return r;
        i = r.pos;
        break;
      }
      case '[':
      case '{': {
        // Tested before the push, so 10000 levels pass and the next opening bracket fails, even
        // one of an empty pair.
        if (stack.size() >= max_depth) return fail(i, "exceeded max depth");
        size_t j = skip_space(text, i + 1);
        if (j >= n) return eoi(j);
        char closer = c == '[' ? ']' : '}';
        // An empty container is a finished value and is never pushed. As closers are accepted here
        // and after a value, but not after a comma, [1,] fails.
        if (text[j] == closer) {
          i = j + 1;
          break;
        }
        stack.push_back(static_cast<char>(c));
        if (c == '{') {
          // The first key is consumed now, so that for both container kinds i ends up where a
          // value must start.
          ScanResult r = scan_key(text, j);
          if (!r.complete()) return r;
          i = r.pos;
        } else {
          i = j;
        }
        opened = true;
        break;
      }
      default: return fail_at(text, i, "looking for beginning of value");
    }
    if (opened) continue;
    // After a complete value.
    bool next_value = false;
    // One value can close several containers: in [[1]] the loop pops twice, and the empty stack
    // then ends the scan before any trailing space is skipped.
    while (!next_value) {
      if (stack.empty()) return done(i);
      i = skip_space(text, i);
      if (i >= n) return eoi(i);
      char t = text[i];
      if (stack.back() == '[') {
        if (t == ']') {
          stack.pop_back();
          ++i;
        } else if (t == ',') {
          ++i;
          next_value = true;
        } else {
          return fail_at(text, i, "after array element");
        }
      } else {
        if (t == '}') {
          stack.pop_back();
          ++i;
        } else if (t == ',') {
          // A key must follow the comma, so {"a":1,} fails at the brace.
          ScanResult r = scan_key(text, i + 1);
          if (!r.complete()) return r;
          i = r.pos;
          next_value = true;
        } else {
          return fail_at(text, i, "after object key:value pair");
        }
      }
    }
  }
}

}  // namespace base::json
