/*
 * Holds a set of named flags, fills them from command-line arguments and prints their usage.
 * Definitions go into a deque, and the typed definers hand out references into it, so a caller
 * reads the parsed result through the reference it got earlier. parse looks a flag up by name,
 * then stores its text through set_flag_value, except that a bare boolean is set directly. Syntax
 * and value failures go through fail_usage, which writes to the output before giving the error
 * back.
 */
#include "base/flag.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/strconv.h"

namespace base {

Error err_help() { return Error("flag: help requested", kind::ErrHelp); }

namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Underscores may stand only between digits (a base prefix counts as one).
bool underscores_ok(std::string_view s) {
  // saw is the class of the previous character: '^' at the start, '0' for a digit or base prefix,
  // '_' for an underscore, '!' for anything else. So "0x_1f" passes, while "1__0" and "1_" fail.
  char saw = '^';
  size_t i = 0;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0' && (lower(s[1]) == 'b' || lower(s[1]) == 'o' || lower(s[1]) == 'x')) {
    i = 2;
    saw = '0';
    hex = lower(s[1]) == 'x';
  }
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if ((c >= '0' && c <= '9') || (hex && lower(c) >= 'a' && lower(c) <= 'f')) {
      saw = '0';
      continue;
    }
    if (c == '_') {
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    if (saw == '_') return false;
    saw = '!';
  }
  return saw != '_';
}

// The placeholder printed after the flag's name in the usage. A boolean has none because it needs
// no value.
const char* value_kind_name(const FlagValue& v) {
  switch (v.index()) {
    case 0: return "string";
    case 1: return "";
    default: return "int";
  }
}

// The text of each kind's zero value; usage_entries leaves out a default equal to it.
const char* zero_default(const FlagValue& v) {
  switch (v.index()) {
    case 0: return "";
    case 1: return "false";
    default: return "0";
  }
}

}  // namespace

// out is written only on success; on any error the caller's value stays as it was.
std::optional<std::string> parse_flag_int(std::string_view text, int64_t& out) {
  const std::string parse_error = "parse error", out_of_range = "value out of range";
  if (text.empty()) return parse_error;
  std::string_view s = text;
  bool negative = false;
  if (s[0] == '+' || s[0] == '-') {
    negative = s[0] == '-';
    s.remove_prefix(1);
    if (s.empty()) return parse_error;
  }
  unsigned base = 10;
  if (s[0] == '0') {
    // At least one character must follow the prefix. A bare "0x" falls into the octal branch,
    // where 'x' counts as digit 33 and is refused.
    if (s.size() > 2 && (lower(s[1]) == 'b' || lower(s[1]) == 'o' || lower(s[1]) == 'x')) {
      base = lower(s[1]) == 'b' ? 2 : lower(s[1]) == 'o' ? 8 : 16;
      s.remove_prefix(2);
    } else {
      // "010" is 8 and "08" is a parse error. A lone "0" leaves s empty, so the loop does not run
      // and the result is 0.
      base = 8;
      s.remove_prefix(1);
    }
  }
  bool underscore = false;
  uint64_t mag = 0;
  for (const char c : s) {
    if (c == '_') {
      underscore = true;
      continue;
    }
    unsigned d;
    if (c >= '0' && c <= '9')
      d = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'z')
      d = static_cast<unsigned>(c - 'a') + 10;
    else if (c >= 'A' && c <= 'Z')
      d = static_cast<unsigned>(c - 'A') + 10;
    else
      return parse_error;
    if (d >= base) return parse_error;
    // Tested before multiplying, because mag * base + d would otherwise wrap around unnoticed.
    if (mag > (UINT64_MAX - d) / base) return out_of_range;
    mag = mag * base + d;
  }
  // The whole text is checked, not s, since an underscore directly after a base prefix is allowed
  // and the prefix has been removed from s.
  if (underscore && !underscores_ok(text)) return parse_error;
  constexpr uint64_t kMaxPos = static_cast<uint64_t>(INT64_MAX);
  if (!negative && mag > kMaxPos) return out_of_range;
  // The negative side reaches one further: 9223372036854775808 is accepted only with a minus sign.
  if (negative && mag > kMaxPos + 1) return out_of_range;
  // The subtraction is unsigned, so the magnitude of the lowest int64_t is negated without signed
  // overflow.
  out = negative ? static_cast<int64_t>(0 - mag) : static_cast<int64_t>(mag);
  return std::nullopt;
}

// The alternative held by value selects the syntax. On failure value is left unchanged.
std::optional<std::string> set_flag_value(FlagValue& value, std::string_view text) {
  if (auto* s = std::get_if<std::string>(&value)) {
    s->assign(text);
    return std::nullopt;
  }
  if (auto* b = std::get_if<bool>(&value)) {
    static constexpr std::string_view kTrue[] = {"1", "t", "T", "TRUE", "true", "True"};
    static constexpr std::string_view kFalse[] = {"0", "f", "F", "FALSE", "false", "False"};
    if (std::find(std::begin(kTrue), std::end(kTrue), text) != std::end(kTrue)) {
      *b = true;
      return std::nullopt;
    }
    if (std::find(std::begin(kFalse), std::end(kFalse), text) != std::end(kFalse)) {
      *b = false;
      return std::nullopt;
    }
    return std::string("parse error");
  }
  int64_t v = 0;
  if (auto err = parse_flag_int(text, v)) return err;
  std::get<int64_t>(value) = v;
  return std::nullopt;
}

std::string flag_value_text(const FlagValue& value) {
  if (auto* s = std::get_if<std::string>(&value)) return *s;
  if (auto* b = std::get_if<bool>(&value)) return *b ? "true" : "false";
  return fmt::format("{}", std::get<int64_t>(value));
}

FlagSet::FlagSet(std::string name, Output& out)
    : name_(std::move(name)), header_(fmt::format("Usage of {}:\n", name_)), out_(&out) {}

Flag& FlagSet::define(std::string name, FlagValue initial, std::string usage) {
  // Must be taken before initial is moved into the flag below.
  std::string def = flag_value_text(initial);
  flags_.push_back(Flag{std::move(name), std::move(usage), std::move(initial), std::move(def)});
  return flags_.back();
}

// The reference points inside the variant stored in the deque, so it shows what parse stores
// later. It holds only while that variant keeps its text alternative; the same goes for the
// boolean and integer forms.
const std::string& FlagSet::string_flag(std::string name, std::string initial, std::string usage) {
  return std::get<std::string>(define(std::move(name), std::move(initial), std::move(usage)).value);
}

const bool& FlagSet::bool_flag(std::string name, bool initial, std::string usage) {
  return std::get<bool>(define(std::move(name), initial, std::move(usage)).value);
}

const int64_t& FlagSet::int_flag(std::string name, int64_t initial, std::string usage) {
  return std::get<int64_t>(define(std::move(name), initial, std::move(usage)).value);
}

const Flag* FlagSet::lookup(std::string_view name) const {
  for (const Flag& f : flags_)
    if (f.name == name) return &f;
  return nullptr;
}

Flag* FlagSet::find(std::string_view name) { return const_cast<Flag*>(lookup(name)); }

std::string FlagSet::string_value(std::string_view name) const {
  const Flag* f = lookup(name);
  if (!f) return "";
  if (auto* s = std::get_if<std::string>(&f->value)) return *s;
  return "";
}

void FlagSet::write_output(std::string_view bytes) { out_->write(bytes); }

std::string FlagSet::usage_text() const { return header_ + usage_entries(); }

std::string FlagSet::usage_entries() const {
  std::vector<const Flag*> sorted;
  for (const Flag& f : flags_) sorted.push_back(&f);
  // Sorting pointers leaves the definition order in flags_ alone, which lookup depends on for
  // duplicates. The stable sort lists flags of the same name in that order too.
  std::stable_sort(sorted.begin(), sorted.end(), [](const Flag* a, const Flag* b) { return a->name < b->name; });
  std::string entries;
  for (const Flag* f : sorted) {
    std::string e = "  -" + f->name;
    std::string value_name = value_kind_name(f->value);
    std::string usage = f->usage;
    const size_t q1 = usage.find('`');
    // A back-quoted word in the usage becomes the placeholder and loses its quotes: "read `file`
    // first" shows "file" after the name and "read file first" as the text.
    if (q1 != std::string::npos) {
      const size_t q2 = usage.find('`', q1 + 1);
      if (q2 != std::string::npos) {
        value_name = usage.substr(q1 + 1, q2 - q1 - 1);
        usage = usage.substr(0, q1) + value_name + usage.substr(q2 + 1);
      }
    }
    if (!value_name.empty()) e += " " + value_name;
    // "  -v" is exactly four characters, so a one-letter flag without a placeholder keeps its text
    // on the same line; longer entries continue on the next one.
    e += e.size() > 4 ? "\n    \t" : "\t";
    for (const char c : usage) {
      if (c == '\n')
        e += "\n    \t";
      else
        e += c;
    }
    // default_text was fixed at definition, so the usage shows the original default even after
    // parsing has changed the value.
    if (f->default_text != zero_default(f->value)) {
      e += fmt::format(" (default {})", f->value.index() == 0 ? quote(f->default_text) : f->default_text);
    }
    e += '\n';
    entries += e;
  }
  return entries;
}

void FlagSet::print_usage() {
  write_output(header_);
  write_output(usage_entries());
}

Error FlagSet::fail_usage(const std::string& message) {
  write_output(message + "\n");
  print_usage();
  return Error(message);
}

Status FlagSet::parse(const std::vector<std::string>& args) {
  // i lives outside the lambda so that the leftover arguments can be computed after every way out
  // of it. After a bad-syntax error the offending argument is still among them; after an unknown
  // flag it is not.
  size_t i = 0;
  auto run = [&]() -> Status {
    while (i < args.size()) {
      const std::string& s = args[i];
      if (s.size() < 2 || s[0] != '-') return ok();
      if (s == "--") {
        ++i;
        return ok();
      }
      std::string name = s.substr(s[1] == '-' ? 2 : 1);
      if (name.empty() || name[0] == '-' || name[0] == '=') return fail_usage(fmt::format("bad flag syntax: {}", s));
      ++i;
      std::optional<std::string> value;
      // Only the first '=' splits: "-o=a=b" sets o to "a=b".
      const size_t eq = name.find('=', 1);
      if (eq != std::string::npos) {
        value = name.substr(eq + 1);
        name.resize(eq);
      }
      Flag* f = find(name);
      // Help is answered only when no such flag is defined, so a program can define its own "h" or
      // "help".
      if (!f) {
        if (name == "h" || name == "help") {
          print_usage();
          return err_help();
        }
        return fail_usage(fmt::format("flag provided but not defined: -{}", name));
      }
      // A boolean never takes the following argument: "-v false" sets v to true, and "false" then
      // ends the parsing as the first non-flag.
      if (std::holds_alternative<bool>(f->value)) {
        if (value) {
          if (auto err = set_flag_value(f->value, *value))
            return fail_usage(fmt::format("invalid boolean value {} for -{}: {}", quote(*value), name, *err));
        } else {
          std::get<bool>(f->value) = true;
        }
        continue;
      }
      if (!value) {
        if (i >= args.size()) return fail_usage(fmt::format("flag needs an argument: -{}", name));
        // The next argument is taken even if it starts with '-', so "-n -5" gives n the value -5.
        value = args[i++];
      }
      if (auto err = set_flag_value(f->value, *value))
        return fail_usage(fmt::format("invalid value {} for flag -{}: {}", quote(*value), name, *err));
    }
    return ok();
  };
  Status r = run();
  // Whatever was not consumed stays for the caller.
  remaining_.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return r;
}

}  // namespace base
