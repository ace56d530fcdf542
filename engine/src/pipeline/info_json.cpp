/*
 * Decodes the few fields used from yt-dlp's metadata straight into an InfoJson, through the shared
 * JSON decoder.
 */
#include "pipeline/info_json.h"

namespace pipeline {

using namespace base::json;

namespace {

// The position of a name here is the case number in the switch below, so both have to be changed
// together.
const FieldTable kInfoFields{"title", "uploader", "channel", "upload_date", "duration", "webpage_url"};

}  // namespace

base::Status decode_info_json_record(Decoder& d, std::string_view type_text, InfoJson& out) {
  return decode_record(d, type_text, kInfoFields, [&](Decoder& dec, size_t field) -> base::Status {
    switch (field) {
      case 0: return decode_string(dec, out.title);
      case 1: return decode_string(dec, out.uploader);
      case 2: return decode_string(dec, out.channel);
      case 3: return decode_string(dec, out.upload_date);
      case 4: return decode_float64(dec, out.duration);
      case 5: return decode_string(dec, out.webpage_url);
    }
    return {};
  });
}

// out is written as fields are decoded, so after an error it may be partly filled.
base::Status decode_info_json(std::string_view text, InfoJson& out) {
  return decode_json_struct(text, true, std::string(info_short_name), std::string(info_type),
                            [&](Decoder& d, std::string_view type) { return decode_info_json_record(d, type, out); });
}

}  // namespace pipeline
