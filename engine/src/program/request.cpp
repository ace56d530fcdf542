/*
 * Decodes one JSON line into a Request, keeping the first member error apart from errors that make
 * the whole line unusable.
 */
#include "program/request.h"

namespace program {

using namespace base::json;

namespace {

// The position in this table is the case number in decode_request_record(), so both must change
// together.
const FieldTable kRequestFields{"id", "method", "params"};

}  // namespace

base::Status decode_request_record(Decoder& d, std::string_view type_text, Request& out,
                                   base::Status* first_field_error) {
  return decode_record(
      d, type_text, kRequestFields,
      [&](Decoder& dec, size_t field) -> base::Status {
        switch (field) {
          case 0: return decode_int(dec, out.id, "int64");
          case 1: return decode_string(dec, out.method);
          // Kept as raw text; an explicit null is stored as "null".
          case 2: out.params = std::string(dec.raw_value()); return {};
        }
        return {};
      },
      Mode::KeepFirst, first_field_error);
}

base::Status decode_request(std::string_view line, Request& out, base::Status* first_field_error) {
  return decode_json_struct(
      line, false, std::string(request_short_name), std::string(request_type),
      [&](Decoder& d, std::string_view type) { return decode_request_record(d, type, out, first_field_error); });
}

}  // namespace program
