/*
 * Drops messages above a process-wide level and passes the rest to the installed sink, or to
 * standard error when there is none. The level is an atomic, read without a lock, while the sink
 * pointer is swapped and copied under a mutex. The mutex is released before the sink runs, so a
 * sink may itself log or install another sink without a deadlock.
 */
#include "client/log.h"

#include "text/unicode.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <utility>

namespace velmora {
namespace {

std::atomic<int> g_level{static_cast<int>(LogLevel::Info)};

// Built on first use, so logging also works while other static objects are still being set up.
std::mutex& sink_mutex() {
  static std::mutex mu;
  return mu;
}

// Held through a shared pointer so a message in flight keeps its sink alive
// while another thread replaces it.
std::shared_ptr<const LogSink>& sink_slot() {
  static std::shared_ptr<const LogSink> sink;
  return sink;
}

void default_sink(LogLevel level, std::string_view target, std::string_view message) {
  std::string line;
  line.reserve(target.size() + message.size() + 16);
  line += log_level_name(level);
  line += ' ';
  line += target;
  line += ": ";
  line += message;
  line += '\n';
  // One write for the whole line keeps messages from several threads from mixing.
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

std::string_view log_level_name(LogLevel level) {
  switch (level) {
    case LogLevel::Error: return "ERROR";
    case LogLevel::Warn: return "WARN";
    case LogLevel::Info: return "INFO";
    case LogLevel::Debug: return "DEBUG";
    case LogLevel::Trace: return "TRACE";
  }
  return "INFO";
}

LogSink set_log_sink(LogSink sink) {
  std::shared_ptr<const LogSink> next;
  // An empty function leaves the pointer null, which log_message takes as the default sink.
  if (sink) next = std::make_shared<const LogSink>(std::move(sink));
  std::shared_ptr<const LogSink> prev;
  {
    std::lock_guard lk(sink_mutex());
    prev = std::exchange(sink_slot(), std::move(next));
  }
  return prev ? *prev : LogSink{};
}

void set_log_level(LogLevel max) { g_level.store(static_cast<int>(max)); }

LogLevel log_level() { return static_cast<LogLevel>(g_level.load()); }

// Error is 1 and Trace is 5, so a maximum of Info (3) lets Error, Warn and Info through.
bool log_enabled(LogLevel level, std::string_view /*target*/) { return static_cast<int>(level) <= g_level.load(); }

std::string log_excerpt(std::string_view text, size_t max_chars) {
  std::string out;
  size_t pos = 0;
  // Counts characters, not bytes: "héllo" cut at 3 gives "hél", which is 4 bytes.
  for (size_t chars = 0; pos < text.size() && chars < max_chars; ++chars) {
    const unicode::Char c = unicode::decode_at(text, pos);
    if (c.valid) {
      out.append(text.substr(c.start, c.end - c.start));
    } else {
      unicode::append_utf8(out, U'\uFFFD');
    }
    pos = c.end;
  }
  return out;
}

void log_message(LogLevel level, std::string_view target, std::string_view message) {
  if (!log_enabled(level, target)) return;
  std::shared_ptr<const LogSink> sink;
  {
    std::lock_guard lk(sink_mutex());
    sink = sink_slot();
  }
  if (sink) {
    (*sink)(level, target, message);
  } else {
    default_sink(level, target, message);
  }
}

}  // namespace velmora
