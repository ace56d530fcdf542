/*
 * Maps JSON objects onto the engine's plain structs by pairing a table of member names with a
 * callback that decodes the member at a given table position. Each record has two entry points:
 * one takes the text and sets up the decoding through decode_json_struct, the other works on a
 * decoder that is already in place. Nested objects and lists repeat the same pattern inside the
 * callback.
 */
#include "base/json/catalogue.h"

namespace base::json {

namespace {

// A name's position in its table is the field number the matching callback tests, so reordering or
// inserting a name means changing that callback as well.
const FieldTable kRequestFields{"id", "method", "params"};
const FieldTable kWhisperFields{"result", "transcription"};
const FieldTable kWhisperResultFields{"language"};
const FieldTable kSegmentFields{"offsets", "text"};
const FieldTable kOffsetsFields{"from", "to"};
const FieldTable kInfoFields{"title", "uploader", "channel", "upload_date", "duration", "webpage_url"};
const FieldTable kClaudeFields{"is_error", "result"};

constexpr std::string_view kWhisperResultType = "struct { Language string \"json:\\\"language\\\"\" }";
// This text is repeated inside kSegmentType and kTranscriptionType; a change to the offsets
// members has to be made in all three.
constexpr std::string_view kOffsetsType =
    "struct { From int64 \"json:\\\"from\\\"\"; To int64 \"json:\\\"to\\\"\" }";
constexpr std::string_view kSegmentType =
    "struct { Offsets struct { From int64 \"json:\\\"from\\\"\"; To int64 \"json:\\\"to\\\"\" } "
    "\"json:\\\"offsets\\\"\"; Text string \"json:\\\"text\\\"\" }";
constexpr std::string_view kTranscriptionType =
    "[]struct { Offsets struct { From int64 \"json:\\\"from\\\"\"; To int64 \"json:\\\"to\\\"\" } "
    "\"json:\\\"offsets\\\"\"; Text string \"json:\\\"text\\\"\" }";

}  // namespace

base::Status decode_request_record(Decoder& d, std::string_view type_text, Request& out,
                                     base::Status* first_field_error) {
  return decode_record(
      d, type_text, kRequestFields,
      [&](Decoder& dec, size_t field) -> base::Status {
        switch (field) {
          case 0: return decode_int(dec, out.id, "int64");
          case 1: return decode_string(dec, out.method);
          // raw_value gives a view into the input, so the text is copied to let the Request
          // outlive the line it came from.
          case 2: out.params = std::string(dec.raw_value()); return {};
        }
        return {};
      },
      Mode::KeepFirst, first_field_error);
}

base::Status decode_request(std::string_view line, Request& out, base::Status* first_field_error) {
  // The lambda captures this function's parameters by reference, so it is only usable during this
  // call.
  return decode_json_struct(line, false, std::string(request_short_name), std::string(request_type),
                            [&](Decoder& d, std::string_view type) {
                              return decode_request_record(d, type, out, first_field_error);
                            });
}

namespace {

base::Status decode_offsets(Decoder& d, WhisperSegment::Offsets& o) {
  return decode_record(d, kOffsetsType, kOffsetsFields, [&](Decoder& dec, size_t field) -> base::Status {
    // The table has two names, so 0 is from and the other position is to. Both must be whole
    // numbers: 1.5 is a type error.
    return decode_int(dec, field == 0 ? o.from : o.to, "int64");
  });
}

base::Status decode_segment(Decoder& d, WhisperSegment& s) {
  return decode_record(d, kSegmentType, kSegmentFields, [&](Decoder& dec, size_t field) -> base::Status {
    if (field == 0) return decode_offsets(dec, s.offsets);
    return decode_string(dec, s.text);
  });
}

}  // namespace

base::Status decode_whisper_output_record(Decoder& d, std::string_view type_text, WhisperOutput& out) {
  return decode_record(d, type_text, kWhisperFields, [&](Decoder& dec, size_t field) -> base::Status {
    // The inner callback ignores its field number because its table holds a single name.
    if (field == 0)
      return decode_record(dec, kWhisperResultType, kWhisperResultFields,
                           [&](Decoder& d2, size_t) { return decode_string(d2, out.result.language); });
    return decode_list(dec, out.transcription, kTranscriptionType, decode_segment);
  });
}

base::Status decode_whisper_output(std::string_view text, WhisperOutput& out) {
  return decode_json_struct(text, true, std::string(whisper_short_name), std::string(whisper_type),
                            [&](Decoder& d, std::string_view type) { return decode_whisper_output_record(d, type, out); });
}

// A null reaching these decoders leaves its member alone, so a fresh InfoJson keeps its empty text
// or 0 there.
base::Status decode_info_json_record(Decoder& d, std::string_view type_text, InfoJson& out) {
  return decode_record(d, type_text, kInfoFields, [&](Decoder& dec, size_t field) -> base::Status {
    switch (field) {
      case 0: return decode_string(dec, out.title);
      case 1: return decode_string(dec, out.uploader);
      case 2: return decode_string(dec, out.channel);
      case 3: return decode_string(dec, out.upload_date);
      // Read as floating point, so both 12 and 12.5 are accepted; a quoted "12" is a type error.
      case 4: return decode_float64(dec, out.duration);
      case 5: return decode_string(dec, out.webpage_url);
    }
    return {};
  });
}

base::Status decode_info_json(std::string_view text, InfoJson& out) {
  return decode_json_struct(text, true, std::string(info_short_name), std::string(info_type),
                            [&](Decoder& d, std::string_view type) { return decode_info_json_record(d, type, out); });
}

base::Status decode_claude_reply_record(Decoder& d, std::string_view type_text, ClaudeReply& out) {
  return decode_record(d, type_text, kClaudeFields, [&](Decoder& dec, size_t field) -> base::Status {
    // Takes JSON true, false or null only; 0 or a quoted "false" gives a type error.
    if (field == 0) return decode_bool(dec, out.is_error);
    return decode_string(dec, out.result);
  });
}

base::Status decode_claude_reply(std::string_view text, ClaudeReply& out) {
  return decode_json_struct(text, false, "", std::string(claude_reply_type),
                            [&](Decoder& d, std::string_view type) { return decode_claude_reply_record(d, type, out); });
}

}  // namespace base::json
