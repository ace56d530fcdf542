/*
 * Turns a method name and its raw params into one backend call and packs the result as a reply, an
 * error or an unknown-method outcome. A static table pairs each name with a function; `with` wraps
 * an operation so its params are decoded first, while `plain` passes the call straight through.
 * `from` then converts the backend's Result or Status into the outcome. Protocol codes travel
 * inside the error chain as wrappers of their own kind, so the code and the readable text can be
 * pulled out separately later.
 */
#include "server/dispatch.h"

#include "server/params.h"
#include "summary/local.h"

namespace server {

using base::Error;
using base::Result;
using base::Status;

Error not_available_error() { return Error("not available in the engine", kind_not_available); }

// The code is stored as the wrapper's message and the kind marks it as a code. `coded_error_code`
// and `error_message` both rely on that pairing, so an error of this kind must not carry readable
// text.
Error coded_error(std::string_view code, Error inner) {
  return Error::wrap(std::string(code), std::move(inner), kind_coded);
}

std::optional<std::string> coded_error_code(const Error& err) {
  // Walks from the outermost error inward, so when two coded wrappers are nested the outer code
  // wins. An empty error ends the walk just as a missing cause does.
  for (std::optional<Error> e = err; e && !e->empty(); e = e->cause())
    if (e->kind() == kind_coded) return e->message();
  return std::nullopt;
}

// A chain of "a", a coded wrapper "stale" and then "b" gives "a: b". The separator depends on
// `first`, not on the position in the chain, so a skipped wrapper at the front leaves no leading
// ": ".
std::string error_message(const Error& err) {
  std::string out;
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
  // A failed Result holds no value, so the error must be taken out before `value()` is reached.
  if (!r.ok()) return failure(std::move(r).error());
  return reply(Reply::of(std::move(r).value()));
}

DispatchOutcome from(Status s) {
  if (!s.ok()) return failure(std::move(s).error());
  // Success without data is still a reply, an empty one, which keeps it apart from the
  // unknown-method outcome.
  return reply(Reply());
}

// Absent or empty params leave the record at its zero values.
template <class P>
std::optional<Error> decode(std::string_view raw, P& p) {
  // Missing params are not an error here. An operation that needs a real value has to check for it
  // itself, as prepareQuit does with its attempt.
  if (raw.empty()) return std::nullopt;
  Status st = decode_params(raw, p);
  if (st.ok()) return std::nullopt;
  // The context goes on first and the code outermost, so the readable text starts with "invalid
  // params" and the code is found at the first step of the chain.
  return coded_error("invalid", base::wrap_with_context(std::move(st).error(), "invalid params"));
}

Error attempt_error() { return coded_error("invalid", Error("invalid params: attempt must be a number from 1 up")); }

// The wire record carries the provider as a name instead of the enum's number; models and detail
// are copied unchanged.
LocalProvider to_wire(const summary::LocalProvider& p) {
  return LocalProvider{provider_wire_name(static_cast<int>(p.provider)), p.models, p.detail};
}

// The operation of one method, given the backend, the raw params and the
// dispatcher's other parts.
struct Call {
  // Borrowed for the length of one `dispatch` call. An operation must not keep this struct, or the
  // view in it, for work that outlives the call.
  Backend& b;
  std::string_view raw;
  const DispatchDeps& deps;
};

struct Method {
  std::string_view name;
  std::function<DispatchOutcome(const Call&)> run;
};

// A method whose params decode into P before the operation runs.
template <class P, class Op>
Method with(std::string_view name, Op op) {
  // `op` is captured by value because the returned function lives in the static table long after
  // this factory has returned. Each call decodes into its own fresh P, so no params leak from one
  // request into the next.
  return {name, [op](const Call& c) -> DispatchOutcome {
            P p;
            // A decoding failure returns here, before the backend is touched.
            if (auto e = decode(c.raw, p)) return failure(std::move(*e));
            return op(c, p);
          }};
}

// A method that takes no params (whatever was sent is ignored).
template <class Op>
Method plain(std::string_view name, Op op) {
  return {name, op};
}

const std::vector<Method>& methods() {
  // Built once on first use and never changed afterwards. C++ makes that first initialisation
  // thread-safe, so concurrent requests can read the table without a lock.
  static const std::vector<Method> table = {
      plain("settings", [](const Call& c) { return reply(Reply::of(c.b.settings())); }),
      plain("reloadSettings", [](const Call& c) { return from(c.b.reloadSettings()); }),
      with<PatchParams>("updateSettings",
                        [](const Call& c, const PatchParams& p) { return from(c.b.updateSettings(p.patch)); }),
      plain("tools", [](const Call& c) { return reply(Reply::of(c.b.tools())); }),
      plain("models", [](const Call& c) { return reply(Reply::of(c.b.models())); }),
      with<InputParams>("addInputs",
                        [](const Call& c, const InputParams& p) { return from(c.b.addInputs(p.inputs, p.settings)); }),
      with<TextParams>("addFromText",
                       [](const Call& c, const TextParams& p) { return from(c.b.addFromText(p.text, p.settings)); }),
      plain("jobs", [](const Call& c) { return reply(Reply::of(c.b.jobs())); }),
      with<IdParams>("cancel", [](const Call& c, const IdParams& p) { return from(c.b.cancel(p.id)); }),
      with<ContextParams>("answerContext",
                          [](const Call& c, const ContextParams& p) { return from(c.b.answerContext(p.id, p.allow)); }),
      with<RetryParams>("retry",
                        [](const Call& c, const RetryParams& p) { return from(c.b.retry(p.id, p.tldrModel)); }),
      with<IdParams>("remove", [](const Call& c, const IdParams& p) { return from(c.b.remove(p.id)); }),
      with<IdParams>("confirm", [](const Call& c, const IdParams& p) { return from(c.b.confirm(p.id)); }),
      plain("clearFinished",
            [](const Call& c) {
              c.b.clearFinished();
              return reply(Reply());
            }),
      plain("hasRunningJob", [](const Call& c) { return reply(Reply::of(c.b.hasRunningJob())); }),
      with<QuitParams>("prepareQuit",
                       [](const Call& c, const QuitParams& p) {
                         // Absent params leave attempt at 0, so this also turns away a request
                         // that sent none.
                         if (p.attempt < 1) return failure(attempt_error());
                         return reply(Reply::of(QuitCheck{c.b.prepareQuit(p.attempt)}));
                       }),
      with<QuitParams>("resumeQueue",
                       [](const Call& c, const QuitParams& p) {
                         // Same range check as prepareQuit, made before the call because
                         // resumeQueue returns nothing that could report a bad number.
                         if (p.attempt < 1) return failure(attempt_error());
                         c.b.resumeQueue(p.attempt);
                         return reply(Reply());
                       }),
      with<TldrParams>("generateTLDR",
                       [](const Call& c, const TldrParams& p) { return from(c.b.generateTLDR(p.id, p.settings)); }),
      with<RecentParams>("recent", [](const Call& c, const RecentParams& p) { return from(c.b.recent(p.offset)); }),
      with<SearchParams>("search",
                         [](const Call& c, const SearchParams& p) {
                           auto r = c.b.search(p.q, p.seq);
                           if (!r.ok()) {
                             const Error& e = r.error();
                             // An outdated search can end in two ways: refused on arrival because
                             // its seq is too low, or cancelled midway by a newer one. Both get
                             // the code "stale", so a client can tell them from a real failure.
                             // Other errors go through `from` without a code added here.
                             if (e.is(kind_search_superseded) || e.is(base::kind::Canceled))
                               return failure(coded_error("stale", e));
                           }
                           return from(std::move(r));
                         }),
      with<RowParams>("transcript", [](const Call& c, const RowParams& p) { return from(c.b.transcript(p.id)); }),
      with<RowParams>("delete", [](const Call& c, const RowParams& p) { return from(c.b.delete_(p.id)); }),
      with<RowParams>("undo", [](const Call& c, const RowParams& p) { return from(c.b.undo(p.id)); }),
      with<RowParams>("purge", [](const Call& c, const RowParams& p) { return from(c.b.purge(p.id)); }),
      with<SourceParams>(
          "sourceTarget",
          [](const Call& c, const SourceParams& p) { return from(c.b.sourceTarget(p.id, p.atSeconds)); }),
      with<ExportParams>(
          "exportText",
          [](const Call& c, const ExportParams& p) { return from(c.b.exportText(p.id, p.format, p.timestamps)); }),
      with<IndexParams>("indexEntries",
                        [](const Call& c, const IndexParams& p) {
                          // The fields are filled by position, so their order must follow the
                          // declaration of IndexSlice.
                          return from(c.b.indexEntries(library::IndexSlice{p.offset, p.limit, p.brief}));
                        }),
      with<CategorizeParams>(
          "categorize", [](const Call& c, const CategorizeParams& p) { return from(c.b.categorize(p.all, p.model)); }),
      with<LocalParams>("localProviders",
                        [](const Call& c, const LocalParams& p) {
                          // An injected discovery function replaces the summary module's entirely
                          // and already returns wire records, so `to_wire` is needed on the other
                          // path only.
                          if (c.deps.local_providers) return reply(Reply::of(c.deps.local_providers(p.startLmStudio)));
                          std::vector<LocalProvider> out;
                          for (const auto& lp : summary::local_providers(p.startLmStudio)) out.push_back(to_wire(lp));
                          return reply(Reply::of(std::move(out)));
                        }),
  };
  return table;
}

}  // namespace

const std::vector<std::string_view>& method_names() {
  // Derived from the table, so a method added there shows up here in the same place. The views
  // stay valid because the table is static and its names are string literals.
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> out;
    for (const auto& m : methods()) out.push_back(m.name);
    return out;
  }();
  return names;
}

DispatchOutcome dispatch(Backend& b, std::string_view method, std::string_view raw, const DispatchDeps& deps) {
  // A linear scan with an exact, case-sensitive comparison; the first matching row wins, so names
  // must stay unique.
  for (const auto& m : methods())
    if (m.name == method) return m.run(Call{b, raw, deps});
  // A default outcome has the kind UnknownMethod. The raw params were not decoded, so bad params
  // for an unknown name still give this result.
  return DispatchOutcome{};
}

}  // namespace server
