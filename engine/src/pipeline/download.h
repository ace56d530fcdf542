// Fetching the best audio of one link with yt-dlp into the job's work
// directory, with the metadata yt-dlp writes beside it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "jobs/record.h"
#include "pipeline/info_json.h"

namespace pipeline {

using jobs::MediaInfo;
using jobs::Nanos;

struct Download {
  std::string media_path;
  MediaInfo info;
};

// The exact yt-dlp argument list for one link.
std::vector<std::string> ytdlp_args(const std::string& work_dir, const std::string& link);

// Decodes the text of source.info.json.
base::Result<InfoJson> decode_info_json(std::string_view text);

// Title, channel (uploader when channel is empty), uploaded ("YYYY-MM-DD"
// from an 8-character upload_date), duration (when > 0) and source
// (webpage_url, else the link).
MediaInfo media_info_from(const InfoJson& info, const std::string& link);

// The first entry, by name, that starts with "source." and is not the info
// JSON or a temporary (".part", ".ytdl") file; empty when none.
std::string pick_media_file(std::vector<std::string> names);

// Runs yt-dlp, reads source.info.json and finds the media file. Errors: the
// run's error; "reading yt-dlp metadata: open ..."; "parsing yt-dlp
// metadata: ..."; "yt-dlp finished but no media file was found".
base::Result<Download> download_media(const base::Context& ctx, const std::string& link, const std::string& work_dir);

}  // namespace pipeline
