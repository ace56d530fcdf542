// Records the engine decodes that belong to no other module: the request
// envelope, whisper-cli's -oj output, yt-dlp's info JSON and the reply of
// the claude command line. (The settings records live in settings/, the
// request parameter records beside the server in server/.)
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/decoder.h"
#include "base/result.h"

namespace base::json {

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
base::Status decode_request_record(Decoder& d, std::string_view type_text, Request& out,
                                     base::Status* first_field_error);

// whisper-cli -oj output.
struct WhisperSegment {
  struct Offsets {
    int64_t from = 0;
    int64_t to = 0;
  } offsets;
  std::string text;
};
struct WhisperOutput {
  struct Result {
    std::string language;
  } result;
  std::vector<WhisperSegment> transcription;
};
inline constexpr std::string_view whisper_short_name = "jsonOutput";
inline constexpr std::string_view whisper_type = "whisper.jsonOutput";

// Streaming: the first value is decoded, what follows is ignored.
base::Status decode_whisper_output(std::string_view text, WhisperOutput& out);
base::Status decode_whisper_output_record(Decoder& d, std::string_view type_text, WhisperOutput& out);

// yt-dlp --write-info-json metadata.
struct InfoJson {
  std::string title;
  std::string uploader;
  std::string channel;
  std::string upload_date;
  double duration = 0;
  std::string webpage_url;
};
inline constexpr std::string_view info_short_name = "infoJSON";
inline constexpr std::string_view info_type = "download.infoJSON";

// Streaming.
base::Status decode_info_json(std::string_view text, InfoJson& out);
base::Status decode_info_json_record(Decoder& d, std::string_view type_text, InfoJson& out);

// The claude command line's JSON reply.
struct ClaudeReply {
  bool is_error = false;
  std::string result;
};
inline constexpr std::string_view claude_reply_type =
    "struct { IsError bool \"json:\\\"is_error\\\"\"; Result string \"json:\\\"result\\\"\" }";

// Whole input; the short name is empty.
base::Status decode_claude_reply(std::string_view text, ClaudeReply& out);
base::Status decode_claude_reply_record(Decoder& d, std::string_view type_text, ClaudeReply& out);

}  // namespace base::json
