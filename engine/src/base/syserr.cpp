// System error texts, path errors and error lines.
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "base/errors.h"
#include "base/unicode.h"

namespace base {

// Builds errors whose text names an operation and its paths, and whose errno stays available for
// later tests. The path error builders take a raw errno or an Error; from an Error they copy the
// kind tag and the errno and do not link it as a cause. os_error_text supplies the system text
// that ends the message, and is_already_exists and is_not_exist look for an errno along the cause
// chain. Texts for signals and for the raw status of an ended process are made here too.
std::string os_error_text(int errnum) {
  char buf[256];
  // GNU strerror_r: returns the message (possibly a static string).
  const char* msg = strerror_r(errnum, buf, sizeof buf);
  return lower_first(msg ? msg : "");
}

std::string os_error_text(const Error& e) {
  // An Error with its own errno gives only the system text, so wrapping "open a: permission
  // denied" in a new path error doesn't repeat the inner operation and path.
  if (e.own_errno() != 0) return os_error_text(e.own_errno());
  return e.text();
}

namespace {

// The index is the signal number in the usual Linux numbering, so the order must not change. Slot
// 0 is null because no signal has that number.
const char* const kSignalNames[32] = {
    nullptr,
    "hangup",
    "interrupt",
    "quit",
    "illegal instruction",
    "trace/breakpoint trap",
    "aborted",
    "bus error",
    "floating point exception",
    "killed",
    "user defined signal 1",
    "segmentation fault",
    "user defined signal 2",
    "broken pipe",
    "alarm clock",
    "terminated",
    "stack fault",
    "child exited",
    "continued",
    "stopped (signal)",
    "stopped",
    "stopped (tty input)",
    "stopped (tty output)",
    "urgent I/O condition",
    "CPU time limit exceeded",
    "file size limit exceeded",
    "virtual timer expired",
    "profiling timer expired",
    "window changed",
    "I/O possible",
    "power failure",
    "bad system call",
};

// The errno a system error keeps, looked up through its causes.
int errno_of(const Error& e) { return e.sys_errno(); }

// The first kind tag in the chain.
std::string kind_of(const Error& e) {
  // The tag is returned as a new string, since c ends with the loop.
  for (std::optional<Error> c = e; c; c = c->cause())
    if (!c->kind().empty()) return std::string(c->kind());
  return {};
}

}  // namespace

std::string signal_name(int signo) {
  // The lower bound matters: building a std::string from the null in slot 0 would be undefined
  // behaviour.
  if (signo >= 1 && signo < 32) return kSignalNames[signo];
  return fmt::format("signal {}", signo);
}

std::string exit_status_text(unsigned int raw) {
  // The low seven bits hold the signal, 0x80 the core dump flag and the next byte the exit code.
  // So 0x0100 gives "exit status 1" and 0x8b gives "signal: segmentation fault (core dumped)".
  const unsigned sig = raw & 0x7F;
  if (sig == 0) return fmt::format("exit status {}", (raw >> 8) & 0xFF);
  // 0x7F in the low bits marks a stopped process, which has neither an exit code nor an ending
  // signal.
  if (sig == 0x7F) return "exit status -1";
  std::string out = fmt::format("signal: {}", signal_name(static_cast<int>(sig)));
  if (raw & 0x80) out += " (core dumped)";
  return out;
}

Error path_error(std::string_view op, std::string_view path, int errnum) {
  // Paths are arbitrary bytes on Linux, so they are made valid UTF-8 before they enter a message.
  return Error(fmt::format("{} {}: {}", op, to_valid_utf8(path), os_error_text(errnum)), {}, errnum);
}

Error path_error(std::string_view op, std::string_view path, const Error& sys) {
  return Error(fmt::format("{} {}: {}", op, to_valid_utf8(path), os_error_text(sys)), kind_of(sys), errno_of(sys));
}

Error two_path_error(std::string_view op, std::string_view first, std::string_view second, int errnum) {
  return Error(fmt::format("{} {} {}: {}", op, to_valid_utf8(first), to_valid_utf8(second), os_error_text(errnum)), {},
               errnum);
}

Error two_path_error(std::string_view op, std::string_view first, std::string_view second, const Error& sys) {
  return Error(fmt::format("{} {} {}: {}", op, to_valid_utf8(first), to_valid_utf8(second), os_error_text(sys)),
               kind_of(sys), errno_of(sys));
}

Error input_error(std::string_view path, int errnum) {
  return Error::wrap("cannot read input", path_error("open", path, errnum));
}

Error input_error(std::string_view path, const Error& sys) {
  return Error::wrap("cannot read input", path_error("open", path, sys));
}

Error sys_error(int errnum) { return Error(os_error_text(errnum), {}, errnum); }

// Compares the own errno of every link, so a match deep in the chain is found even below a link
// with a different errno.
static bool chain_has_errno(const Error& e, int errnum) {
  for (std::optional<Error> c = e; c; c = c->cause())
    if (c->own_errno() == errnum) return true;
  return false;
}

bool is_already_exists(const Error& e) { return chain_has_errno(e, EEXIST); }
bool is_not_exist(const Error& e) { return chain_has_errno(e, ENOENT); }

// The new Error is made from text alone; kind and errno are not passed on, so test those on e.
Error error_with_detail(const Error& e, std::string_view detail) {
  return Error(fmt::format("{}\n    {}", e.text(), detail));
}

}  // namespace base
