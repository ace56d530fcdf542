/*
 * Tests the runner without a queue, on temporary files. The gate, the settings and the error
 * helpers are called directly. Media jobs run against a fake pipeline that notes the settings it
 * was given, and imports run against a real library with a fake summary step. A log of hook calls
 * shows which stages, progress and metadata were reported, and a counter shows whether a library
 * change was announced. Failing, refused and cancelled jobs are checked for what they must leave
 * untouched.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <future>
#include <thread>

#include "library/library.h"
#include "runner/runner.h"
#include "temp_env.h"
#include "transcriptfile/transcriptfile.h"

namespace {

using namespace std::chrono_literals;
using queue::JobHooks;
using queue::RunOutcome;
using queue::Stage;

// Hooks that record what the runner reports.
struct HookLog {
  // Guards the lists while hooks write to them. The tests read them without the lock, which is
  // fine because the job has returned by then.
  std::mutex mu;
  std::vector<Stage> stages;
  std::vector<std::pair<int64_t, int64_t>> progress;
  std::vector<transcriptfile::Metadata> media;
  std::vector<std::string> details;

  // The hooks point back to this object, so the log has to outlive the job that uses them.
  JobHooks hooks() {
    JobHooks h;
    h.set_stage = [this](Stage s) {
      std::lock_guard<std::mutex> lk(mu);
      stages.push_back(s);
    };
    h.set_model_progress = [this](int64_t d, int64_t t) {
      std::lock_guard<std::mutex> lk(mu);
      progress.emplace_back(d, t);
    };
    h.set_media = [this](const transcriptfile::Metadata& m) {
      std::lock_guard<std::mutex> lk(mu);
      media.push_back(m);
    };
    h.add_detail = [this](const std::string& d) {
      std::lock_guard<std::mutex> lk(mu);
      details.push_back(d);
    };
    return h;
  }
};

// Leaves the summary and the kept audio at their defaults; a test that needs them switches them on
// itself.
settings::Settings base_settings(const std::string& folder) {
  settings::Settings s;
  s.model = "base";
  s.language = "en";
  s.tldrModel = "claude:sonnet";
  s.fileFormat = "md";
  s.folder = folder;
  return s;
}

// Four marker bytes and 60 zero bytes are enough for the model step to accept the file. Gives back
// the path it wrote.
std::string ggml_file(const std::string& path) {
  return velmora_test::write_file(path, std::string("lmgg") + std::string(60, '\0'));
}

TEST(RunnerJobGate, DrainWithNothingRunningReturnsAtOnceAndStaysStopping) {
  runner::JobGate g;
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(g.drain(5s));
  // The limit of one second is far below the 5 s deadline, so it separates an immediate return
  // from a wait, with room for a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
  EXPECT_TRUE(g.stopping());
  // A drain that succeeded does not open the gate again.
  auto st = g.enter();
  ASSERT_FALSE(st.ok());
  EXPECT_TRUE(st.error().is(runner::kind_shutting_down));
  EXPECT_EQ(st.error().text(), "the app is shutting down");
}

TEST(RunnerJobGate, DrainWaitsForTheLastJobOrItsDeadline) {
  runner::JobGate g;
  ASSERT_TRUE(g.enter().ok());
  ASSERT_TRUE(g.enter().ok());
  // Running out of time neither forgets the two jobs nor reopens the gate, so the second drain
  // below waits for the same two.
  EXPECT_FALSE(g.drain(50ms));  // two still running
  EXPECT_EQ(g.running(), 2);
  // The jobs leave 50 ms apart. The step from 2 to 1 must not end the drain; the step from 1 to 0
  // must.
  std::thread t([&] {
    std::this_thread::sleep_for(50ms);
    g.leave();
    std::this_thread::sleep_for(50ms);
    g.leave();
  });
  EXPECT_TRUE(g.drain(5s));
  EXPECT_EQ(g.running(), 0);
  t.join();
}

TEST(RunnerJobSettings, ContextChoicesAndDerivedFlags) {
  using M = summary::ContextSetting::Mode;
  // Covers both edges of the range: 2048 is accepted, while 1024 and 1048577 lie outside. Values
  // out of range are not moved to the nearest limit but become automatic with 0 tokens.
  struct Case {
    const char* text;
    M mode;
    uint64_t tokens;
  } cases[] = {{"", M::automatic, 0},    {"provider", M::provider, 0}, {"1024", M::automatic, 0},
               {"4096", M::fixed, 4096}, {"2048", M::fixed, 2048},     {"1048577", M::automatic, 0},
               {"abc", M::automatic, 0}};
  for (const auto& c : cases) {
    auto got = runner::context_choice(c.text);
    EXPECT_EQ(got.mode, c.mode) << c.text;
    EXPECT_EQ(got.tokens, c.tokens) << c.text;
  }

  velmora_test::TempEnv env;
  runner::RunnerConfig cfg;
  // A fixed number, so that the check below does not depend on the machine.
  cfg.threads = 3;
  runner::Runner r(cfg);
  auto s = base_settings(env.path("out"));
  s.keepAudio = true;
  s.fileTimestamps = true;
  s.tldr = true;
  s.tldrContext = "provider";
  auto js = r.job_settings(s, "/m/ggml-base.bin");
  EXPECT_EQ(js.model_path, "/m/ggml-base.bin");
  EXPECT_EQ(js.language, "en");
  EXPECT_EQ(js.file_format, "md");
  EXPECT_EQ(js.tldr_model, "claude:sonnet");
  EXPECT_EQ(js.threads, 3);
  EXPECT_TRUE(js.timestamps);
  EXPECT_TRUE(js.keep_audio);
  EXPECT_TRUE(js.tldr);
  EXPECT_TRUE(js.has_file);
  EXPECT_FALSE(js.library_errors_as_warnings);
  EXPECT_EQ(js.context.mode, M::provider);
  ASSERT_TRUE(js.out_path);
  // out_path is a function tied to the chosen folder, so it has to be called to see where a file
  // would go.
  auto created = js.out_path("My Talk", "md", {});
  ASSERT_TRUE(created.ok()) << created.error().text();
  // The slash belongs to the comparison: without it a neighbour such as "out2" would pass as well.
  EXPECT_EQ(created->path.rfind(env.path("out") + "/", 0), 0u) << created->path;

  s.fileFormat = "";  // keeping audio needs a transcript file
  js = r.job_settings(s, "");
  EXPECT_FALSE(js.keep_audio);
  EXPECT_FALSE(js.has_file);
  // Without a configured number the count comes from the machine, so only its lower limit can be
  // tested.
  EXPECT_GE(runner::Runner(runner::RunnerConfig{}).threads(), 1);
}

TEST(RunnerErrorHelpers, StageAndLibraryStepErrors) {
  auto [ctx, cancel] = base::Context::with_cancel(base::Context::background());
  EXPECT_EQ(runner::stage_error(ctx, "convert", base::Error("exit status 1")).text(), "convert: exit status 1");
  // An empty stage name adds no prefix, not even the colon.
  EXPECT_EQ(runner::stage_error(ctx, "", base::Error("bare")).text(), "bare");

  runner::JobSettings js;
  HookLog log;
  auto hooks = log.hooks();
  auto e = runner::library_step_error(js, ctx, hooks, base::Error("disk I/O error"));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->text(), "library: disk I/O error");
  // The missing entry is recognised through the "set file" wrapping, and its own wording replaces
  // the usual "library: " text.
  e = runner::library_step_error(js, ctx, hooks, base::Error::wrap("set file", library::not_found_error()));
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->is(library::kind_deleted));
  EXPECT_EQ(e->text(), "This transcript was deleted");
  js.library_errors_as_warnings = true;
  // No error comes back, so the job would go on; the message goes to the details instead.
  EXPECT_FALSE(runner::library_step_error(js, ctx, hooks, base::Error("busy")));
  EXPECT_EQ(log.details, std::vector<std::string>{"library: busy"});

  // From here on the context is cancelled, and that outranks everything else: the library error
  // below becomes a cancel although js still asks for warnings.
  cancel();
  EXPECT_TRUE(runner::context_done(ctx));
  EXPECT_TRUE(runner::stage_error(ctx, "convert", base::Error("killed")).is(base::kind::Canceled));
  e = runner::library_step_error(js, ctx, hooks, base::Error("x"));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->text(), "context canceled");
  // True means the context ended, which is why a wait without a limit returns here. False, as in
  // the 20 ms wait below, means the time ran out first.
  EXPECT_TRUE(runner::wait_context(ctx, std::nullopt));
  auto [c2, cancel2] = base::Context::with_cancel(base::Context::background());
  EXPECT_FALSE(runner::wait_context(c2, 20ms));
}

class RunnerMedia : public ::testing::Test {
 protected:
  velmora_test::TempEnv env;
  std::string models = env.path("cache/velmora/models");
  std::atomic<int> changed{0};
  std::vector<std::string> ensured;  // model names handed to ensure_model
  // The settings that reached the fake pipeline, which show the model path the runner chose.
  runner::JobSettings seen;

  runner::RunnerConfig config() {
    runner::RunnerConfig cfg;
    cfg.models_dir = models;
    // A loopback address, so that an unexpected download attempt would not reach a public server.
    cfg.model_base_url = "http://127.0.0.1:1/";
    cfg.threads = 2;
    cfg.on_library_changed = [this] { ++changed; };
    cfg.ops.run_pipeline = [this](const base::Context&, const std::string&, const runner::JobSettings& js,
                                  const JobHooks&) {
      seen = js;
      // Stores nothing, but any id other than 0 makes the runner report a changed library.
      return RunOutcome{11, std::nullopt};
    };
    return cfg;
  }
};

TEST_F(RunnerMedia, AModelFileGivenByPathSkipsTheCatalogueAndTheModelStage) {
  // Lies outside the models folder, so the catalogue cannot find it by name. config() replaces
  // only the pipeline, which leaves the real presence check and model step in use.
  std::string model = ggml_file(env.path("my/custom.bin"));
  runner::Runner r(config());  // real model step
  HookLog log;
  auto s = base_settings(env.path("out"));
  s.model = model;
  auto out = r.media(base::Context::background(), "https://example.com/a", s, log.hooks());
  ASSERT_FALSE(out.error) << out.error->text();
  EXPECT_EQ(out.library_id, 11);
  EXPECT_EQ(seen.model_path, model);
  EXPECT_TRUE(log.stages.empty());
  EXPECT_TRUE(log.progress.empty());
  EXPECT_EQ(changed.load(), 1);
  EXPECT_EQ(r.gate().running(), 0);
}

TEST_F(RunnerMedia, APresentCatalogueModelIsUsedWithoutTheModelStage) {
  // Placed under the catalogue's file name for "base", so the presence check finds it and no stage
  // is announced.
  ggml_file(models + "/ggml-base.bin");
  runner::Runner r(config());
  HookLog log;
  auto out = r.media(base::Context::background(), "https://example.com/a", base_settings(env.path("out")), log.hooks());
  ASSERT_FALSE(out.error) << out.error->text();
  EXPECT_EQ(seen.model_path, models + "/ggml-base.bin");
  EXPECT_TRUE(log.stages.empty());
}

TEST_F(RunnerMedia, AMissingModelReportsTheModelStageOnceAndItsProgress) {
  auto cfg = config();
  // The presence check stays real and finds no file, so the stage is announced before this fake
  // reports any progress.
  cfg.ops.ensure_model = [this](const base::Context&, const std::string& dir, const std::string& base,
                                const std::string& model,
                                std::function<void(int64_t, int64_t)> progress) -> base::Result<std::string> {
    EXPECT_EQ(dir, models);
    EXPECT_EQ(base, "http://127.0.0.1:1/");
    ensured.push_back(model);
    // A total of -1 must reach the hook unchanged, as the list below expects.
    progress(0, -1);
    progress(50, 100);
    progress(100, 100);
    return ggml_file(models + "/ggml-base.bin");
  };
  runner::Runner r(cfg);
  HookLog log;
  auto out = r.media(base::Context::background(), "https://example.com/a", base_settings(env.path("out")), log.hooks());
  ASSERT_FALSE(out.error);
  // Three progress calls follow the announcement, yet the stage appears once.
  EXPECT_EQ(log.stages, std::vector<Stage>{Stage::Model});
  EXPECT_EQ(log.progress, (std::vector<std::pair<int64_t, int64_t>>{{0, -1}, {50, 100}, {100, 100}}));
  EXPECT_EQ(ensured, std::vector<std::string>{"base"});
}

TEST_F(RunnerMedia, CancelledWhileTheModelDownloadsGivesContextCanceled) {
  auto cfg = config();
  bool pipeline_ran = false;
  cfg.ops.run_pipeline = [&](auto&&...) {
    pipeline_ran = true;
    return RunOutcome{};
  };
  cfg.ops.ensure_model = [](const base::Context& ctx, auto&&...) -> base::Result<std::string> {
    // Returns as soon as the context is cancelled; the 10 s are only a limit for the case that the
    // cancel does not arrive.
    ctx.wait_done(10s);
    // An ordinary network error, on purpose: the runner has to look at the context to see that the
    // job was cancelled.
    return base::Error("download ggml-base.bin: connection reset by peer");
  };
  runner::Runner r(cfg);
  auto [ctx, cancel] = base::Context::with_cancel(base::Context::background());
  std::thread t([c = cancel]() mutable {
    std::this_thread::sleep_for(50ms);
    c();
  });
  HookLog log;
  auto out = r.media(ctx, "https://example.com/a", base_settings(env.path("out")), log.hooks());
  t.join();
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.error->text(), "context canceled");
  // A failed model step must end the job before the pipeline starts.
  EXPECT_FALSE(pipeline_ran);
  EXPECT_EQ(changed.load(), 0);
  EXPECT_EQ(r.gate().running(), 0);

  // Not cancelled: the model step's own error.
  cfg.ops.ensure_model = [](auto&&...) -> base::Result<std::string> { return base::Error("unknown model \"nope\""); };
  // The first runner took its own copy of the config, so the changed slot needs a new one.
  runner::Runner r2(cfg);
  auto s = base_settings(env.path("out"));
  s.model = "nope";
  out = r2.media(base::Context::background(), "https://example.com/a", s, log.hooks());
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.error->text(), "unknown model \"nope\"");
}

TEST_F(RunnerMedia, AStoppingGateRefusesEveryKindOfJob) {
  runner::Runner r(config());
  EXPECT_TRUE(r.gate().drain(1s));
  HookLog log;
  auto s = base_settings(env.path("out"));
  // Neither the input "x" nor entry 3 exists. Getting the shutdown error for them shows that the
  // gate refuses before any work looks at its input.
  for (auto out : {r.media(base::Context::background(), "x", s, log.hooks()),
                   r.import(base::Context::background(), "x", s, log.hooks()),
                   r.tldr(base::Context::background(), 3, s, log.hooks())}) {
    ASSERT_TRUE(out.error);
    EXPECT_TRUE(out.error->is(runner::kind_shutting_down));
    EXPECT_EQ(out.library_id, 0);
  }
  EXPECT_EQ(changed.load(), 0);
}

// Imports go through the real reading and storing into a real library. Only the summary step is
// replaced, by one that counts its calls and notes the id.
class RunnerImport : public ::testing::Test {
 protected:
  velmora_test::TempEnv env;
  library::Library lib;
  int tldr_calls = 0;
  int64_t tldr_id = 0;
  std::atomic<int> changed{0};

  void SetUp() override {
    auto l = library::open_library(env.path("data/library.db"));
    ASSERT_TRUE(l.ok()) << l.error().text();
    lib = *l;
  }
  void TearDown() override { (void)lib.close(); }

  runner::Runner make() {
    runner::RunnerConfig cfg;
    cfg.library = lib;
    cfg.on_library_changed = [this] { ++changed; };
    cfg.ops.import_tldr = [this](const base::Context&, const runner::JobSettings&, const JobHooks&, int64_t id,
                                 const transcriptfile::TranscriptFile&, const std::string&) -> base::Status {
      ++tldr_calls;
      tldr_id = id;
      return base::ok();
    };
    // Returned as an unnamed value, which C++17 builds directly in the caller. A named local would
    // need a move, and the mutex inside the gate rules that out.
    return runner::Runner(cfg);
  }

  std::string transcript(const std::string& name, transcriptfile::Metadata m) {
    std::vector<transcriptfile::Paragraph> ps{{"Hello there.", 0s}, {"Second part.", 65s}};
    return velmora_test::write_file(env.path(name), transcriptfile::render_markdown(m, ps, true));
  }
};

TEST_F(RunnerImport, StoresTheFileWithItsPathAndModificationTime) {
  transcriptfile::Metadata m;
  m.title = "Imported talk";
  m.channel = "Chan";
  std::string path = transcript("in/talk.md", m);
  // A known modification time.
  struct timespec times[2] = {{1700000000, 0}, {1700000000, 500000000}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);

  auto r = make();
  HookLog log;
  auto s = base_settings(env.path("out"));
  auto out = r.import(base::Context::background(), path, s, log.hooks());
  ASSERT_FALSE(out.error) << out.error->text();
  ASSERT_NE(out.library_id, 0);
  EXPECT_EQ(changed.load(), 1);
  EXPECT_EQ(tldr_calls, 0);  // TLDR off: no summary
  // An import needs no speech model, so saving is the one stage it reports.
  EXPECT_EQ(log.stages, std::vector<Stage>{Stage::Saving});
  ASSERT_EQ(log.media.size(), 1u);
  EXPECT_EQ(log.media[0].title, "Imported talk");

  auto got = lib.get(base::Context::background(), out.library_id);
  ASSERT_TRUE(got.ok()) << got.error().text();
  EXPECT_EQ(got->title, "Imported talk");
  EXPECT_EQ(got->sourceKind, "import");
  EXPECT_EQ(got->source, path);  // no source in the file: its own path
  EXPECT_EQ(got->filePath, path);
  ASSERT_TRUE(got->transcribed);
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(got->transcribed->instant.time_since_epoch()).count(),
            1700000000500);
  ASSERT_EQ(got->paragraphs.size(), 2u);
  EXPECT_EQ(got->paragraphs[1].text, "Second part.");
}

TEST_F(RunnerImport, WithTldrOnTheSummaryRunsForTheStoredEntry) {
  transcriptfile::Metadata m;
  m.title = "T";
  m.source = "https://example.com/v";
  std::string path = transcript("t.md", m);
  auto r = make();
  HookLog log;
  auto s = base_settings(env.path("out"));
  s.tldr = true;
  auto out = r.import(base::Context::background(), path, s, log.hooks());
  ASSERT_FALSE(out.error);
  EXPECT_EQ(tldr_calls, 1);
  // The summary is given the new entry's id, so it can only run after the store.
  EXPECT_EQ(tldr_id, out.library_id);
  auto got = lib.get(base::Context::background(), out.library_id);
  ASSERT_TRUE(got.ok());
  // A source named in the file is kept; the path is used only when there is none.
  EXPECT_EQ(got->source, "https://example.com/v");
}

TEST_F(RunnerImport, UnreadableInputsFailAndLeaveTheLibraryAlone) {
  auto r = make();
  HookLog log;
  auto s = base_settings(env.path("out"));
  std::string missing = env.path("nope.md");
  auto out = r.import(base::Context::background(), missing, s, log.hooks());
  ASSERT_TRUE(out.error);
  // The runner builds this text from the failed stat, before it tries to read the file.
  EXPECT_EQ(out.error->text(), "cannot read input: open " + missing + ": no such file or directory");

  // This file exists and can be opened, so it passes the first check and is refused for its
  // content.
  std::string bad = velmora_test::write_file(env.path("bad.md"), "just some words\n");
  out = r.import(base::Context::background(), bad, s, log.hooks());
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.library_id, 0);

  auto n = lib.count(base::Context::background());
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(*n, 0);
  // Neither failure gave an id, so no change was announced.
  EXPECT_EQ(changed.load(), 0);
}

// An import reads a regular file of sane size only. A named pipe that no
// one writes, a link to an endless device or a huge file fails the job at
// once, naming the file, and leaves the library alone.
TEST_F(RunnerImport, OnlyRegularFilesOfSaneSizeAreRead) {
  // A plain open for reading would block here until a writer appears.
  std::string fifo = env.path("pipe.md");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string null_link = env.path("null.txt");
  // Reading this device ends at once, so without a check of the file type it would look like an
  // empty transcript.
  ASSERT_EQ(::symlink("/dev/null", null_link.c_str()), 0);
  std::string huge = env.path("huge.md");
  {
    int fd = ::open(huge.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    // One byte over the limit, the smallest size that has to be refused.
    ASSERT_EQ(::ftruncate(fd, transcriptfile::max_import_bytes + 1), 0);  // sparse: no disk used
    ::close(fd);
  }
  std::string zero_link = env.path("zero.md");
  ASSERT_EQ(::symlink("/dev/zero", zero_link.c_str()), 0);
  struct Case {
    std::string path;
    std::string why;
  };
  const Case cases[] = {
      {fifo, fifo + " is not a regular file"},
      {null_link, null_link + " is not a regular file"},
      {huge, huge + " is larger than 64 MiB, the most a transcript file may hold"},
      {zero_link, zero_link + " is not a regular file"},
  };
  auto r = make();
  for (const auto& c : cases) {
    // A case that hangs or reads on is not followed by the next one (the
    // endless device comes last).
    if (HasFailure()) return;
    SCOPED_TRACE(c.path);
    HookLog log;
    auto [ctx, cancel] = base::Context::with_cancel(base::Context::background());
    // Runs on a thread of its own, so that a stuck import becomes a failed test and not a hanging
    // one. The context is captured by an initialiser because C++17 lambdas cannot capture a
    // structured binding by name.
    auto done = std::async(std::launch::async, [&, ctx = ctx] {
      return r.import(ctx, c.path, base_settings(env.path("out")), log.hooks());
    });
    if (done.wait_for(10s) != std::future_status::ready) {
      ADD_FAILURE() << "the import did not end";
      // Ends a reader that watches its context, such as one working through the endless device.
      cancel();
      // Let a reader stuck in opening the pipe go: a writer comes and goes.
      int w = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (w >= 0) ::close(w);
    }
    // Blocks until the import has ended, which is why a stuck reader has to be released first.
    RunOutcome out = done.get();
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->text(), "cannot read input: " + c.why);
    EXPECT_EQ(out.library_id, 0);
  }
  EXPECT_EQ(*lib.count(base::Context::background()), 0);
  EXPECT_EQ(changed.load(), 0);
}

TEST_F(RunnerImport, ACancelledImportStoresNothing) {
  transcriptfile::Metadata m;
  m.title = "T";
  // A valid transcript, so the cancelled context is the one reason for this import to fail.
  std::string path = transcript("c.md", m);
  auto r = make();
  HookLog log;
  auto [ctx, cancel] = base::Context::with_cancel(base::Context::background());
  cancel();
  auto out = r.import(ctx, path, base_settings(env.path("out")), log.hooks());
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.error->text(), "context canceled");
  EXPECT_EQ(*lib.count(base::Context::background()), 0);
}

}  // namespace

// The module's own error kinds: fixed text, recognised by the kind tag.
TEST(RunnerErrors, ShuttingDownHasItsTextAndKind) {
  const base::Error e = runner::shutting_down_error();
  EXPECT_EQ(e.text(), "the app is shutting down");
  EXPECT_TRUE(e.is(runner::kind_shutting_down));
  // The same words without the kind do not match, so callers must test the kind and not compare
  // the text.
  EXPECT_FALSE(base::Error("the app is shutting down").is(runner::kind_shutting_down));
}
