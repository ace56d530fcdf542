// The pipeline end to end with the real ffmpeg and yt-dlp, a loopback HTTP
// server, the whisper-cli stand-in, a real library database and real
// transcript files.
#include "summary/long.h"
#include "pipeline/pipeline.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "execx/execx.h"
#include "base/errors.h"
#include "library/library.h"
#include "models/tests/loopback_server.h"
#include "models/tests/test_files.h"
#include "pipeline/tests/speech_media.h"
#include "temp_env.h"
#include "whisper/tests/whisper_double.h"

namespace {

using jobs::Stage;
using test_files::exists;
using test_files::list_dir;
using velmora_test::TempEnv;
using velmora_test::read_file;
using velmora_test::write_file;
using whisper_test::WhisperDouble;
using namespace std::chrono_literals;

// What the hooks saw.
struct Seen {
  std::mutex mu;
  std::vector<Stage> stages;
  std::vector<transcriptfile::Metadata> media;
  std::vector<int64_t> progress;
  std::vector<std::string> lines;
  std::vector<std::vector<float>> peaks;
  std::vector<std::string> stored;
  std::vector<std::string> details;
};

class Pipeline : public ::testing::Test {
 protected:
  void SetUp() override {
    execx::reset_child_path();
    media_ = speech_media::dir();
    model_ = write_file(env_.path("cache/velmora/models/ggml-tiny.bin"), "lmgg" + std::string(100, '\0'));
    folder_ = env_.path("home/Documents/Transcripts");
    auto lib = library::open_library(env_.path("data/library.db"));
    ASSERT_TRUE(lib.ok()) << lib.error().text();
    lib_ = *lib;
    js_.model_path = model_;
    js_.language = "";
    js_.file_format = "md";
    js_.out_path = pipeline::out_path_in(folder_);
    js_.threads = 2;
    js_.library = lib_;
    js_.timestamps = true;
    hooks_.set_stage = [this](Stage s) { lock(), seen_.stages.push_back(s); };
    hooks_.set_media = [this](const transcriptfile::Metadata& m) { lock(), seen_.media.push_back(m); };
    hooks_.set_progress = [this](int64_t p) { lock(), seen_.progress.push_back(p); };
    hooks_.set_line = [this](const std::string& l) { lock(), seen_.lines.push_back(l); };
    hooks_.set_peaks = [this](const std::vector<float>& p) { lock(), seen_.peaks.push_back(p); };
    hooks_.tldr_stored = [this](const std::string& p) { lock(), seen_.stored.push_back(p); };
    hooks_.add_detail = [this](const std::string& d) { lock(), seen_.details.push_back(d); };
    WhisperDouble d;
    d.pieces = {{0, 1500, " Hello world."}, {1600, 3900, " This is a test of the transcription pipeline."}};
    whisper(d);
  }
  void TearDown() override {
    if (lib_) (void)lib_->close();
    execx::reset_child_path();
  }
  std::unique_lock<std::mutex> lock() { return std::unique_lock<std::mutex>(seen_.mu); }
  void whisper(const WhisperDouble& d) { env_.add_tool("whisper-cli", whisper_test::whisper_double_script(d)); }

  pipeline::PipelineResult run(const std::string& input, const base::Context& ctx = base::Context::background(),
                               const pipeline::TldrStep& tldr = {}) {
    auto r = pipeline::run_pipeline(ctx, input, js_, hooks_, tldr);
    // Every way out removes the work directory.
    for (const auto& n : list_dir(env_.path("tmp"))) EXPECT_NE(n.rfind("velmora-", 0), 0u) << n << " left behind";
    return r;
  }
  std::string tmp_dir() { return std::string(getenv("TMPDIR")); }

  TempEnv env_;
  std::string media_, model_, folder_;
  std::optional<library::Library> lib_;
  jobs::JobSettings js_;
  jobs::JobHooks hooks_;
  Seen seen_;
};

TEST_F(Pipeline, LocalRecordingToFileAndLibrary) {
  ASSERT_EQ(tmp_dir(), env_.path("tmp"));
  const std::string input = media_ + "/speech.mp3";
  auto r = run(input);
  ASSERT_FALSE(r.error) << r.error->text();
  const auto& rec = r.record;
  EXPECT_EQ(seen_.stages, (std::vector<Stage>{Stage::Converting, Stage::Transcribing, Stage::Saving}));
  EXPECT_EQ(rec.title, "speech");
  EXPECT_EQ(rec.source, input);
  EXPECT_EQ(rec.language, "en");
  EXPECT_EQ(rec.model, "tiny");
  EXPECT_FALSE(rec.no_speech);
  ASSERT_TRUE(rec.transcribed.has_value());
  // set_media: once from the file, then with the WAV's duration.
  ASSERT_EQ(seen_.media.size(), 2u);
  EXPECT_EQ(seen_.media[0].title, "speech");
  EXPECT_EQ(seen_.media[0].duration, 0ns);
  EXPECT_GT(seen_.media[1].duration, 3s);
  // No duration from the media: the WAV's is only for the hook, the record
  // takes the last segment's end.
  EXPECT_EQ(rec.duration, 3900ms);
  ASSERT_EQ(seen_.peaks.size(), 1u);
  EXPECT_EQ(seen_.peaks[0].size(), 600u);
  EXPECT_EQ(*std::max_element(seen_.peaks[0].begin(), seen_.peaks[0].end()), 1.0f);
  EXPECT_EQ(seen_.progress.back(), 100);
  EXPECT_EQ(seen_.lines, (std::vector<std::string>{"Hello world.", "This is a test of the transcription pipeline."}));

  // The transcript file in the chosen folder, linked to the library row.
  EXPECT_EQ(rec.path, folder_ + "/speech.md");
  EXPECT_EQ(seen_.stored, std::vector<std::string>{rec.path});
  std::string file = read_file(rec.path);
  EXPECT_NE(file.find("## Transcript"), std::string::npos) << file;
  EXPECT_NE(file.find("Hello world. This is a test of the transcription pipeline."), std::string::npos) << file;
  ASSERT_GT(rec.library_id, 0);
  auto row = lib_->get(base::Context::background(), rec.library_id);
  ASSERT_TRUE(row.ok()) << row.error().text();
  EXPECT_EQ(row->title, "speech");
  EXPECT_EQ(row->source, input);
  EXPECT_EQ(row->sourceKind, "file");
  EXPECT_EQ(row->filePath, rec.path);
  EXPECT_EQ(row->model, "tiny");
  ASSERT_EQ(row->paragraphs.size(), 1u);
  EXPECT_EQ(row->paragraphs[0].text, "Hello world. This is a test of the transcription pipeline.");
  // Audio is not kept unless asked.
  EXPECT_EQ(list_dir(folder_), std::vector<std::string>{"speech.md"});
}

TEST_F(Pipeline, LinkDownloadedKeepsAudio) {
  loopback_test::Server server(write_file(env_.path("server.py"), loopback_test::model_server_script), {media_});
  js_.keep_audio = true;
  js_.file_format = "txt";
  const std::string link = server.url("/speech.mp3");
  auto r = run(link);
  ASSERT_FALSE(r.error) << r.error->text();
  EXPECT_EQ(seen_.stages,
            (std::vector<Stage>{Stage::Downloading, Stage::Converting, Stage::Transcribing, Stage::Saving}));
  EXPECT_EQ(r.record.title, "speech");
  EXPECT_EQ(r.record.source, link);
  EXPECT_EQ(r.record.path, folder_ + "/speech.txt");
  EXPECT_EQ(list_dir(folder_), (std::vector<std::string>{"speech.16k.wav", "speech.mp3", "speech.txt"}));
  EXPECT_EQ(read_file(folder_ + "/speech.mp3"), read_file(media_ + "/speech.mp3"));
  auto row = lib_->get(base::Context::background(), r.record.library_id);
  ASSERT_TRUE(row.ok());
  EXPECT_EQ(row->sourceKind, "url");
  EXPECT_EQ(row->source, link);

  // The same link again: every kept file goes to a free name beside the new transcript.
  seen_.stages.clear();
  auto again = run(link);
  ASSERT_FALSE(again.error) << again.error->text();
  EXPECT_EQ(again.record.path, folder_ + "/speech-2.txt");
  EXPECT_EQ(list_dir(folder_), (std::vector<std::string>{"speech-2.16k.wav", "speech-2.mp3", "speech-2.txt",
                                                         "speech.16k.wav", "speech.mp3", "speech.txt"}));
}

TEST_F(Pipeline, HtmlPageWithAudioTag) {
  loopback_test::Server server(write_file(env_.path("server.py"), loopback_test::model_server_script), {media_});
  js_.file_format = "";
  auto r = run(server.url("/page.html"));
  ASSERT_FALSE(r.error) << r.error->text();
  EXPECT_TRUE(r.record.path.empty());
  EXPECT_GT(r.record.library_id, 0);
  EXPECT_FALSE(exists(folder_));
}

TEST_F(Pipeline, StepFailures) {
  loopback_test::Server server(write_file(env_.path("server.py"), loopback_test::model_server_script), {media_});
  std::string not_media = write_file(env_.path("notes.mp3"), "this is not audio");
  struct Case {
    std::string input;
    std::string prefix;
  };
  std::vector<Case> cases = {
      {env_.path("missing.mp3"), "cannot read input: stat " + env_.path("missing.mp3") + ": no such file or directory"},
      {env_.path("."), "input is a directory"},
      {"ftp://host.test/a.mp3", "cannot read input: stat ftp://host.test/a.mp3: no such file or directory"},
      {server.url("/nothing-here.mp3"), "download: yt-dlp: exit status 1"},
      {not_media, "convert: ffmpeg: exit status 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto r = run(c.input);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->text().rfind(c.prefix, 0), 0u) << r.error->text();
  }
  WhisperDouble d;
  d.exit_code = 1;
  whisper(d);
  auto r = run(media_ + "/speech.mp3");
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->text().rfind("transcribe: whisper-cli: exit status 1", 0), 0u) << r.error->text();
  // The record keeps what was known.
  EXPECT_EQ(r.record.title, "speech");

  js_.out_path = nullptr;
  r = run(media_ + "/speech.mp3");
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->text(), "pipeline: FileFormat needs OutPath");

  // Nothing was stored and no file written by any failure.
  EXPECT_EQ(*lib_->count(base::Context::background()), 0);
  EXPECT_FALSE(exists(folder_));
}

TEST_F(Pipeline, CancelWhileTranscribing) {
  WhisperDouble d;
  d.pieces = {{0, 1000, "text"}};
  d.step_sleep = 2;
  whisper(d);
  auto [ctx, cancel] = base::Context::with_cancel(base::Context::background());
  hooks_.set_stage = [this, c = cancel](Stage s) mutable {
    lock(), seen_.stages.push_back(s);
    if (s == Stage::Transcribing) {
      std::thread([c]() mutable {
        std::this_thread::sleep_for(300ms);
        c();
      }).detach();
    }
  };
  auto start = std::chrono::steady_clock::now();
  auto r = run(media_ + "/speech.mp3", ctx);
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->text(), "context canceled");
  EXPECT_TRUE(r.error->is(base::kind::Canceled));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(*lib_->count(base::Context::background()), 0);
  EXPECT_FALSE(exists(folder_));
}

TEST_F(Pipeline, CancelWhileDownloading) {
  loopback_test::Server server(write_file(env_.path("server.py"), loopback_test::model_server_script), {media_});
  auto [ctx, cancel] = base::Context::with_cancel(base::Context::background());
  std::thread t([c = cancel]() mutable {
    std::this_thread::sleep_for(500ms);
    c();
  });
  // The slow case never finishes its body.
  auto r = run(server.url("/slow/x.mp3"), ctx);
  t.join();
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->text(), "context canceled");
  EXPECT_EQ(seen_.stages, std::vector<Stage>{Stage::Downloading});
}

TEST_F(Pipeline, NoSpeechSucceedsWithoutSummary) {
  whisper(WhisperDouble{});
  js_.tldr = true;
  int tldr_calls = 0;
  auto r = run(media_ + "/speech.mp3", base::Context::background(), [&](auto&&...) {
    ++tldr_calls;
    return base::Status{};
  });
  ASSERT_FALSE(r.error) << r.error->text();
  EXPECT_TRUE(r.record.no_speech);
  EXPECT_EQ(seen_.details, std::vector<std::string>{"no speech detected"});
  EXPECT_EQ(tldr_calls, 0);
  // The WAV's length stands for the duration nowhere but in the hook.
  EXPECT_EQ(r.record.duration, 0ns);
  auto row = lib_->get(base::Context::background(), r.record.library_id);
  ASSERT_TRUE(row.ok());
  EXPECT_TRUE(row->paragraphs.empty());
}

TEST_F(Pipeline, SummaryStepGetsJoinedParagraphs) {
  WhisperDouble d;
  d.pieces = {{0, 1000, " First part."}, {5000, 6000, " Second part."}};
  whisper(d);
  js_.tldr = true;
  std::string got_text, got_path;
  auto r = run(media_ + "/speech.mp3", base::Context::background(),
               [&](const base::Context&, const jobs::JobSettings&, const jobs::JobHooks&,
                   pipeline::TranscriptRecord& rec, const std::string& text, const std::string& path) {
                 got_text = text;
                 got_path = path;
                 rec.tldr_path = "side";
                 return base::Status(summary::tldr_error(base::Error("provider broke")));
               });
  ASSERT_TRUE(r.error);
  EXPECT_TRUE(r.error->is(summary::kind_tldr_error));
  EXPECT_EQ(got_text, "First part.\n\nSecond part.");
  EXPECT_EQ(got_path, r.record.path);
  EXPECT_EQ(r.record.tldr_path, "side");
  // Stored before the summary failed.
  EXPECT_GT(r.record.library_id, 0);
  EXPECT_TRUE(exists(r.record.path));
}

TEST_F(Pipeline, LibraryFailureFallsBackToFile) {
  js_.file_format = "";  // still written, as Markdown
  ASSERT_TRUE(lib_->close().ok());
  auto r = run(media_ + "/speech.mp3");
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->text(),
            "Couldn't save to the library (sql: database is closed); saved as " + folder_ + "/speech.md instead");
  EXPECT_TRUE(exists(folder_ + "/speech.md"));
  EXPECT_EQ(r.record.library_id, 0);

  // Without a transcripts folder the library error stands.
  js_.out_path = nullptr;
  r = run(media_ + "/speech.mp3");
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->text(), "library: sql: database is closed");
}

TEST_F(Pipeline, KeepAudioNeedsAFile) {
  js_.file_format = "";
  js_.keep_audio = true;
  auto r = run(media_ + "/speech.mp3");
  ASSERT_FALSE(r.error) << r.error->text();
  EXPECT_EQ(seen_.details, std::vector<std::string>{"audio not kept: keeping audio needs a transcript file"});
  EXPECT_FALSE(exists(folder_));
}

TEST_F(Pipeline, SegmentsPastTheAudioEndAtItsLength) {
  // Recognised speech "ending" at 61.5 s of a short file (whisper-cli's last
  // segment can run to the end of its window): the record keeps the audio's
  // length, never more.
  WhisperDouble d;
  d.pieces = {{0, 2000, " Start."}, {60000, 61500, " End."}};
  whisper(d);
  auto r = run(media_ + "/speech.mp3");
  ASSERT_FALSE(r.error) << r.error->text();
  ASSERT_EQ(seen_.media.size(), 2u);
  EXPECT_LT(seen_.media[1].duration, 10s);
  EXPECT_GT(seen_.media[1].duration, 3s);
  EXPECT_EQ(r.record.duration, seen_.media[1].duration);
  auto row = lib_->get(base::Context::background(), r.record.library_id);
  ASSERT_TRUE(row.ok());
  ASSERT_EQ(row->paragraphs.size(), 2u);  // the pause of more than 2 s splits them
  EXPECT_EQ(row->paragraphs[1].start, 60s);
}

}  // namespace
