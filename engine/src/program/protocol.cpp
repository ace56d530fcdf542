/*
 * Turns one request line into a response: the line is decoded, "hello" is answered directly, other
 * methods go through dispatch, and the reply is encoded before it is written. A failure at any of
 * these steps ends in an error response that carries the request id and a protocol code.
 */
#include "program/protocol.h"

#include <fmt/format.h>

#include "base/strconv.h"
#include "server/records.h"
#include "library/library.h"
#include "settings/settings.h"

namespace program {

using base::Error;

DecodedRequest decode_request(std::string_view line) {
  DecodedRequest out;
  base::Status field_error;
  base::Status st = decode_request(line, out.request, &field_error);
  if (!st.ok()) {
    // The request is kept beside the error, so the error response can still carry an id that was
    // read.
    out.error = std::move(st).error();
  } else if (!field_error.ok()) {
    out.error = std::move(field_error).error();
  }
  return out;
}

std::string error_code(const Error& err) {
  // A code set on the error wins over the kinds below: "stale" around a not-found error gives
  // "stale".
  if (auto code = server::coded_error_code(err)) return *code;
  if (err.is(library::kind_not_found) || err.is(library::kind_deleted)) return "not_found";
  if (err.is(settings::kind_invalid)) return "invalid";
  if (err.is(server::kind_unknown_export_format)) return "invalid";
  return "internal";
}

void handle_request(server::Server& server, server::Backend& backend, std::string_view line,
                    const server::DispatchDeps& deps) {
  DecodedRequest req = decode_request(line);
  const int64_t id = req.request.id;
  if (req.error) {
    server.write_error_response(id, "invalid", "invalid request: " + req.error->text());
    return;
  }
  server::Reply reply;
  if (req.request.method == "hello") {
    reply = server::Reply::of(server::Hello{protocol_version, server.version()});
  } else {
    server::DispatchOutcome out = server::dispatch(backend, req.request.method, req.request.params, deps);
    if (out.kind == server::DispatchOutcome::Kind::UnknownMethod) {
      server.write_error_response(id, "unknown_method", "unknown method " + base::quote(req.request.method));
      return;
    }
    if (out.kind == server::DispatchOutcome::Kind::Error) {
      server.write_error_response(id, error_code(out.error), server::error_message(out.error));
      return;
    }
    reply = std::move(out.reply);
  }
  auto encoded = reply.encode();
  // Encoding is finished before anything is written, so a failure here can still become an error
  // response.
  if (!encoded.ok()) {
    server.write_error_response(id, "internal", "encoding the result: " + encoded.error().text());
    return;
  }
  server.write_result(id, *encoded);
}

server::RequestHandler request_handler(server::DispatchDeps deps) {
  // The handler owns its deps, while the backend comes with each call.
  return [deps = std::move(deps)](server::Server& server, const std::shared_ptr<server::Backend>& backend,
                                  std::string line) { handle_request(server, *backend, line, deps); };
}

}  // namespace program
