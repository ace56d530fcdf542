// Command-line flags: "-name value", "-name=value", "--name" forms, a usage
// text, and "-h"/"-help" answered with the usage and the ErrHelp kind.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/output.h"
#include "base/result.h"

namespace base {

namespace kind {
inline constexpr std::string_view ErrHelp = "ErrHelp";
}
// "flag: help requested", kind ErrHelp.
Error err_help();

// A flag's value: text, boolean or signed 64-bit integer.
using FlagValue = std::variant<std::string, bool, int64_t>;

// Sets `value` (keeping its kind) from text; gives "parse error" or
// "value out of range" on failure.
std::optional<std::string> set_flag_value(FlagValue& value, std::string_view text);
// Decimal integer, "true"/"false", or the text itself.
std::string flag_value_text(const FlagValue& value);
// The integer syntax of the flags: sign, 0b/0o/0x or leading-0 octal, "_"
// between digits. Error text as set_flag_value.
std::optional<std::string> parse_flag_int(std::string_view text, int64_t& out);

struct Flag {
  std::string name;
  std::string usage;
  FlagValue value;
  std::string default_text;
};

class FlagSet {
 public:
  // The usage header is "Usage of {name}:\n". Messages and usage go to `out`.
  FlagSet(std::string name, Output& out);

  // Defines a flag (appended; an earlier one of the same name is found first).
  // The returned reference stays valid for the set's lifetime.
  Flag& define(std::string name, FlagValue initial, std::string usage);
  const std::string& string_flag(std::string name, std::string initial, std::string usage);
  const bool& bool_flag(std::string name, bool initial, std::string usage);
  const int64_t& int_flag(std::string name, int64_t initial, std::string usage);

  // Parses the arguments that follow the program name. Stops at the first
  // non-flag, "-" or "--" (consumed). Errors: ErrHelp, or a message error
  // whose text was written to the output followed by the usage.
  Status parse(const std::vector<std::string>& args);

  // Unconsumed arguments after the last parse.
  const std::vector<std::string>& args() const { return remaining_; }

  // First flag of that name, or null.
  const Flag* lookup(std::string_view name) const;
  // Current text value of a text flag ("" when undefined or of another kind).
  std::string string_value(std::string_view name) const;

  const std::deque<Flag>& flags() const { return flags_; }
  const std::string& name() const { return name_; }

  // The usage header and one entry per flag, sorted by name.
  std::string usage_text() const;
  // The entries alone.
  std::string usage_entries() const;
  void print_usage();
  // Writes message + "\n", then the usage; gives the message as an error.
  Error fail_usage(const std::string& message);
  void write_output(std::string_view bytes);

 private:
  Flag* find(std::string_view name);

  std::string name_;
  std::string header_;
  Output* out_;
  std::deque<Flag> flags_;
  std::vector<std::string> remaining_;
};

}  // namespace base
