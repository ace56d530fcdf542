/*
 * Decodes whisper-cli's JSON into a WhisperOutput through nested decode_record calls: the record,
 * then its result or its list of segments, then the offsets of a segment. Each level pairs a
 * FieldTable with a callback that writes straight into the caller's structure. The callback gets a
 * field's position in its table, so the order of the table and the branches on that position must
 * change together.
 */
#include "whisper/output.h"

namespace whisper {

using namespace base::json;

namespace {

const FieldTable kWhisperFields{"result", "transcription"};
const FieldTable kWhisperResultFields{"language"};
const FieldTable kSegmentFields{"offsets", "text"};
const FieldTable kOffsetsFields{"from", "to"};

// Error messages quote these type texts word for word, so their spacing and escapes matter. The
// offsets text recurs inside the segment and transcription texts; a change to one has to be made
// in all three.
constexpr std::string_view kWhisperResultType = "struct { Language string \"json:\\\"language\\\"\" }";
constexpr std::string_view kOffsetsType = "struct { From int64 \"json:\\\"from\\\"\"; To int64 \"json:\\\"to\\\"\" }";
constexpr std::string_view kSegmentType =
    "struct { Offsets struct { From int64 \"json:\\\"from\\\"\"; To int64 \"json:\\\"to\\\"\" } "
    "\"json:\\\"offsets\\\"\"; Text string \"json:\\\"text\\\"\" }";
constexpr std::string_view kTranscriptionType =
    "[]struct { Offsets struct { From int64 \"json:\\\"from\\\"\"; To int64 \"json:\\\"to\\\"\" } "
    "\"json:\\\"offsets\\\"\"; Text string \"json:\\\"text\\\"\" }";

base::Status decode_offsets(Decoder& d, WhisperSegment::Offsets& o) {
  return decode_record(d, kOffsetsType, kOffsetsFields, [&](Decoder& dec, size_t field) -> base::Status {
    // Index 0 is "from" and 1 is "to"; a value such as 1.5 is refused as not fitting int64.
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
    if (field == 0)
      return decode_record(dec, kWhisperResultType, kWhisperResultFields,
                           [&](Decoder& d2, size_t) { return decode_string(d2, out.result.language); });
    return decode_list(dec, out.transcription, kTranscriptionType, decode_segment);
  });
}

base::Status decode_whisper_output(std::string_view text, WhisperOutput& out) {
  return decode_json_struct(
      text, true, std::string(whisper_short_name), std::string(whisper_type),
      [&](Decoder& d, std::string_view type) { return decode_whisper_output_record(d, type, out); });
}

}  // namespace whisper
