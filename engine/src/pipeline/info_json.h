// yt-dlp's info JSON, as far as it is read, and its decoder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/decoder.h"
#include "base/result.h"

namespace pipeline {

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
base::Status decode_info_json_record(base::json::Decoder& d, std::string_view type_text, InfoJson& out);

}  // namespace pipeline
