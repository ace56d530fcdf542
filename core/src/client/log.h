// A small leveled log for the core: every message carries a target (such as
// "velmora_core::client") and goes to one process-wide sink. The app's
// start-up installs its own sink and level; tests capture messages.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace velmora {

enum class LogLevel { Error = 1, Warn, Info, Debug, Trace };

// "ERROR", "WARN", "INFO", "DEBUG", "TRACE".
std::string_view log_level_name(LogLevel level);

using LogSink = std::function<void(LogLevel level, std::string_view target, std::string_view message)>;

// Replaces the sink (an empty function restores the default, which writes
// "LEVEL target: message" to standard error). Returns the previous sink.
LogSink set_log_sink(LogSink sink);
// Messages above this level are dropped before they are formatted.
void set_log_level(LogLevel max);
LogLevel log_level();
bool log_enabled(LogLevel level, std::string_view target);

// Thread-safe; the sink is called outside of the log's own lock.
void log_message(LogLevel level, std::string_view target, std::string_view message);

// The first `max_chars` characters of `text` for a log message; a stretch
// that is not valid UTF-8 counts as one character and is shown as U+FFFD.
// Nothing marks the cut.
std::string log_excerpt(std::string_view text, size_t max_chars);

inline void log_warn(std::string_view target, std::string_view message) {
  log_message(LogLevel::Warn, target, message);
}

}  // namespace velmora
