// A byte stream shared by several writers; each write is whole.
#pragma once

#include <mutex>
#include <ostream>
#include <string_view>

namespace base {

class Output {
 public:
  // Writes to a file descriptor (e.g. 2), retrying short and interrupted writes.
  explicit Output(int fd) : fd_(fd) {}
  // Writes to a stream (tests use a std::ostringstream).
  explicit Output(std::ostream& os) : os_(&os) {}
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // Writes all bytes under the lock; a failed write is ignored.
  void write(std::string_view bytes);
  // For writers that need several writes to stay together.
  std::mutex& mutex() { return mu_; }
  // Writes without taking the lock (caller holds mutex()).
  void write_locked(std::string_view bytes);

  // The process's standard error, shared by the flag set, the log and the
  // fatal line.
  static Output& standard_error();

 private:
  int fd_ = -1;
  std::ostream* os_ = nullptr;
  std::mutex mu_;
};

// One log line on standard error: local "%Y/%m/%d %H:%M:%S", a blank, the
// message.
void log_line(std::string_view message);

}  // namespace base
