// The request envelope the program reads from each input line, and its decoder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/decoder.h"
#include "base/result.h"

namespace program {

// One request line: {"id":..,"method":..,"params":..}.
struct Request {
  int64_t id = 0;
  std::string method;
  std::string params;  // the member's raw JSON text; empty when absent
};
inline constexpr std::string_view request_short_name = "request";
inline constexpr std::string_view request_type = "engine.request";

// Whole input. A wrong kind in one member does not stop the others: the
// first such error goes to *first_field_error (the result stays ok).
base::Status decode_request(std::string_view line, Request& out, base::Status* first_field_error);
base::Status decode_request_record(base::json::Decoder& d, std::string_view type_text, Request& out,
                                   base::Status* first_field_error);

}  // namespace program
