// Request handling on the wire: one request line becomes exactly one
// response line; errors become their protocol codes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/errors.h"
#include "base/result.h"
#include "program/request.h"
#include "server/backend.h"
#include "server/dispatch.h"
#include "server/transport.h"

namespace program {

inline constexpr int64_t protocol_version = 2;

// The request record, or the decode error with the id read before it.
struct DecodedRequest {
  Request request;
  std::optional<base::Error> error;
};
DecodedRequest decode_request(std::string_view line);

// "invalid", "not_found", "unknown_method", "stale" or "internal".
std::string error_code(const base::Error& err);

// Decodes, dispatches (hello answered here) and writes the response line.
void handle_request(server::Server& server, server::Backend& backend, std::string_view line,
                    const server::DispatchDeps& deps = {});

// The handler the transport runs on each request thread.
server::RequestHandler request_handler(server::DispatchDeps deps = {});

}  // namespace program
