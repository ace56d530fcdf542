/*
 * Turns a method name and its raw parameter text into a call and packs what comes back as a
 * DispatchOutcome. A branch that takes parameters decodes them first, so a payload that fails to
 * decode returns before any call is made. Results and statuses then pass through from(), which
 * chooses between a reply and an error. Errors stay chains of causes: a code is one more link of
 * kind_coded around the real error, which coded_error_code() looks for and error_message() leaves
 * out.
 */
#include "gui/dispatch.h"

#include "gui/params.h"
#include "summary/local.h"

namespace gui {

using golike::Error;
using golike::Result;
using golike::Status;

Error coded_error(std::string_view code, Error inner) {
  return Error::wrap(std::string(code), std::move(inner), kind_coded);
}

// Walks from the outermost link inwards and stops at the first coded one, so a code added later
// hides a code deeper in the chain. Gives nullopt when the chain has no coded link.
std::optional<std::string> coded_error_code(const Error& err) {
  for (std::optional<Error> e = err; e && !e->empty(); e = e->cause())
    if (e->kind() == kind_coded) return e->message();
  return std::nullopt;
}

// Joins the messages outermost first and skips coded links, so the code stays out of the readable
// text. For attempt_error() this gives "invalid params: attempt must be a number from 1 up", while
// coded_error_code() gives "invalid".
std::string error_message(const Error& err) {
  std::string out;
  // Follows links rather than text: after a link with an empty message the next one still gets its
  // ": ".
  bool first = true;
  for (std::optional<Error> e = err; e && !e->empty(); e = e->cause()) {
    if (e->kind() == kind_coded) continue;
    if (!first) out += ": ";
    out += e->message();
    first = false;
  }
  return out;
}

Error search_superseded_error() { return Error("a newer search was started", kind_search_superseded); }

// The list is separate from the chain of comparisons in dispatch(), so a new method has to be
// added in both places. It is built on the first call and lives until the program ends, so callers
// may keep the reference.
const std::vector<std::string_view>& method_names() {
  static const std::vector<std::string_view> names = {
      "settings", "reloadSettings", "updateSettings", "tools", "models", "addInputs",
      "addFromText", "jobs", "cancel", "answerContext", "retry", "remove", "confirm",
      "clearFinished", "hasRunningJob", "prepareQuit", "resumeQueue", "generateTLDR", "recent",
      "search", "transcript", "delete", "undo", "purge", "sourceTarget", "exportText",
      "indexEntries", "categorize", "localProviders"};
  return names;
}

namespace {

DispatchOutcome reply(Reply r) {
  DispatchOutcome o;
  o.kind = DispatchOutcome::Kind::Reply;
  o.reply = std::move(r);
  return o;
}

DispatchOutcome failure(Error e) {
  DispatchOutcome o;
  o.kind = DispatchOutcome::Kind::Error;
  o.error = std::move(e);
  return o;
}

template <class T>
DispatchOutcome from(Result<T> r) {
  if (!r.ok()) return failure(std::move(r).error());
  return reply(Reply::of(std::move(r).value()));
}

// A Status carries no value, so success becomes a default Reply.
DispatchOutcome from(Status s) {
  if (!s.ok()) return failure(std::move(s).error());
  return reply(Reply());
}

// Absent or empty params leave the record at its zero values.
template <class P>
std::optional<Error> decode(std::string_view raw, P& p) {
  if (raw.empty()) return std::nullopt;
  Status st = decode_params(raw, p);
  if (st.ok()) return std::nullopt;
  // The code is wrapped around the outside, so coded_error_code() finds "invalid" first, whatever
  // the decoding error itself carries.
  return coded_error("invalid", golike::wrap_with_context(std::move(st).error(), "invalid params"));
}

Error attempt_error() {
  return coded_error("invalid", Error("invalid params: attempt must be a number from 1 up"));
}

LocalProvider to_wire(const summary::LocalProvider& p) {
  return LocalProvider{provider_wire_name(static_cast<int>(p.provider)), p.models, p.detail};
}

}  // namespace

DispatchOutcome dispatch(Backend& b, std::string_view method, std::string_view raw,
                         const DispatchDeps& deps) {
// Declares the variable in the enclosing scope and returns from dispatch() when decoding fails. It
// expands to two statements, so it needs a braced block and cannot be the body of a bare if.
#define DECODE(P, var)                          \
  P var;                                        \
  if (auto e = decode(raw, var)) return failure(std::move(*e))

  if (method == "settings") return reply(Reply::of(b.settings()));
  if (method == "reloadSettings") return from(b.reloadSettings());
  if (method == "updateSettings") {
    DECODE(PatchParams, p);
    return from(b.updateSettings(p.patch));
  }
  if (method == "tools") return reply(Reply::of(b.tools()));
  if (method == "models") return reply(Reply::of(b.models()));
  if (method == "addInputs") {
    DECODE(InputParams, p);
    return from(b.addInputs(p.inputs, p.settings));
  }
  if (method == "addFromText") {
    DECODE(TextParams, p);
    return from(b.addFromText(p.text, p.settings));
  }
  if (method == "jobs") return reply(Reply::of(b.jobs()));
  if (method == "cancel") {
    DECODE(IdParams, p);
    return from(b.cancel(p.id));
  }
  if (method == "answerContext") {
    DECODE(ContextParams, p);
    return from(b.answerContext(p.id, p.allow));
  }
  if (method == "retry") {
    DECODE(RetryParams, p);
    return from(b.retry(p.id, p.tldrModel));
  }
  if (method == "remove") {
    DECODE(IdParams, p);
    return from(b.remove(p.id));
  }
  if (method == "confirm") {
    DECODE(IdParams, p);
    return from(b.confirm(p.id));
  }
  if (method == "clearFinished") {
    b.clearFinished();
    return reply(Reply());
  }
  if (method == "hasRunningJob") return reply(Reply::of(b.hasRunningJob()));
  if (method == "prepareQuit") {
    DECODE(QuitParams, p);
    // Empty params decode without error and leave attempt at 0, so this check also catches a call
    // that gave no attempt at all.
    if (p.attempt < 1) return failure(attempt_error());
    return reply(Reply::of(QuitCheck{b.prepareQuit(p.attempt)}));
  }
  if (method == "resumeQueue") {
    DECODE(QuitParams, p);
    // Checked before the queue is touched, since resumeQueue() gives back nothing that could
    // report a bad attempt.
    if (p.attempt < 1) return failure(attempt_error());
    b.resumeQueue(p.attempt);
    return reply(Reply());
  }
  if (method == "generateTLDR") {
    DECODE(TldrParams, p);
    return from(b.generateTLDR(p.id, p.settings));
  }
  if (method == "recent") {
    DECODE(RecentParams, p);
    return from(b.recent(p.offset));
  }
  if (method == "search") {
    DECODE(SearchParams, p);
    auto r = b.search(p.q, p.seq);
    if (!r.ok()) {
      const Error& e = r.error();
      // A search that was overtaken or cancelled gets the code "stale", which lets the caller tell
      // it from a search that failed. Other errors fall through to from() with no code added here.
      if (e.is(kind_search_superseded) || e.is(golike::kind::Canceled)) return failure(coded_error("stale", e));
    }
    return from(std::move(r));
  }
  if (method == "transcript") {
    DECODE(RowParams, p);
    return from(b.transcript(p.id));
  }
  if (method == "delete") {
    DECODE(RowParams, p);
    return from(b.delete_(p.id));
  }
  if (method == "undo") {
    DECODE(RowParams, p);
    return from(b.undo(p.id));
  }
  if (method == "purge") {
    DECODE(RowParams, p);
    return from(b.purge(p.id));
  }
  if (method == "sourceTarget") {
    DECODE(SourceParams, p);
    return from(b.sourceTarget(p.id, p.atSeconds));
  }
  if (method == "exportText") {
    DECODE(ExportParams, p);
    return from(b.exportText(p.id, p.format, p.timestamps));
  }
  if (method == "indexEntries") return from(b.indexEntries());
  if (method == "categorize") {
    DECODE(CategorizeParams, p);
    return from(b.categorize(p.all, p.model));
  }
  if (method == "localProviders") {
    DECODE(LocalParams, p);
    // When this hook is set it replaces the lookup below entirely: it gets the same flag and
    // already returns wire records, so to_wire() is not needed.
    if (deps.local_providers) return reply(Reply::of(deps.local_providers(p.startLmStudio)));
    std::vector<LocalProvider> out;
    for (const auto& lp : summary::local_providers(p.startLmStudio)) out.push_back(to_wire(lp));
    return reply(Reply::of(std::move(out)));
  }
#undef DECODE
  // No name matched. The outcome keeps its default state, as neither reply() nor failure() has set
  // a kind.
  return DispatchOutcome{};
}

}  // namespace gui
