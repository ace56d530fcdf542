/*
 * Filters messages by target and level, writes those that pass to stderr as UTC-stamped lines,
 * then hands them to a capture if one is set. The settings live in one state behind a mutex; write
 * copies what it needs and releases the lock before any output. install takes a configuration
 * once, while set_filter and set_capture may replace their part at any time. forward_core_log
 * sends the core's messages down the same path.
 */
#include "base/log.h"

#include "client/log.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

namespace velmora::log {
namespace {

struct State {
  std::mutex mutex;
  bool installed = false;
  bool colour = false;
  // Applies until install or set_filter replaces it, so write already works before install.
  std::vector<Directive> filter{{"", Level::Info}};
  Capture capture;
};

State& state() {
  static State* s = new State;  // never destroyed: reader threads may log late
  return *s;
}

std::string trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\n' || s[b] == '\r')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\n' || s[e - 1] == '\r')) --e;
  return std::string(s.substr(b, e - b));
}

std::optional<Level> parse_level(std::string_view s) {
  std::string l;
  for (char c : s) l += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (l == "off") return Level::Off;
  if (l == "error") return Level::Error;
  if (l == "warn") return Level::Warn;
  if (l == "info") return Level::Info;
  if (l == "debug") return Level::Debug;
  if (l == "trace") return Level::Trace;
  return std::nullopt;
}

bool target_matches(std::string_view prefix, std::string_view target) {
  if (prefix.empty()) return true;
  if (target.substr(0, prefix.size()) != prefix) return false;
  // A prefix matches whole "::" segments: "net" covers "net" and "net::http" but not "network".
  return target.size() == prefix.size() || target.substr(prefix.size(), 2) == "::";
}

Level level_for(const std::vector<Directive>& filter, std::string_view target) {
  // No directive at all for a target: nothing is logged for it.
  Level level = Level::Off;
  size_t best = 0;
  bool found = false;
  for (const auto& d : filter) {
    if (!target_matches(d.target, target)) continue;
    // The longest matching target wins, and >= lets the later of two equal ones win. With
    // "net=debug,net::http=trace,net=warn", "net::http" gets trace and "net::dns" gets warn.
    if (!found || d.target.size() >= best) {
      best = d.target.size();
      level = d.level;
      found = true;
    }
  }
  return level;
}

const char* colour_of(Level level) {
  switch (level) {
    case Level::Error: return "\x1b[31m";
    case Level::Warn: return "\x1b[33m";
    case Level::Info: return "\x1b[32m";
    case Level::Debug: return "\x1b[34m";
    case Level::Trace: return "\x1b[36m";
    default: return "";
  }
}

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN";
    case Level::Info: return "INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
    default: return "OFF";
  }
}

std::vector<Directive> parse_filter(std::string_view text) {
  std::vector<Directive> out;
  size_t start = 0;
  // After the last piece start is size + 1, which ends the loop. Start equal to size, as after a
  // trailing comma, still gives one empty piece, which is skipped.
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    std::string piece = trim(text.substr(start, comma - start));
    start = comma + 1;
    if (piece.empty()) continue;
    size_t eq = piece.find('=');
    if (eq == std::string::npos) {
      if (auto l = parse_level(piece)) {
        out.push_back({"", *l});
      } else {
        // A bare target turns everything on for it.
        out.push_back({piece, Level::Trace});
      }
    } else if (auto l = parse_level(trim(std::string_view(piece).substr(eq + 1)))) {
      // Both sides are trimmed, so "net = debug" works. A level that doesn't parse, as in
      // "net=loud", drops that piece and keeps the others.
      out.push_back({trim(std::string_view(piece).substr(0, eq)), *l});
    }
  }
  // Reached when no piece gave a directive. A lone "off" is a directive, so it stays in force
  // instead of becoming info.
  if (out.empty()) out.push_back({"", Level::Info});
  return out;
}

Style parse_style(std::optional<std::string_view> value) {
  if (!value) return Style::Auto;
  if (*value == "never") return Style::Never;
  if (*value == "always") return Style::Always;
  return Style::Auto;
}

Config config_from(std::optional<std::string_view> filter, std::optional<std::string_view> style) {
  Config c;
  c.filter = parse_filter(filter ? *filter : std::string_view("info"));
  c.style = parse_style(style);
  return c;
}

Config config_from_environment() {
  const char* f = std::getenv(kFilterVariable);
  const char* s = std::getenv(kStyleVariable);
  return config_from(f ? std::optional<std::string_view>(f) : std::nullopt,
                     s ? std::optional<std::string_view>(s) : std::nullopt);
}

bool install(Config config) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  // The first configuration wins; a later call changes nothing and returns false.
  if (s.installed) return false;
  s.installed = true;
  s.filter = std::move(config.filter);
  // Descriptor 2 is stderr, where write prints, so Auto colours a terminal but not a redirected
  // file.
  s.colour = config.style == Style::Always || (config.style == Style::Auto && ::isatty(2));
  return true;
}

bool installed() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  return s.installed;
}

bool enabled(Level level, std::string_view target) {
  if (level == Level::Off) return false;
  auto& s = state();
  std::lock_guard lock(s.mutex);
  // The comparison needs the levels numbered by rising verbosity: under a debug rule info passes,
  // under a warn rule it doesn't.
  return static_cast<int>(level) <= static_cast<int>(level_for(s.filter, target));
}

void write(Level level, std::string_view target, std::string_view message) {
  auto& s = state();
  Capture capture;
  bool colour;
  {
    std::lock_guard lock(s.mutex);
    if (static_cast<int>(level) > static_cast<int>(level_for(s.filter, target))) return;
    // Copied so that it can run without the lock: a capture may call set_filter or set_capture
    // without deadlocking. In return, a capture just replaced may still get a message from a write
    // already under way.
    capture = s.capture;
    colour = s.colour;
  }
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &tm);
  std::string line;
  if (colour) {
    line = fmt::format("[{} {}{:<5}\x1b[0m {}] {}\n", stamp, colour_of(level), level_name(level), target, message);
  } else {
    line = fmt::format("[{} {:<5} {}] {}\n", stamp, level_name(level), target, message);
  }
  // The whole line goes out in one call, so that lines from different threads don't mix.
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  if (capture) capture(level, target, message);
}

void forward_core_log() {
  // The core filters by level only; the targets are filtered here.
  set_log_level(LogLevel::Trace);
  set_log_sink([](LogLevel level, std::string_view target, std::string_view message) {
    // The cast goes by number, so both enums must give the same levels the same values.
    write(static_cast<Level>(static_cast<int>(level)), target, message);
  });
}

void set_capture(Capture capture) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.capture = std::move(capture);
}

void set_filter(std::vector<Directive> filter) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  // Replaces the whole list, with no default added: an empty list silences every target, whereas
  // parse_filter turns empty text into info.
  s.filter = std::move(filter);
}

}  // namespace velmora::log
