// Request handling on the wire: one request line becomes exactly one
// response line; errors become their protocol codes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "golike/errors.h"
#include "golike/json/catalogue.h"
#include "golike/result.h"
#include "gui/backend.h"
#include "gui/dispatch.h"
#include "gui/transport.h"

namespace engine {

inline constexpr int64_t protocol_version = 2;

// The request record, or the decode error with the id read before it.
struct DecodedRequest {
  golike::json::Request request;
  std::optional<golike::Error> error;
};
DecodedRequest decode_request(std::string_view line);

// "invalid", "not_found", "unknown_method", "stale" or "internal".
std::string error_code(const golike::Error& err);

// Decodes, dispatches (hello answered here) and writes the response line.
void handle_request(gui::Server& server, gui::Backend& backend, std::string_view line,
                    const gui::DispatchDeps& deps = {});

// The handler the transport runs on each request thread.
gui::RequestHandler request_handler(gui::DispatchDeps deps = {});

}  // namespace engine
