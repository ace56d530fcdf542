/*
 * Runs TLDR jobs inside the test process, against a real library file and a claude double, and
 * checks the three places a result shows up: the outcome record, the library row and the side file
 * next to the transcript. The fixture opens the library, records what the job hooks report and
 * offers helpers that build settings and store a transcript. Most tests then add a double, store a
 * transcript, run tldr_from_library and compare. Two go lower and call generate_tldr or
 * write_and_close directly.
 */
#include <gtest/gtest.h>

#include <thread>

#include "library/library.h"
#include "summary/long.h"
#include "support.h"

namespace summary {
namespace {

using summary_test::Env;

class SummaryTldr : public ::testing::Test {
 protected:
  // Members are initialized in this order, and folder is computed from env, so env has to come
  // first. It is also destroyed last, after the library that lives in its folder.
  Env env;
  base::Context ctx = base::Context::background();
  library::Library lib;
  std::string folder = env.temp().home() + "/Documents/Transcripts";
  std::vector<jobs::Stage> stages;
  std::vector<std::string> stored, lines;
  jobs::JobHooks hooks;

  // The hooks write into the fixture's vectors through this, so a test can check which stages and
  // stored paths the job reported, and in what order.
  void SetUp() override {
    auto opened = library::open_library(env.temp().path("library.db"));
    ASSERT_TRUE(opened.ok()) << opened.error().text();
    lib = *opened;
    hooks.set_stage = [this](jobs::Stage s) { stages.push_back(s); };
    hooks.tldr_stored = [this](const std::string& p) { stored.push_back(p); };
    hooks.set_status_line = [this](const std::string& l) { lines.push_back(l); };
    std::filesystem::create_directories(folder);
  }
  void TearDown() override { (void)lib.close(); }

  // Passing false stands for a job that keeps no transcript file: has_file is off and the format
  // is empty. The model and the library stay the same.
  jobs::JobSettings settings(bool has_file = true) {
    jobs::JobSettings js;
    js.tldr_model = "claude:sonnet";
    js.library = lib;
    js.file_format = has_file ? "md" : "";
    js.has_file = has_file;
    js.tldr = true;
    return js;
  }

  // Paragraphs start 10 seconds apart, so the third one is at 20 seconds. An empty file means a
  // transcript known only to the library. A failed insert is recorded as a test failure and gives
  // id 0. The quotes in the title are there to show that it comes through the prompt and the side
  // file unchanged.
  int64_t store(const std::vector<std::string>& paragraphs, const std::string& file = "") {
    library::LibraryTranscript t;
    t.title = "Talk about \"things\"";
    t.source = "https://example.com/v";
    t.sourceKind = "url";
    t.channel = "Chan";
    t.language = "en";
    t.model = "base";
    t.duration = std::chrono::seconds(75);
    t.transcribed = library::now_local();
    t.filePath = file;
    for (size_t i = 0; i < paragraphs.size(); ++i)
      t.paragraphs.push_back({paragraphs[i], std::chrono::seconds(i * 10)});
    auto id = lib.insert(ctx, t);
    EXPECT_TRUE(id.ok()) << id.error().text();
    return id.ok() ? *id : 0;
  }
};

TEST_F(SummaryTldr, JobStoresTheTldrAndWritesTheSideFile) {
  env.add_double("claude", "reply('Overview.\\n\\n- one point')");
  std::string md = velmora_test::write_file(folder + "/Talk.md", "# Talk\n");
  // Text that would mean something to a shell or to SQL reaches the model
  // only as data on standard input.
  int64_t id = store({"First $(rm -rf ~) part.", "Second'); DROP TABLE transcripts;-- part.", "Third."}, md);
  auto out = tldr_from_library(ctx, id, settings(), hooks);
  ASSERT_TRUE(out.status.ok()) << out.status.error().text();
  // The stage is reported once, although the job both summarizes and stores.
  EXPECT_EQ(stages, std::vector<jobs::Stage>{jobs::Stage::Summarizing});
  // The side file takes the transcript's name with its extension replaced: Talk.md gives
  // Talk.tldr.md in the same folder.
  EXPECT_EQ(out.record.tldr_path, folder + "/Talk.tldr.md");
  EXPECT_EQ(stored, std::vector<std::string>{folder + "/Talk.tldr.md"});
  std::string side = velmora_test::read_file(folder + "/Talk.tldr.md");
  EXPECT_EQ(side.rfind("# Talk about \"things\" \u2014 TLDR\n\n", 0), 0u) << side;
  EXPECT_NE(side.find("Overview.\n\n- one point"), std::string::npos);

  auto calls = env.calls("claude");
  ASSERT_EQ(calls.size(), 1u);
  // Paragraphs reach the model in stored order, with a blank line between them and without their
  // start times.
  EXPECT_NE(calls[0].stdin_text.find("Transcript:\nFirst $(rm -rf ~) part.\n\nSecond'); DROP TABLE "
                                     "transcripts;-- part.\n\nThird.\n"),
            std::string::npos)
      << calls[0].stdin_text;
  EXPECT_NE(calls[0].stdin_text.find("Title: Talk about \"things\"\nChannel: Chan\n"), std::string::npos);

  auto back = lib.get(ctx, id);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->tldr, "Overview.\n\n- one point");
  EXPECT_EQ(back->tldrModel, "claude:sonnet");
  EXPECT_TRUE(back->tldrAt.has_value());
  EXPECT_EQ(back->paragraphs.size(), 3u);  // the library is intact

  // A second TLDR goes to the next free name.
  out = tldr_from_library(ctx, id, settings(), hooks);
  ASSERT_TRUE(out.status.ok());
  EXPECT_EQ(out.record.tldr_path, folder + "/Talk.tldr-2.md");
  EXPECT_EQ(stored.back(), folder + "/Talk.tldr-2.md");
}

TEST_F(SummaryTldr, WithoutAFileOnlyTheLibraryIsWritten) {
  env.add_double("claude", "reply('Short.')");
  // Gone.md is recorded in the library but was never created on disk. The job still succeeds and
  // stores the summary; it just writes no side file and does not call tldr_stored.
  int64_t moved = store({"Text."}, folder + "/Gone.md");
  auto out = tldr_from_library(ctx, moved, settings(), hooks);
  ASSERT_TRUE(out.status.ok()) << out.status.error().text();
  EXPECT_EQ(out.record.tldr_path, "");
  EXPECT_TRUE(stored.empty());
  EXPECT_EQ(lib.get(ctx, moved)->tldr, "Short.");

  // The opposite case: the transcript file exists, but the settings say the job has no file, and
  // that alone is enough to leave out the side file.
  std::string md = velmora_test::write_file(folder + "/Kept.md", "x");
  int64_t kept = store({"Text."}, md);
  out = tldr_from_library(ctx, kept, settings(false), hooks);
  ASSERT_TRUE(out.status.ok());
  EXPECT_EQ(out.record.tldr_path, "");
  EXPECT_FALSE(std::filesystem::exists(folder + "/Kept.tldr.md"));
}

TEST_F(SummaryTldr, FailuresAndDeletion) {
  // The second argument sets is_error in the double's reply, so its text must come back as the
  // provider's error and not as a summary.
  env.add_double("claude", "reply('overloaded', True)");
  int64_t id = store({"Text."});
  auto out = tldr_from_library(ctx, id, settings(), hooks);
  ASSERT_FALSE(out.status.ok());
  EXPECT_TRUE(out.status.error().is(summary::kind_tldr_error));
  EXPECT_EQ(out.status.error().text(), "TLDR failed: claude: overloaded");
  EXPECT_EQ(lib.get(ctx, id)->tldr, "");

  // A transcript without paragraphs is refused, but the record is already filled in, so the title
  // is available along with the error.
  out = tldr_from_library(ctx, store({}), settings(), hooks);
  EXPECT_EQ(out.status.error().text(), "the transcript has no text to summarize");
  EXPECT_EQ(out.record.title, "Talk about \"things\"");

  auto no_lib = settings();
  no_lib.library.reset();
  EXPECT_EQ(tldr_from_library(ctx, id, no_lib, hooks).status.error().text(), "no library to summarize from");

  // An id that was never inserted reads the same as a deleted transcript. The soft delete comes
  // last because the cases above need this row alive.
  EXPECT_EQ(tldr_from_library(ctx, 9999, settings(), hooks).status.error().text(), "This transcript was deleted");
  ASSERT_TRUE(lib.soft_delete(ctx, id).ok());
  out = tldr_from_library(ctx, id, settings(), hooks);
  EXPECT_TRUE(out.status.error().is(library::kind_deleted));
}

// The double answers after 600 ms and the row is deleted after 200 ms, so the transcript is meant
// to vanish while the model is at work. The finished summary must then end in the deleted error
// and not count as a success.
TEST_F(SummaryTldr, DeletedWhileTheSummaryIsWritten) {
  env.add_double("claude", "time.sleep(0.6)\nreply('late')");
  int64_t id = store({"Text."});
  std::thread t([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    (void)lib.soft_delete(base::Context::background(), id);
  });
  auto out = tldr_from_library(ctx, id, settings(), hooks);
  t.join();
  ASSERT_FALSE(out.status.ok());
  EXPECT_EQ(out.status.error().text(), "This transcript was deleted");
}

// The double would sleep for 30 seconds, so the job can only end early through the cancel after
// 300 ms. The error must stay the plain context error and not be wrapped as a TLDR failure, and
// neither the library nor the folder may hold a partial result.
TEST_F(SummaryTldr, CancelledJobStoresNothing) {
  env.add_double("claude", "time.sleep(30)");
  std::string md = velmora_test::write_file(folder + "/Talk.md", "x");
  int64_t id = store({"Text."}, md);
  auto [job, cancel] = base::Context::with_cancel(base::Context::background());
  std::thread t([c = cancel]() mutable {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    c();
  });
  auto out = tldr_from_library(job, id, settings(), hooks);
  t.join();
  ASSERT_FALSE(out.status.ok());
  EXPECT_EQ(out.status.error().text(), "context canceled");
  EXPECT_FALSE(out.status.error().is(summary::kind_tldr_error));
  EXPECT_EQ(lib.get(ctx, id)->tldr, "");
  EXPECT_FALSE(std::filesystem::exists(folder + "/Talk.tldr.md"));
}

// The record carries no library id, so the text is passed in directly and the side file is the
// only place checked. The upper-case extension is replaced like any other: Solo.TXT gives
// Solo.tldr.md.
TEST_F(SummaryTldr, RecordWithoutLibraryIdStillGetsASideFile) {
  env.add_double("claude", "reply('Sum.')");
  jobs::TranscriptRecord rec;
  rec.title = "Solo";
  std::string txt = velmora_test::write_file(folder + "/Solo.TXT", "x");
  auto st = generate_tldr(ctx, settings(), hooks, rec, join_paragraphs(std::vector<std::string>{"a", "b", "c"}), txt);
  ASSERT_TRUE(st.ok()) << st.error().text();
  EXPECT_EQ(rec.tldr_path, folder + "/Solo.tldr.md");
  EXPECT_EQ(env.calls("claude")[0].stdin_text.find("Transcript:\na\n\nb\n\nc\n") != std::string::npos, true);
}

TEST(SummaryWriteAndClose, FailureRemovesTheFile) {
  Env env;
  std::string path = env.temp().path("out.md");
  // O_EXCL makes the open fail if the file already exists, so the content read back can only come
  // from this write.
  auto f = base::File::open(path, O_WRONLY | O_CREAT | O_EXCL, 0644);
  ASSERT_TRUE(f.ok());
  ASSERT_TRUE(write_and_close(std::move(*f), path, "hello", true).ok());
  EXPECT_EQ(velmora_test::read_file(path), "hello");

  // A descriptor opened read-only cannot be written: the error names the path
  // and the file is removed.
  std::string bad = env.temp().path("bad.md");
  velmora_test::write_file(bad, "");
  auto ro = base::File::open(bad, O_RDONLY);
  ASSERT_TRUE(ro.ok());
  auto st = write_and_close(std::move(*ro), bad, "data", true);
  ASSERT_FALSE(st.ok());
  // Only the start of the message is compared; the reason after the colon is left open.
  EXPECT_EQ(st.error().text().rfind("write " + bad + ": ", 0), 0u) << st.error().text();
  EXPECT_FALSE(std::filesystem::exists(bad));
}

}  // namespace
}  // namespace summary
