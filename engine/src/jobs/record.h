// What the pipeline knows about one input's media and the transcript it made.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "transcriptfile/transcriptfile.h"

namespace jobs {

using Nanos = std::chrono::nanoseconds;

// What the download reports about the media, or what the pipeline derives for
// a local file.
struct MediaInfo {
  std::string title;
  std::string channel;
  std::string uploaded;  // "YYYY-MM-DD" or empty
  std::string source;    // the web page link, or the local file's absolute path
  Nanos duration{0};     // zero when unknown
  bool operator==(const MediaInfo&) const = default;
};

// The pipeline's result. The metadata part (title, source, channel, uploaded,
// duration, language, model, transcribed) is what the transcript file and the
// library entry carry.
struct TranscriptRecord : transcriptfile::Metadata {
  std::string path;       // the written transcript file; empty when none
  std::string tldr_path;  // set by the summary step
  int64_t library_id = 0;
  bool no_speech = false;

  const transcriptfile::Metadata& metadata() const { return *this; }
  transcriptfile::Metadata& metadata() { return *this; }
};

// The partial record handed to set_media: title, source, channel, uploaded
// and duration; everything else empty.
inline transcriptfile::Metadata media_metadata(const MediaInfo& m) {
  transcriptfile::Metadata md;
  md.title = m.title;
  md.source = m.source;
  md.channel = m.channel;
  md.uploaded = m.uploaded;
  md.duration = m.duration;
  return md;
}

}  // namespace jobs
