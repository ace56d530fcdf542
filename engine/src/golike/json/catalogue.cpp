/*
 * Each decoder returns a default-constructed Status without reading its text or Decoder. The
 * record passed by reference is not written to, so it keeps the values the caller gave it, and so
 * does the optional Status pointer.
 */
#include "golike/json/catalogue.h"
namespace golike::json {
golike::Status decode_request(std::string_view, Request&, golike::Status*) { return {}; }
golike::Status decode_request_record(Decoder&, std::string_view, Request&, golike::Status*) { return {}; }
golike::Status decode_whisper_output(std::string_view, WhisperOutput&) { return {}; }
golike::Status decode_whisper_output_record(Decoder&, std::string_view, WhisperOutput&) { return {}; }
golike::Status decode_info_json(std::string_view, InfoJson&) { return {}; }
golike::Status decode_info_json_record(Decoder&, std::string_view, InfoJson&) { return {}; }
golike::Status decode_claude_reply(std::string_view, ClaudeReply&) { return {}; }
golike::Status decode_claude_reply_record(Decoder&, std::string_view, ClaudeReply&) { return {}; }
}
