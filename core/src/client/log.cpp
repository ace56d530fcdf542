#include "client/log.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <utility>

namespace velmora {
namespace {

std::atomic<int> g_level{static_cast<int>(LogLevel::Info)};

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

bool log_enabled(LogLevel level) { return static_cast<int>(level) <= g_level.load(); }

namespace {

// Length of the valid UTF-8 sequence at the start of `s`, or 0.
size_t utf8_sequence(std::string_view s) {
  auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(0);
  if (c < 0x80) return 1;
  size_t n;
  unsigned lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (s.size() < n) return 0;
  if (b(1) < lo || b(1) > hi) return 0;
  for (size_t i = 2; i < n; ++i) {
    if (b(i) < 0x80 || b(i) > 0xBF) return 0;
  }
  return n;
}

}  // namespace

std::string log_excerpt(std::string_view text, size_t max_chars) {
  std::string out;
  size_t chars = 0;
  while (!text.empty() && chars < max_chars) {
    size_t n = utf8_sequence(text);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      n = 1;
    } else {
      out.append(text.substr(0, n));
    }
    text.remove_prefix(n);
    ++chars;
  }
  return out;
}

void log_message(LogLevel level, std::string_view target, std::string_view message) {
  if (!log_enabled(level)) return;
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
