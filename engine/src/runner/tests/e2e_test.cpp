// Jobs through the whole engine inside one process: the queue's worker, the
// runner, the model download from a loopback server, the real yt-dlp and
// ffmpeg, the whisper-cli stand-in, a real library and real files.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>

#include "execx/execx.h"
#include "library/library.h"
#include "models/models.h"
#include "models/tests/loopback_server.h"
#include "models/tests/test_files.h"
#include "pipeline/tests/speech_media.h"
#include "queue/queue.h"
#include "queue/tests/fakes.h"
#include "runner/runner.h"
#include "temp_env.h"
#include "whisper/tests/whisper_double.h"

namespace {

using namespace std::chrono_literals;
using queue::Job;
using queue::JobState;
using queue::Stage;
using test_files::list_dir;
using velmora_test::read_file;
using velmora_test::write_file;

whisper_test::WhisperDouble speaker(std::vector<whisper_test::Piece> pieces) {
  whisper_test::WhisperDouble d;
  d.pieces = std::move(pieces);
  return d;
}

// Connects a real queue, runner and library inside a temporary environment. SetUp leaves out the
// runner and the queue, so a test has to call start() before it uses h.
class EngineJobs : public ::testing::Test {
 protected:
  // Declared first because the paths below are built from it, and therefore destroyed last, after
  // everything that uses its files.
  velmora_test::TempEnv env;
  std::string models = env.path("cache/velmora/models");
  std::string folder = env.path("home/Documents/Transcripts");
  std::unique_ptr<loopback_test::Server> server;
  library::Library lib;
  // Atomic because the queue's worker raises it while the test's own thread reads it.
  std::atomic<int> changed{0};
  std::shared_ptr<runner::Runner> run;
  std::unique_ptr<queue_test::Harness> h;

  void SetUp() override {
    execx::reset_child_path();
    whisper(speaker({{0, 1500, " Hello world."}, {1600, 3200, " The queue runs this job."}}));
    server =
        std::make_unique<loopback_test::Server>(write_file(env.path("server.py"), loopback_test::model_server_script),
                                                std::vector<std::string>{speech_media::dir()});
    auto l = library::open_library(env.path("data/library.db"));
    ASSERT_TRUE(l.ok()) << l.error().text();
    lib = *l;
  }
  void TearDown() override {
    h.reset();  // stops the worker first
    (void)lib.close();
    execx::reset_child_path();
  }

  void whisper(const whisper_test::WhisperDouble& d) {
    env.add_tool("whisper-cli", whisper_test::whisper_double_script(d));
  }

  // The path prefix chooses how the loopback server hands out models: the tests use "/ok/" for a
  // normal download and "/slow/" for one that can be interrupted.
  void start(const std::string& model_base) {
    runner::RunnerConfig rc;
    rc.models_dir = models;
    rc.model_base_url = server->url(model_base);
    rc.library = lib;
    rc.threads = 2;
    rc.on_library_changed = [this] { ++changed; };
    run = std::make_shared<runner::Runner>(rc);
    queue::QueueConfig qc;
    qc.update_interval = 1ns;  // every change becomes an event
    h = std::make_unique<queue_test::Harness>(qc, true, run);
  }

  settings::Settings job_settings() {
    settings::Settings s;
    s.model = "tiny";
    s.fileFormat = "md";
    s.folder = folder;
    s.fileTimestamps = true;
    return s;
  }

  Job wait_end(int64_t id) { return h->rec->wait_finished(id, 60000ms); }
  bool wait_stage(int64_t id, Stage s) {
    // The id is compared as well, since one test puts several jobs through the same recorder.
    return h->rec->wait_update([id, s](const Job& x) { return x.id == id && x.stage == s; }, 30000ms);
  }
  // Folds repeated updates into one entry, so Model, Model, None, Downloading becomes Model,
  // Downloading. A stage that came back after another one would be listed twice, which lets the
  // comparison catch a wrong order.
  std::vector<Stage> stages_of(int64_t id) {
    std::vector<Stage> out;
    for (const auto& j : h->rec->updates_of(id)) {
      if (j.stage != Stage::None && (out.empty() || out.back() != j.stage)) out.push_back(j.stage);
    }
    return out;
  }
  int64_t count() { return *lib.count(base::Context::background()); }
  void expect_no_scratch() {
    // A result of 0 from rfind means the name starts with the prefix, so any other value passes.
    // Model downloads are recognised by ".part" anywhere in the name.
    for (const auto& n : list_dir(env.path("tmp"))) { EXPECT_NE(n.rfind("velmora-", 0), 0u) << n << " left behind"; }
    for (const auto& n : list_dir(models)) { EXPECT_EQ(n.find(".part"), std::string::npos) << n << " left behind"; }
  }
};

// The models folder starts without the model, so the job has to pass through the download stage as
// well as the later four.
TEST_F(EngineJobs, ALinkGoesThroughEveryStageToATranscriptFileAndALibraryRow) {
  start("/ok/");
  auto s = job_settings();
  s.keepAudio = true;
  std::string link = server->url("/speech.mp3");
  auto added = h->q->add({link}, s);
  ASSERT_EQ(added.size(), 1u);
  Job j = wait_end(added[0].id);
  ASSERT_EQ(j.state, JobState::Done) << j.error << " " << j.warning;
  EXPECT_EQ(stages_of(j.id), (std::vector<Stage>{Stage::Model, Stage::Downloading, Stage::Converting,
                                                 Stage::Transcribing, Stage::Saving}));
  EXPECT_EQ(j.title, "speech");
  EXPECT_GT(j.durationS, 2.0);
  EXPECT_EQ(j.pct, 100);
  // The last piece was given with a leading space, which is gone by the time it is shown.
  EXPECT_EQ(j.line, "The queue runs this job.");
  ASSERT_TRUE(j.peaks);
  EXPECT_EQ(j.peaks->size(), 600u);
  EXPECT_GT(j.modelTotal, 0);
  EXPECT_EQ(j.modelDone, j.modelTotal);
  EXPECT_EQ(j.etaS, 0);
  // One finished job makes one change report, however many stages it went through.
  EXPECT_EQ(changed.load(), 1);
  EXPECT_TRUE(models::check_model_magic(models + "/ggml-tiny.bin"));

  // The file in the chosen folder with the kept audio beside it.
  EXPECT_EQ(list_dir(folder), (std::vector<std::string>{"speech.16k.wav", "speech.md", "speech.mp3"}));
  std::string text = read_file(folder + "/speech.md");
  // The two pieces must end up in one run of text with a single space between them, not on
  // separate lines.
  EXPECT_NE(text.find("Hello world. The queue runs this job."), std::string::npos) << text;
  ASSERT_NE(j.libraryId, 0);
  auto row = lib.get(base::Context::background(), j.libraryId);
  ASSERT_TRUE(row.ok()) << row.error().text();
  EXPECT_EQ(row->source, link);
  EXPECT_EQ(row->sourceKind, "url");
  EXPECT_EQ(row->filePath, folder + "/speech.md");
  EXPECT_EQ(row->model, "tiny");
  expect_no_scratch();
}

// Puts three jobs that end early after one good import. The row, the folder listing and the change
// count are noted after the import and compared at the end, so damage by any of the three would
// show.
TEST_F(EngineJobs, FailedAndCancelledJobsNeverDamageTheLibrary) {
  start("/slow/");
  // A stored transcript to protect, imported from a file.
  transcriptfile::Metadata m;
  m.title = "Keep me";
  std::string kept =
      write_file(env.path("notes/keep.md"), transcriptfile::render_markdown(m, {{"Precious words.", 0s}}, false));
  auto s = job_settings();
  auto imp = h->q->add({kept}, s);
  Job ij = wait_end(imp[0].id);
  ASSERT_EQ(ij.state, JobState::Done) << ij.error;
  ASSERT_EQ(count(), 1);
  auto before = lib.get(base::Context::background(), ij.libraryId);
  ASSERT_TRUE(before.ok());
  auto files_before = list_dir(folder);

  // Cancelled while the model downloads: no model file and no part file.
  auto a = h->q->add({speech_media::dir() + "/speech.mp3"}, s);
  ASSERT_TRUE(wait_stage(a[0].id, Stage::Model));
  // Seeing the stage is not enough, as it can be announced before the first byte. Waiting for
  // modelDone above 0 places the cancel inside the download.
  ASSERT_TRUE(h->rec->wait_update([&](const Job& x) { return x.id == a[0].id && x.modelDone > 0; }, 30000ms));
  ASSERT_TRUE(h->q->cancel(a[0].id).ok());
  Job aj = wait_end(a[0].id);
  EXPECT_EQ(aj.state, JobState::Cancelled);
  EXPECT_EQ(aj.error, "");
  EXPECT_EQ(list_dir(models), std::vector<std::string>{});

  // A failed download of the media.
  write_file(models + "/ggml-tiny.bin", "lmgg" + std::string(100, '\0'));
  auto b = h->q->add({server->url("/nothing-here.mp3")}, s);
  Job bj = wait_end(b[0].id);
  EXPECT_EQ(bj.state, JobState::Failed);
  // The prefix shows that the media download failed, not the model step before it.
  EXPECT_EQ(bj.error.rfind("download: ", 0), 0u) << bj.error;

  // Cancelled while transcribing.
  auto slow = speaker({{0, 1000, " Slow."}});
  // A pause at each of the 40 steps keeps the tool running long enough for the cancel to arrive
  // midway.
  slow.step_sleep = 0.5;
  slow.progress_steps = 40;
  whisper(slow);
  auto c = h->q->add({speech_media::dir() + "/speech.wav"}, s);
  // Progress above 0 proves that the tool is already at work when the job is cancelled.
  ASSERT_TRUE(h->rec->wait_update([&](const Job& x) { return x.id == c[0].id && x.pct > 0; }, 30000ms));
  ASSERT_TRUE(h->q->cancel(c[0].id).ok());
  Job cj = wait_end(c[0].id);
  EXPECT_EQ(cj.state, JobState::Cancelled);
  // A cancelled job keeps the stage it had reached.
  EXPECT_EQ(cj.stage, Stage::Transcribing);

  // Nothing was added or changed; no scratch files remain.
  EXPECT_EQ(count(), 1);
  auto after = lib.get(base::Context::background(), ij.libraryId);
  ASSERT_TRUE(after.ok());
  EXPECT_EQ(after->title, before->title);
  ASSERT_EQ(after->paragraphs.size(), 1u);
  EXPECT_EQ(after->paragraphs[0].text, "Precious words.");
  EXPECT_EQ(list_dir(folder), files_before);
  // The one report comes from the import; the three later jobs stored nothing and so added none.
  EXPECT_EQ(changed.load(), 1);
  expect_no_scratch();
}

}  // namespace
