/*
 * Sends byte strings whole to a stream or a descriptor, one writer at a time: write takes the
 * mutex and hands over to write_locked, which picks the sink, while log_line stamps a message with
 * local time and sends it through the shared standard_error object.
 */
#include "base/output.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace base {

void Output::write_locked(std::string_view bytes) {
  if (os_) {
    os_->write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    os_->flush();
    return;
  }
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a failed write is not reported
    // After a short write, say 3 of 10 bytes, the loop goes on with the other 7.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

void Output::write(std::string_view bytes) {
  std::lock_guard<std::mutex> lock(mu_);
  write_locked(bytes);
}

Output& Output::standard_error() {
  static Output* out = new Output(2);  // never destroyed: used until exit
  return *out;
}

void log_line(std::string_view message) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &tm);
  // Stamp, message and newline go out in one write call, so lines from several threads don't mix.
  Output::standard_error().write(fmt::format("{} {}\n", stamp, message));
}

}  // namespace base
