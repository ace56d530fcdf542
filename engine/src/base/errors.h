// Error values passed up to the engine's boundary. An error has a message,
// an optional kind tag (recognised anywhere in the cause chain), an optional
// operating-system error number and an optional cause.
#pragma once

#include <any>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace base {

class Error {
 public:
  Error() = default;
  explicit Error(std::string message, std::string_view kind = {}, int sys_errno = 0, std::any detail = {});

  // Builds an error whose own message is `message` and whose cause is `cause`.
  static Error wrap(std::string message, Error cause, std::string_view kind = {});

  // Own message only.
  const std::string& message() const;
  // Full text: own message, then ": " and each cause's message in order.
  std::string text() const;

  // Kind tag of this error itself (empty for a plain message error).
  std::string_view kind() const;
  // True when this error, or an error in its chain of causes, has the kind.
  bool is(std::string_view kind) const;
  // First error in the chain (this one included) with that kind.
  std::optional<Error> find(std::string_view kind) const;

  // Operating-system error number this error keeps (0: none). Looked up
  // through the chain.
  int sys_errno() const;
  int own_errno() const;

  std::optional<Error> cause() const;

  // Kind-specific data (e.g. the code of a coded error), fixed at construction.
  const std::any& detail() const;

  bool empty() const { return node_ == nullptr; }

 private:
  struct Node {
    std::string message;
    std::string kind;
    int sys_errno = 0;
    std::any detail;
    std::shared_ptr<const Node> cause;
  };
  explicit Error(std::shared_ptr<const Node> n) : node_(std::move(n)) {}
  // Immutable once built; copies and causes share nodes.
  std::shared_ptr<const Node> node_;
};

std::ostream& operator<<(std::ostream& os, const Error& e);

}  // namespace base

namespace base {

// Kind tags. Modules add their own (e.g. "NotFound" in the library); a kind
// is compared by its tag, never by the message.
namespace kind {
inline constexpr std::string_view Canceled = "Canceled";
}  // namespace kind

// The fixed errors.
Error canceled_error();  // "context canceled"
Error wrap_with_context(Error cause, std::string message);

}  // namespace base

namespace base {

// ---- System errors ----------------------------------------------------------
// A failed system call is reported by its errno; an error value that keeps an
// errno (own_errno() != 0) is treated as that system error, any other error by
// its own text.

// The C library's message for the errno, first letter lower-cased, no number.
std::string os_error_text(int errnum);
// For an error carrying an errno of its own: as above; otherwise e.text().
std::string os_error_text(const Error& e);

// "exit status N", or "signal: NAME" (+ " (core dumped)") for a raw wait status.
std::string exit_status_text(unsigned int raw_status);

// The name of a signal ("terminated" for 15), or "signal N" for a number
// without one.
std::string signal_name(int signo);

// "{op} {path}: {os_error_text}". No cause; the errno is kept (sys_errno()) so
// callers can still tell e.g. EEXIST or ENOENT apart. The Error overloads keep
// the given error's kind tag and errno too.
Error path_error(std::string_view op, std::string_view path, int errnum);
Error path_error(std::string_view op, std::string_view path, const Error& sys);
// "{op} {first} {second}: {os_error_text}", errno kept as above.
Error two_path_error(std::string_view op, std::string_view first, std::string_view second, int errnum);
Error two_path_error(std::string_view op, std::string_view first, std::string_view second, const Error& sys);
// "cannot read input", caused by path_error("open", path, errnum).
Error input_error(std::string_view path, int errnum);
Error input_error(std::string_view path, const Error& sys);
// An error value standing for the errno alone: text os_error_text(errnum).
Error sys_error(int errnum);

// True when the error or one of its causes keeps EEXIST.
bool is_already_exists(const Error& e);
// True when the error or one of its causes keeps ENOENT.
bool is_not_exist(const Error& e);

// ---- Error lines --------------------------------------------------------------

// A plain message error: e.text() + "\n    " + detail.
Error error_with_detail(const Error& e, std::string_view detail);

}  // namespace base
