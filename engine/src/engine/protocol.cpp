/*
 * Turns one request line into one response: handle_request decodes the line, answers "hello"
 * itself, passes other methods to gui::dispatch, and writes either the encoded result or an error
 * with a code. request_handler wraps this for the server.
 */
#include "engine/protocol.h"

#include <fmt/format.h>

#include "golike/strconv.h"
#include "gui/records.h"
#include "library/library.h"
#include "settings/settings.h"

namespace engine {

using golike::Error;

// A line that fails as a whole takes precedence over a bad field. The request is returned in both
// cases, so the caller can still use its id.
DecodedRequest decode_request(std::string_view line) {
  DecodedRequest out;
  golike::Status field_error;
  golike::Status st = golike::json::decode_request(line, out.request, &field_error);
  if (!st.ok()) {
    out.error = std::move(st).error();
  } else if (!field_error.ok()) {
    out.error = std::move(field_error).error();
  }
  return out;
}

// A code carried by the error itself wins over the kinds tested below; whatever matches nothing is
// "internal".
std::string error_code(const Error& err) {
  if (auto code = gui::coded_error_code(err)) return *code;
  if (err.is(library::kind_not_found) || err.is(library::kind_deleted)) return "not_found";
  if (err.is(settings::kind_invalid)) return "invalid";
  if (err.is(gui::kind_unknown_export_format)) return "invalid";
  return "internal";
}

void handle_request(gui::Server& server, gui::Backend& backend, std::string_view line,
                    const gui::DispatchDeps& deps) {
  DecodedRequest req = decode_request(line);
  const int64_t id = req.request.id;
  if (req.error) {
    server.write_error_response(id, "invalid", "invalid request: " + req.error->text());
    return;
  }
  gui::Reply reply;
  if (req.request.method == "hello") {
    reply = gui::Reply::of(gui::Hello{protocol_version, server.version()});
  } else {
    gui::DispatchOutcome out = gui::dispatch(backend, req.request.method, req.request.params, deps);
    if (out.kind == gui::DispatchOutcome::Kind::UnknownMethod) {
      server.write_error_response(id, "unknown_method",
                                  "unknown method " + golike::quote(req.request.method));
      return;
    }
    if (out.kind == gui::DispatchOutcome::Kind::Error) {
      server.write_error_response(id, error_code(out.error), gui::error_message(out.error));
      return;
    }
    reply = std::move(out.reply);
  }
  // Encoded before anything is written, so a failure here can still be answered with an error.
  auto encoded = reply.encode();
  if (!encoded.ok()) {
    server.write_error_response(id, "internal", "encoding the result: " + encoded.error().text());
    return;
  }
  server.write_result(id, *encoded);
}

// The handler owns deps, and it owns line during the call, so the view passed on stays valid. The
// backend is dereferenced unchecked and must be set before requests arrive.
gui::RequestHandler request_handler(gui::DispatchDeps deps) {
  return [deps = std::move(deps)](gui::Server& server, const std::shared_ptr<gui::Backend>& backend,
                                  std::string line) { handle_request(server, *backend, line, deps); };
}

}  // namespace engine
