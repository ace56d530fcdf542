// One media input from the start to a stored transcript: download (links),
// conversion to 16 kHz mono WAV, peaks and duration, speech recognition,
// paragraphs, the library entry, the transcript file, kept audio and the
// optional summary. Progress goes through the job's hooks; the private work
// directory is removed on every way out.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/errors.h"
#include "base/result.h"
#include "jobs/hooks.h"
#include "jobs/record.h"
#include "jobs/settings.h"

namespace pipeline {

using jobs::media_metadata;
using jobs::MediaInfo;
using jobs::Nanos;
using jobs::TranscriptRecord;

// The work directory prefix under the system's temporary folder.
inline constexpr std::string_view work_dir_prefix = "velmora-";

// The summary step run after saving when TLDR is on: it updates the record
// (TldrPath) and gives its error. `path` is the transcript file (may be
// empty).
using TldrStep =
    std::function<base::Status(const base::Context& ctx, const jobs::JobSettings& settings, const jobs::JobHooks& hooks,
                               TranscriptRecord& record, const std::string& text, const std::string& path)>;

// The record as far as it got, and the error of a failed run.
struct PipelineResult {
  TranscriptRecord record;
  std::optional<base::Error> error;
};

// Runs the whole pipeline for one input (a web link or a local path). With an
// empty `tldr`, the summary step is the summary module's generate_tldr.
PipelineResult run_pipeline(const base::Context& ctx, const std::string& input, const jobs::JobSettings& settings,
                            const jobs::JobHooks& hooks, const TldrStep& tldr = {});

// An http or https URL (scheme in any case) with a host.
bool is_web_link(std::string_view text);

// Title (last element without its extension), absolute cleaned source and
// zero duration for a local file.
MediaInfo local_media_info(const std::string& input);

// Model name from the model path: its file name without a leading "ggml-"
// and a trailing ".bin".
std::string model_name(std::string_view model_path);

// The exact ffmpeg argument list: media file to WORKDIR/audio.wav.
std::vector<std::string> ffmpeg_args(const std::string& media_path, const std::string& wav_path);

// Endings reserved for kept audio: ".16k.wav" and, for a downloaded media
// file, its own extension.
std::vector<std::string> keep_audio_extensions(const std::string& input, const std::string& media_path);

// The transcript-file creator bound to a transcripts folder (the runner's
// OutPath): "<slug>.txt" for the format "txt", else "<slug>.md".
jobs::OutPath out_path_in(std::string folder);

}  // namespace pipeline
