// whisper-cli's -oj output, as far as it is read, and its decoder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/decoder.h"
#include "base/result.h"

namespace whisper {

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
base::Status decode_whisper_output_record(base::json::Decoder& d, std::string_view type_text, WhisperOutput& out);

}  // namespace whisper
