// The JSON syntax scanner: validates one value in a byte text, iteratively,
// with a 10000-level depth limit. Its messages reach users unchanged.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace base::json {

inline constexpr size_t max_depth = 10000;

enum class ScanStatus { Complete, EndOfInput, Error };

struct ScanResult {
  ScanStatus status = ScanStatus::Complete;
  size_t pos = 0;       // Complete: the position just after the value.
  std::string message;  // Error: the message.

  bool complete() const { return status == ScanStatus::Complete; }
};

inline bool is_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Position of the first non-white-space byte at or after pos.
inline size_t skip_space(std::string_view text, size_t pos) {
  while (pos < text.size() && is_space(static_cast<unsigned char>(text[pos]))) ++pos;
  return pos;
}

// Skips white space, then validates exactly one value.
ScanResult scan_value(std::string_view text, size_t pos);
// pos is at the opening quote.
ScanResult scan_string(std::string_view text, size_t pos);
// pos is at '-' or a digit.
ScanResult scan_number(std::string_view text, size_t pos);
// literal is "true", "false" or "null".
ScanResult scan_literal(std::string_view text, size_t pos, std::string_view literal);
// Skips white space, a key string, white space and the colon; pos after ':'.
ScanResult scan_key(std::string_view text, size_t pos);

// "invalid character {} {}" with the character that starts `rest`.
std::string syntax_error(std::string_view rest, std::string_view context);
// "invalid escape sequence {} in string".
std::string escape_error(std::string_view escape);

}  // namespace base::json
