/*
 * Decodes the claude command line's JSON reply. The whole-text entry point opens the JSON struct
 * and hands its decoder to the record decoder, which fills the caller's ClaudeReply in place.
 */
#include "summary/claude_reply.h"

namespace summary {

using namespace base::json;

namespace {

// Order matters: the field callback below takes position 0 as the bool and the other as the
// string.
const FieldTable kClaudeFields{"is_error", "result"};

}  // namespace

base::Status decode_claude_reply_record(Decoder& d, std::string_view type_text, ClaudeReply& out) {
  return decode_record(d, type_text, kClaudeFields, [&](Decoder& dec, size_t field) -> base::Status {
    if (field == 0) return decode_bool(dec, out.is_error);
    return decode_string(dec, out.result);
  });
}

base::Status decode_claude_reply(std::string_view text, ClaudeReply& out) {
  return decode_json_struct(text, false, "", std::string(claude_reply_type), [&](Decoder& d, std::string_view type) {
    return decode_claude_reply_record(d, type, out);
  });
}

}  // namespace summary
