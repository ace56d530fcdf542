/*
 * Takes one link or local file from input to saved transcript: fetch, convert to WAV, transcribe,
 * group into paragraphs, store, and optionally keep the audio and summarise. run_pipeline drives
 * the steps in order and fills one record, which the later steps read, above all its library id
 * and file path. The library comes before the file so that the file can be linked to its entry,
 * and audio and summary come after because they use the file's path. Optional hooks report stages
 * and findings on the way. Failures and cancellation come back in the result, together with what
 * the record held by then.
 */
#include "pipeline/pipeline.h"

#include <fmt/format.h>

#include "audio/wav.h"
#include "execx/execx.h"
#include "base/errors.h"
#include "base/filepath.h"
#include "base/os.h"
#include "base/paragraphs.h"
#include "base/url.h"
#include "library/import.h"
#include "library/library.h"
#include "pipeline/download.h"
#include "filenames/filename.h"
#include "summary/long.h"
#include "transcriptfile/transcriptfile.h"
#include "whisper/whisper.h"

namespace pipeline {

namespace {

constexpr size_t kPeaks = 600;

using jobs::Stage;
using jobs::JobSettings;
using transcriptfile::Paragraph;

// Removes the work directory on every way out of the run.
struct WorkDir {
  base::WorkDir dir;
  std::string path;
};

void stage(const jobs::JobHooks& hooks, Stage s) {
  if (hooks.set_stage) hooks.set_stage(s);
}

library::LibraryTranscript library_record(const TranscriptRecord& rec, bool link,
                                          const std::vector<Paragraph>& paragraphs) {
  auto lt = library::record_of(rec.metadata(), link ? "url" : "file", paragraphs);
  lt.timed = true;
  return lt;
}

// Renders the transcript, creates its file through OutPath and writes it;
// then links the file to the library entry.
base::Status write_transcript_file(const base::Context& ctx, const JobSettings& js, const jobs::JobHooks& hooks,
                                   TranscriptRecord& rec, const std::vector<Paragraph>& paragraphs,
                                   const std::vector<std::string>& reserved) {
  // run_pipeline checks this early only when a file format is set; the guard here also covers a
  // call whose format was filled in later.
  if (!js.out_path) return base::Error("pipeline: FileFormat needs OutPath");
  std::string content = js.file_format == "txt" ? transcriptfile::render_plain(rec, paragraphs, js.timestamps)
                                                : transcriptfile::render_markdown(rec, paragraphs, js.timestamps);
  auto created = js.out_path(rec.title, js.file_format, reserved);
  if (!created.ok()) return created.error();
  const std::string path = created->path;
  auto written = created->file.write_all(content);
  // Closing can report a write error too, so its status counts before the file is taken as
  // written.
  if (written.ok()) written = created->file.close();
  if (!written.ok()) {
    if (created->file.is_open()) (void)created->file.close();
    (void)base::remove(path);
    return written.error();
  }
  // Set only after a complete write, since a non-empty path tells later steps that a file exists.
  rec.path = path;
  if (hooks.tldr_stored) hooks.tldr_stored(path);
  // The id is still 0 when the library refused the entry, so the fallback file isn't linked.
  if (rec.library_id != 0 && js.library) {
    auto abs = base::abs_path(path);
    auto linked = library::set_transcript_file(ctx, *js.library, rec.library_id, abs.ok() ? *abs : path);
    if (!linked.ok()) {
      // An empty result means that the job goes on without the link; otherwise the run fails
      // although the file stays on disk.
      auto e = jobs::library_step_error(js, ctx, hooks, linked.error());
      if (e) return *e;
    }
  }
  return {};
}

// The library failed (message m): the transcript still goes to a file.
base::Error save_file_fallback(const JobSettings& js, const jobs::JobHooks& hooks, TranscriptRecord& rec,
                               const std::vector<Paragraph>& paragraphs, const std::string& m) {
  JobSettings copy = js;
  if (copy.file_format.empty()) copy.file_format = "md";
  auto st = write_transcript_file(base::Context::background(), copy, hooks, rec, paragraphs, {});
  // Even a successful fallback is returned as an error, because the library step failed; the
  // record still carries the path.
  if (st.ok()) return base::Error(fmt::format("Couldn't save to the library ({}); saved as {} instead", m, rec.path));
  return base::Error(fmt::format("couldn't save to the library ({}) nor to a file ({})", m, st.error().text()));
}

base::Status keep_audio(const base::Context& ctx, const jobs::JobHooks& hooks, const TranscriptRecord& rec,
                        const std::string& input, const std::string& media_path, const std::string& work_dir) {
  if (rec.path.empty()) {
    if (hooks.add_detail) hooks.add_detail("audio not kept: keeping audio needs a transcript file");
    return {};
  }
  const std::string ext = base::extension(rec.path);
  // /out/Talk.md gives /out/Talk, and from it /out/Talk.16k.wav. The local name base doesn't hide
  // the namespace in base::Error, as a name before :: is looked up among namespaces and types
  // only.
  const std::string base = rec.path.substr(0, rec.path.size() - ext.size());
  std::vector<std::pair<std::string, std::string>> pairs = {{base::join_path(work_dir, "audio.wav"), ".16k.wav"}};
  // For a local input the media is the user's own file, which stays where it is.
  if (media_path != input) pairs.emplace_back(media_path, base::extension(media_path));
  for (const auto& [from, ending] : pairs) {
    auto placed = filenames::place_file(ctx, base + ending, {}, from);
    if (!placed.ok()) return base::Error::wrap("keep audio", placed.error());
  }
  return {};
}

}  // namespace

bool is_web_link(std::string_view text) { return base::is_web_link(text); }

// The title is the file name without its extension, talk for /rec/talk.mp3. No duration is set
// here, which later makes run_pipeline measure the converted audio.
MediaInfo local_media_info(const std::string& input) {
  MediaInfo m;
  std::string base = base::filepath_base(input);
  std::string ext = base::extension(input);
  if (!ext.empty() && base.ends_with(ext)) base.resize(base.size() - ext.size());
  m.title = base;
  auto abs = base::abs_path(input);
  if (abs.ok()) m.source = *abs;
  return m;
}

// /m/ggml-base.en.bin becomes base.en; a name without the prefix or the suffix keeps that end as
// it is.
std::string model_name(std::string_view model_path) {
  if (model_path.empty()) return {};
  std::string name = base::filepath_base(model_path);
  if (name.rfind("ggml-", 0) == 0) name.erase(0, 5);
  if (name.ends_with(".bin")) name.resize(name.size() - 4);
  return name;
}

// -nostdin keeps ffmpeg from reading the terminal, -y lets it overwrite, -vn drops video, and the
// rest asks for 16 kHz mono 16-bit PCM.
std::vector<std::string> ffmpeg_args(const std::string& media_path, const std::string& wav_path) {
  return {"-nostdin", "-hide_banner", "-loglevel", "error", "-y",   "-i",        media_path, "-vn",
          "-ar",      "16000",        "-ac",       "1",     "-c:a", "pcm_s16le", wav_path};
}

// These endings have to match those that keep_audio appends, as they are handed to OutPath as
// reserved when the transcript's name is chosen.
std::vector<std::string> keep_audio_extensions(const std::string& input, const std::string& media_path) {
  std::vector<std::string> out = {".16k.wav"};
  if (media_path != input) {
    std::string ext = base::extension(media_path);
    if (!ext.empty()) out.push_back(ext);
  }
  return out;
}

jobs::OutPath out_path_in(std::string folder) {
  return [folder = std::move(folder)](const std::string& title, const std::string& format,
                                      const std::vector<std::string>& reserved) {
    return filenames::transcript_path(folder, title, format == "txt" ? "txt" : "md", reserved);
  };
}

PipelineResult run_pipeline(const base::Context& ctx, const std::string& input, const JobSettings& js,
                            const jobs::JobHooks& hooks, const TldrStep& tldr) {
  PipelineResult res;
  TranscriptRecord& rec = res.record;
  // Moves the whole result out, so the record's fields go with the error; nothing may use res or
  // rec after it.
  auto fail = [&res](base::Error e) {
    res.error = std::move(e);
    return std::move(res);
  };

  // Checked before any download or conversion, so a bad setup costs no work.
  if (!js.file_format.empty() && !js.out_path) return fail(base::Error("pipeline: FileFormat needs OutPath"));

  WorkDir work;
  {
    auto dir = base::WorkDir::create(work_dir_prefix);
    if (!dir.ok()) return fail(dir.error());
    work.dir = std::move(*dir);
    work.path = work.dir.path();
  }

  const bool link = is_web_link(input);
  std::string media_path;
  MediaInfo info;
  if (link) {
    stage(hooks, Stage::Downloading);
    auto d = download_media(ctx, input, work.path);
    if (!d.ok()) return fail(jobs::stage_error(ctx, "download", d.error()));
    media_path = d->media_path;
    info = d->info;
  } else {
    auto st = base::stat(input);
    if (!st.ok()) return fail(base::Error::wrap("cannot read input", st.error()));
    if (st->is_dir()) return fail(base::Error("input is a directory"));
    media_path = input;
    info = local_media_info(input);
  }
  rec.metadata() = media_metadata(info);
  if (hooks.set_media) hooks.set_media(rec.metadata());

  stage(hooks, Stage::Converting);
  const std::string wav = base::join_path(work.path, "audio.wav");
  {
    auto st = execx::run(ctx, "ffmpeg", ffmpeg_args(media_path, wav));
    if (!st.ok()) return fail(jobs::stage_error(ctx, "convert", st.error()));
  }
  if (hooks.set_peaks) {
    auto peaks = audio::wav_peaks(wav, kPeaks);
    if (peaks.ok()) hooks.set_peaks(*peaks);
  }
  // The converted audio's length, zero when unknown; only needed when the
  // media gave none.
  Nanos audio_length{0};
  if (info.duration.count() == 0) {
    if (auto d = audio::wav_duration(wav); d.ok()) audio_length = *d;
  }
  // This length goes to the hook but not into rec, whose duration is settled after transcription.
  if (audio_length.count() != 0 && hooks.set_media) {
    MediaInfo with = info;
    with.duration = audio_length;
    hooks.set_media(media_metadata(with));
  }

  stage(hooks, Stage::Transcribing);
  whisper::Settings ws{js.model_path, js.language, js.threads, std::nullopt};
  auto t = whisper::whisper_transcribe(ctx, wav, work.path, ws, hooks.set_progress, hooks.set_line);
  if (!t.ok()) return fail(jobs::stage_error(ctx, "transcribe", t.error()));
  if (t->segments.empty()) {
    if (hooks.add_detail) hooks.add_detail("no speech detected");
    rec.no_speech = true;
  }

  rec.language = t->language;
  rec.model = model_name(js.model_path);
  rec.transcribed = transcriptfile::now_local();
  if (rec.duration.count() == 0 && !t->segments.empty()) {
    // The end of the speech; whisper-cli's last segment can run on to the end
    // of its 30 s window, past the end of the recording.
    rec.duration = t->segments.back().end;
    // If the last segment ends at 60 s and the audio lasts 47 s, the duration becomes 47 s; an
    // unknown length sets no limit.
    if (audio_length.count() != 0 && rec.duration > audio_length) rec.duration = audio_length;
  }

  std::vector<Paragraph> paragraphs;
  {
    std::vector<base::Segment> segs;
    segs.reserve(t->segments.size());
    for (auto& s : t->segments) segs.push_back({std::move(s.text), s.start, s.end});
    for (auto& p : base::paragraphs_from_segments(segs)) paragraphs.push_back(Paragraph{std::move(p.text), p.start});
  }

  if (ctx.is_done()) return fail(base::canceled_error());
  stage(hooks, Stage::Saving);

  if (js.library) {
    auto lt = library_record(rec, link, paragraphs);
    auto id = library::insert_transcript(ctx, *js.library, lt);
    if (id.ok()) {
      rec.library_id = *id;
    } else {
      const std::string m = id.error().text();
      auto e = jobs::library_step_error(js, ctx, hooks, id.error());
      // Without an error here the run goes on with library id 0. Otherwise the transcript falls
      // back to a file, unless the run was cancelled or there is no OutPath.
      if (e) {
        if (ctx.is_done() || !js.out_path) return fail(*e);
        return fail(save_file_fallback(js, hooks, rec, paragraphs, m));
      }
    }
  }

  if (!js.file_format.empty()) {
    auto reserved = js.keep_audio ? keep_audio_extensions(input, media_path) : std::vector<std::string>{};
    auto st = write_transcript_file(ctx, js, hooks, rec, paragraphs, reserved);
    if (!st.ok()) return fail(st.error());
  }

  if (js.keep_audio) {
    auto st = keep_audio(ctx, hooks, rec, input, media_path, work.path);
    if (!st.ok()) return fail(st.error());
  }

  // Comes last, so a failed summary leaves the saved transcript in place. An empty tldr falls back
  // to generate_tldr.
  if (js.tldr && !paragraphs.empty()) {
    std::string text = summary::join_paragraphs(paragraphs);
    auto st =
        tldr ? tldr(ctx, js, hooks, rec, text, rec.path) : summary::generate_tldr(ctx, js, hooks, rec, text, rec.path);
    if (!st.ok()) return fail(st.error());
  }
  return res;
}

}  // namespace pipeline
