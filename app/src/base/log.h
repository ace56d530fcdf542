#pragma once

// The desktop program's logger. Records go to standard error as
//   [2026-12-31T06:10:00Z INFO  velmora_gui::model] message
// Configured from two environment variables:
//   VELMORA_LOG        the filter: comma-separated directives, each a level
//                      ("error", "warn", "info", "debug", "trace", "off") or
//                      "target=level"; the longest matching target prefix
//                      wins. Unset: "info".
//   VELMORA_LOG_STYLE  "never" (no colour), "always" (colour), anything else
//                      or unset: colour when standard error is a terminal.

#include <fmt/format.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::log {

inline constexpr const char* kFilterVariable = "VELMORA_LOG";
inline constexpr const char* kStyleVariable = "VELMORA_LOG_STYLE";

// Log targets of the desktop program.
inline constexpr std::string_view kGui = "velmora_gui";
inline constexpr std::string_view kModel = "velmora_gui::model";
inline constexpr std::string_view kEngineLink = "velmora_gui::engine_link";
inline constexpr std::string_view kScene = "velmora_gui::scene";
inline constexpr std::string_view kQuit = "velmora_gui::quit";
inline constexpr std::string_view kProcess = "velmora_core::process";
// The engine's own standard-error lines.
inline constexpr std::string_view kEngine = "velmora-engine";

enum class Level { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };
enum class Style { Auto, Never, Always };

std::string_view level_name(Level level);

struct Directive {
  std::string target;  // empty: every target
  Level level = Level::Info;
};

struct Config {
  std::vector<Directive> filter;
  Style style = Style::Auto;
};

// Parses a filter text; unknown pieces are skipped. Empty text means "info".
std::vector<Directive> parse_filter(std::string_view text);
Style parse_style(std::optional<std::string_view> value);
// The configuration from the two variables (each absent when unset).
Config config_from(std::optional<std::string_view> filter, std::optional<std::string_view> style);
Config config_from_environment();

// Installs the logger once; false when one is already installed.
bool install(Config config);
bool installed();

bool enabled(Level level, std::string_view target);
void write(Level level, std::string_view target, std::string_view message);

// Hands the core's log records to this logger.
void forward_core_log();

// Tests: every record that passes the filter is also handed to the capture,
// on whichever thread logged it. An empty function removes it.
using Capture = std::function<void(Level, std::string_view target, std::string_view message)>;
void set_capture(Capture capture);
// Tests: replaces the filter of the installed (or not yet installed) logger.
void set_filter(std::vector<Directive> filter);

template <typename... A>
void log(Level level, std::string_view target, fmt::format_string<A...> f, A&&... args) {
  if (!enabled(level, target)) return;
  write(level, target, fmt::format(f, std::forward<A>(args)...));
}
template <typename... A>
void error(std::string_view target, fmt::format_string<A...> f, A&&... args) {
  log(Level::Error, target, f, std::forward<A>(args)...);
}
template <typename... A>
void warn(std::string_view target, fmt::format_string<A...> f, A&&... args) {
  log(Level::Warn, target, f, std::forward<A>(args)...);
}
template <typename... A>
void info(std::string_view target, fmt::format_string<A...> f, A&&... args) {
  log(Level::Info, target, f, std::forward<A>(args)...);
}
template <typename... A>
void debug(std::string_view target, fmt::format_string<A...> f, A&&... args) {
  log(Level::Debug, target, f, std::forward<A>(args)...);
}

}  // namespace velmora::log
