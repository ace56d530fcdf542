/*
 * Represents an error as a shared, read-only chain of nodes, from the outermost message down to
 * the root cause. Copies share nodes, and wrapping adds a node in front without touching the old
 * ones. An error without a node is valid: its accessors give empty values or 0.
 */
#include "base/errors.h"

namespace base {

Error::Error(std::string message, std::string_view kind, int sys_errno, std::any detail) {
  auto n = std::make_shared<Node>();
  n->message = std::move(message);
  n->kind = std::string(kind);
  n->sys_errno = sys_errno;
  n->detail = std::move(detail);
  node_ = std::move(n);
}

Error Error::wrap(std::string message, Error cause, std::string_view kind) {
  auto n = std::make_shared<Node>();
  n->message = std::move(message);
  n->kind = std::string(kind);
  n->cause = std::move(cause.node_);
  return Error(std::shared_ptr<const Node>(std::move(n)));
}

// Accessors return references, so the case without a node needs an object that outlives the call.
static const std::string kEmpty;

const std::string& Error::message() const { return node_ ? node_->message : kEmpty; }

// Wrapping "not a WAV file" in "peaks" gives "peaks: not a WAV file".
std::string Error::text() const {
  std::string out;
  for (const Node* n = node_.get(); n; n = n->cause.get()) {
    if (n != node_.get()) out += ": ";
    out += n->message;
  }
  return out;
}

// The view points into the node and is valid only while some error still holds it.
std::string_view Error::kind() const { return node_ ? std::string_view(node_->kind) : std::string_view(); }

bool Error::is(std::string_view kind) const {
  for (const Node* n = node_.get(); n; n = n->cause.get())
    if (n->kind == kind) return true;
  return false;
}

// The result starts at the outermost match and keeps its causes; the wrappers around it are left
// out.
std::optional<Error> Error::find(std::string_view kind) const {
  for (auto n = node_; n; n = n->cause)
    if (n->kind == kind) return Error(n);
  return std::nullopt;
}

// Gives the first non-zero value from the outside in, whereas `own_errno` looks at the outermost
// node alone.
int Error::sys_errno() const {
  for (const Node* n = node_.get(); n; n = n->cause.get())
    if (n->sys_errno) return n->sys_errno;
  return 0;
}

int Error::own_errno() const { return node_ ? node_->sys_errno : 0; }

std::optional<Error> Error::cause() const {
  if (!node_ || !node_->cause) return std::nullopt;
  return Error(node_->cause);
}

static const std::any kNoDetail;
const std::any& Error::detail() const { return node_ ? node_->detail : kNoDetail; }

std::ostream& operator<<(std::ostream& os, const Error& e) { return os << e.text(); }

}  // namespace base

namespace base {

Error canceled_error() { return Error("context canceled", kind::Canceled); }
Error wrap_with_context(Error cause, std::string message) { return Error::wrap(std::move(message), std::move(cause)); }

}  // namespace base
