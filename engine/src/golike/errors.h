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

namespace golike {

class Error {
 public:
  Error() = default;
  explicit Error(std::string message, std::string_view kind = {}, int sys_errno = 0,
                 std::any detail = {});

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

}  // namespace golike

namespace golike {

// Kind tags. Modules add their own (e.g. "NotFound" in the library); a kind
// is compared by its tag, never by the message.
namespace kind {
inline constexpr std::string_view Canceled = "Canceled";
inline constexpr std::string_view ShuttingDown = "ShuttingDown";
inline constexpr std::string_view NotAvailable = "NotAvailable";
inline constexpr std::string_view AlreadyQueued = "AlreadyQueued";
inline constexpr std::string_view TldrError = "TldrError";
inline constexpr std::string_view JsonError = "JsonError";
}  // namespace kind

// The fixed errors.
Error canceled_error();        // "context canceled"
Error shutting_down_error();   // "the app is shutting down"
Error not_available_error();   // "not available in the engine"
Error already_queued_error();  // "Already in the queue"
Error tldr_error(Error cause); // "TLDR failed", with the cause
Error json_error(std::string message);
Error wrap_with_context(Error cause, std::string message);

}  // namespace golike
