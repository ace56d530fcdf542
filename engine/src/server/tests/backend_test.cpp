// The engine backend on a real library file, with the programs it would
// start replaced.
#include "server/engine_backend.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <thread>

#include "server/dispatch.h"
#include "server/events.h"
#include "base/json/value.h"
#include "temp_env.h"

namespace {

using namespace std::chrono_literals;
using base::Context;

// Takes the place of the client's end of the connection and keeps what the server writes. The
// mutex is there because events may be written on a thread other than the one that counts them.
struct Capture : server::OutputWriter {
  std::mutex mu;
  std::vector<std::string> lines;
  base::Status write_all(std::string_view b) override {
    std::lock_guard lk(mu);
    // Drops the last byte of the write, the line end, so that a kept line is the bare JSON. One
    // call is taken to be one line; two lines in one write would be counted as one.
    lines.emplace_back(b.substr(0, b.size() - 1));
    return {};
  }
  // Counts the lines that begin with this event. rfind from position 0 can match at the start
  // alone, and the closing quote is part of the prefix, so "tools" would not count
  // "tools:changed".
  size_t count(std::string_view event) {
    std::lock_guard lk(mu);
    size_t n = 0;
    for (auto& l : lines) n += l.rfind("{\"event\":\"" + std::string(event) + "\"", 0) == 0;
    return n;
  }
};

// Gives a test its own directory, library and server. Members are destroyed in reverse order, so
// env, declared first, outlives the library and the server that use it. Tests adjust options first
// and then call build(), which hands them to the backend.
class ServerBackend : public ::testing::Test {
 protected:
  velmora_test::TempEnv env;
  std::shared_ptr<Capture> out = std::make_shared<Capture>();
  std::vector<std::string> logs;
  std::mutex log_mu;
  std::shared_ptr<server::Server> server =
      std::make_shared<server::Server>("v0.6.0", out, nullptr, nullptr, server::encode_event);
  library::Library lib;
  server::BackendOptions options;

  void SetUp() override {
    auto l = library::open_library(env.path("library.db"));
    ASSERT_TRUE(l.ok()) << l.error().text();
    lib = *l;
    // The callback holds a pointer to this fixture, so a backend thread must not log once the test
    // is over. The lock covers lines that come from such a thread.
    options.log = [this](std::string_view m) {
      std::lock_guard lk(log_mu);
      logs.emplace_back(m);
    };
    // By default a lookup finds whatever program is asked for, so a test does not depend on what
    // the machine has installed.
    options.look_path = [](std::string_view n) -> base::Result<std::string> { return "/opt/bin/" + std::string(n); };
    options.refresh_search_path = [](const std::string&) {};
  }
  // Closes the library while env, and with it the directory of the database file, still exists.
  void TearDown() override { (void)lib.close(); }

  // The platform is fixed to "linux", so the hints the tests compare are the same on whatever
  // system they run.
  std::shared_ptr<server::EngineBackend> build() {
    return server::EngineBackend::build(lib, env.path("settings.json"), server::EventSink(server), "linux",
                                        env.path("models"), env.home(), options);
  }

  // Stores a transcript with one paragraph and returns its id. The title also forms the source and
  // the file path, and day picks a date in January 2024, which gives tests a known order by time.
  // A failed insert is recorded as a test failure and returns 0, so the test body runs on.
  int64_t add(const std::string& title, const std::string& text = "words", int64_t day = 1) {
    library::LibraryTranscript t;
    t.title = title;
    t.source = "https://example.com/" + title;
    t.sourceKind = "url";
    t.filePath = env.path(title + ".md");
    t.transcribed = base::json::Time{std::chrono::sys_days{std::chrono::year{2024} / 1 / day}, 0};
    t.paragraphs = {{text, 0s}};
    auto id = lib.insert(Context::background(), t);
    EXPECT_TRUE(id.ok()) << id.error().text();
    return id.value_or(0);
  }
};

TEST_F(ServerBackend, StartPurgesOnlyDeletionsOlderThanAMinute) {
  int64_t recent = add("recent");
  int64_t old = add("old");
  // The cast fixes the tick to nanoseconds, since that of system_clock differs between platforms
  // and std::optional(now - 30s) below takes its type from here.
  auto now = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
  // 30 s and 120 s lie well to either side of the minute. The recent row would need another 30 s
  // between here and the purge to cross it, so a slow machine does not change the result.
  ASSERT_TRUE(lib.set_deleted(Context::background(), recent, library::format_stored_time(std::optional(now - 30s)),
                              library::DeletedCondition::Live)
                  .ok());
  ASSERT_TRUE(lib.set_deleted(Context::background(), old, library::format_stored_time(std::optional(now - 120s)),
                              library::DeletedCondition::Live)
                  .ok());
  auto b = build();
  b->start_backend(Context::background());
  // undo serves as the probe: it works while the deleted row is still stored and reports not found
  // once the row has been purged.
  EXPECT_TRUE(b->undo(recent).ok());
  EXPECT_TRUE(b->undo(old).error().is(library::kind_not_found));
  b->stop_backend();
  // No job is running, so the shutdown is complete well within its second and returns true.
  EXPECT_TRUE(b->shutdown_backend(1s));
}

TEST_F(ServerBackend, UnreadableSettingsFileGivesDefaultsAndALogLine) {
  // A JSON array that breaks off, so parsing fails although the file exists and can be opened.
  velmora_test::write_file(env.path("settings.json"), "[1,");
  auto b = build();
  EXPECT_EQ(b->settings().model, "turbo");
  EXPECT_EQ(b->settings().folder, env.home() + "/Documents/Transcripts");
  // ASSERT rather than EXPECT, because the next line reads logs[0] and would go out of bounds on
  // an empty list.
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].rfind("settings: ", 0), 0u) << logs[0];

  // A failed update keeps the current settings and the file.
  settings::Patch p;
  p.folder = "relative";
  auto r = b->updateSettings(p);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().is(settings::kind_invalid));
  EXPECT_EQ(b->settings().folder, env.home() + "/Documents/Transcripts");
}

TEST_F(ServerBackend, SearchGateRefusesOlderNumbers) {
  add("a", "river");
  auto b = build();
  // Number 7 sets the gate. After it 6 is refused, while 7 again is let through, so the comparison
  // refuses strictly lower numbers and a client may repeat its latest search.
  ASSERT_TRUE(b->search("river", 7).ok());
  auto older = b->search("river", 6);
  ASSERT_FALSE(older.ok());
  EXPECT_EQ(older.error().text(), "a newer search was started");
  EXPECT_TRUE(older.error().is(server::kind_search_superseded));
  auto same = b->search("river", 7);
  ASSERT_TRUE(same.ok());
  EXPECT_EQ(same->matched, 1u);
  EXPECT_EQ(same->total, 1u);
  EXPECT_EQ(same->terms.size(), 1u);
}

TEST_F(ServerBackend, Records) {
  library::LibraryTranscript t;
  std::string three = "\xE2\x82\xAC";  // 3 bytes
  std::string text;
  while (text.size() < 5000) text += three;
  t.paragraphs = {{text, 0s}};
  // 3999 bytes are 1333 whole characters of 3 bytes. The next one would end at 4002, so the cut
  // falls between characters and leaves valid UTF-8.
  EXPECT_EQ(server::excerpt_text(t).size(), 3999u);
  t.paragraphs = {{"a", 0s}, {"b", 1s}};
  EXPECT_EQ(server::excerpt_text(t), "a b");

  using namespace std::chrono;
  // The 250 ms are there to show that the fraction is dropped.
  base::json::Time at{sys_days{year{2024} / 3 / 5} + 14h + 7min + 9s + 250ms, 0};
  EXPECT_EQ(server::transcribed_text(at), "2024-03-05T14:07:09Z");
  // An offset moves the written clock time and leaves the instant alone: 14:07:09 plus 5:30 is
  // written as 19:37:09+05:30, and with minus one hour it is 13:07:09-01:00.
  at.offset_seconds = 5 * 3600 + 30 * 60;
  EXPECT_EQ(server::transcribed_text(at), "2024-03-05T19:37:09+05:30");
  at.offset_seconds = -3600;
  EXPECT_EQ(server::transcribed_text(at), "2024-03-05T13:07:09-01:00");
  EXPECT_EQ(server::transcribed_text(std::nullopt), "");

  library::LibraryTranscript yt;
  // A subdomain counts as YouTube as well; the local path below does not.
  yt.source = "https://music.youtube.com/watch?v=1";
  EXPECT_TRUE(server::transcript_view(yt).youTube);
  yt.source = "/home/me/talk.mp3";
  EXPECT_FALSE(server::transcript_view(yt).youTube);
}

// Stored milliseconds far past what a nanosecond count holds (the store
// itself saturates at the int64 range) read back as the seconds they say.
TEST_F(ServerBackend, HugeStoredDurationsReadBackInSeconds) {
  int64_t id = add("long");
  auto b = build();
  struct Case {
    int64_t ms;
    double seconds;
  };
  // An int64 count of nanoseconds ends at 9223372036854775807, which is 9223372036854.775807 ms.
  // The first two cases are the whole milliseconds on either side of that limit.
  const Case cases[] = {
      {9223372036854, 9223372036.854},  // the last that fits in nanoseconds
      {9223372036855, 9223372036.855},
      {1000000000000000, 1000000000000.0},
      {9223372036854775807, 9223372036854775.807},  // the saturated stored value
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ms);
    // The values go in through a second connection while lib has the file open, so the backend has
    // to read the rows again in each round. The connection is closed before that read.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(env.path("library.db").c_str(), &db), SQLITE_OK);
    std::string ms = std::to_string(c.ms);
    // Neither statement has a WHERE clause; the test stores one transcript with one paragraph, so
    // all rows are the ones it checks.
    std::string sql = "UPDATE transcripts SET duration_ms=" + ms + "; UPDATE paragraphs SET start_ms=" + ms;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    auto page = b->recent(0);
    ASSERT_TRUE(page.ok()) << page.error().text();
    // Encoding the page and parsing it again checks the whole way from the stored column to the
    // number a client reads.
    auto listed = base::json::Value::parse(*server::encode_record(*page));
    ASSERT_TRUE(listed.ok());
    // Near 9.2e15 neighbouring doubles are 2 apart, so the last case cannot keep its .807. The
    // comparison allows for such rounding.
    EXPECT_DOUBLE_EQ(listed->find("items")->elements().at(0).find("durationS")->as_double(), c.seconds);

    auto view = b->transcript(id);
    ASSERT_TRUE(view.ok()) << view.error().text();
    auto shown = base::json::Value::parse(*server::encode_record(*view));
    ASSERT_TRUE(shown.ok());
    EXPECT_DOUBLE_EQ(shown->find("durationS")->as_double(), c.seconds);
    EXPECT_DOUBLE_EQ(shown->find("paragraphs")->elements().at(0).find("startS")->as_double(), c.seconds);
  }
}

TEST_F(ServerBackend, ToolsAnnounceOnlyChanges) {
  bool whisper = false;
  // Captures whisper by reference, so setting it later changes what the same backend finds on its
  // next lookup.
  options.look_path = [&](std::string_view n) -> base::Result<std::string> {
    if (n == "whisper-cli" && !whisper) return base::Error("exec: \"whisper-cli\": executable file not found in $PATH");
    return "/opt/bin/" + std::string(n);
  };
  int refreshed = 0;
  options.refresh_search_path = [&](const std::string& home) {
    EXPECT_EQ(home, env.home());
    ++refreshed;
  };
  auto b = build();
  auto list = b->tools();
  // The rows come in a fixed order, which the indices below rely on; index 2 is whisper-cli, the
  // one tool that is missing.
  ASSERT_EQ(list.size(), 10u);
  EXPECT_EQ(list[0].name, "yt-dlp");
  EXPECT_EQ(list[0].path, "/opt/bin/yt-dlp");
  EXPECT_FALSE(list[2].found);
  EXPECT_EQ(list[2].path, "");
  EXPECT_EQ(list[2].hint.rfind("see the Requirements section of the README", 0), 0u);
  // ffmpeg was found and still carries its hint, so a hint does not mean that the tool is missing.
  EXPECT_EQ(list[1].hint, "sudo apt install ffmpeg (or your distro's package)");
  EXPECT_EQ(list[3].name, "claude");
  EXPECT_EQ(list[9].name, "llama-server");
  // The first call announced its list and this one finds the same, so the count stays at 1. Only
  // the change of whisper-cli below brings the second event.
  b->tools();
  EXPECT_EQ(out->count("tools:changed"), 1u);
  whisper = true;
  EXPECT_TRUE(b->tools()[2].found);
  EXPECT_EQ(out->count("tools:changed"), 2u);
  // Three calls of tools() give three refreshes: the search path is refreshed even when the result
  // turns out unchanged, and build() adds none.
  EXPECT_EQ(refreshed, 3);

  // A system without a text of its own gets the general one, as linux and plan9 do here.
  server::ToolRow row{"x", "mac", "general", "", "win"};
  EXPECT_EQ(server::tool_hint(row, "darwin"), "mac");
  EXPECT_EQ(server::tool_hint(row, "linux"), "general");
  EXPECT_EQ(server::tool_hint(row, "windows"), "win");
  EXPECT_EQ(server::tool_hint(row, "plan9"), "general");
}

TEST_F(ServerBackend, GroupingStoresBatchesAndAnnouncesChanges) {
  int64_t a = add("a", "x", 1);
  int64_t b2 = add("b", "y", 2);
  std::string seen_model;
  bool fail_after_first = false;
  // Stands in for the model and stores one row per batch, so a failure can come between two
  // batches. An error from store ends the run at once.
  options.categorize = [&](const Context&, std::string_view claude, const std::vector<summary::CategoryItem>& items,
                           const std::vector<std::string>&, std::string_view model,
                           const summary::StoreStep& store) -> base::Result<std::vector<summary::Assignment>> {
    EXPECT_EQ(claude, "claude");
    seen_model = model;
    std::vector<summary::Assignment> all;
    for (const auto& it : items) {
      // The group depends on the title alone, so a second run gives the same groups. The last step
      // of the test needs that.
      std::vector<summary::Assignment> batch{{it.id, it.title == "a" ? "Alpha" : "Beta"}};
      BASE_TRY(store(batch));
      all.push_back(batch[0]);
      if (fail_after_first) return base::Error("model went away");
    }
    return all;
  };
  velmora_test::write_file(env.path("settings.json"), R"({"tldrModel":"claude:haiku"})");
  auto be = build();

  // Empty model and grouping model: the TLDR model is used.
  fail_after_first = true;
  auto failed = be->categorize(false, "");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(seen_model, "claude:haiku");
  EXPECT_EQ(out->count("library:changed"), 1u);  // the stored first batch

  fail_after_first = false;
  // The failed run above has stored a group for one of the two rows, so one is left to send.
  auto r = be->categorize(false, "ollama:m");
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(seen_model, "ollama:m");
  EXPECT_EQ(r->categorized, 1u);  // only the one without a group was sent
  EXPECT_EQ(r->categories, (std::vector<std::string>{"Alpha", "Beta"}));
  EXPECT_EQ(out->count("library:changed"), 2u);

  // Everything has a group: nothing to send, no event.
  auto none = be->categorize(false, "ollama:m");
  ASSERT_TRUE(none.ok());
  // The answer lists the groups in use even when the call assigned none.
  EXPECT_EQ(none->categorized, 0u);
  EXPECT_EQ(none->categories.size(), 2u);
  EXPECT_EQ(out->count("library:changed"), 2u);

  // Regrouping all from scratch: unchanged rows are not counted as changes.
  auto all = be->categorize(true, "ollama:m");
  ASSERT_TRUE(all.ok());
  EXPECT_EQ(all->categorized, 2u);
  EXPECT_EQ(out->count("library:changed"), 2u);
  (void)a;
  (void)b2;
}

TEST_F(ServerBackend, ShutdownWaitsForTheRunningJobOnlyUpToTheDeadline) {
  // Atomic because the fake pipeline reads and sets them on the queue's thread while the test does
  // so on its own.
  std::atomic<bool> running{false}, release{false};
  options.runner_ops.run_pipeline = [&](const Context&, const std::string&, const runner::JobSettings&,
                                        const queue::JobHooks&) {
    running = true;
    while (!release) std::this_thread::sleep_for(5ms);  // ignores its context
    return queue::RunOutcome{};
  };
  // With the model reported as present and its path returned at once, the job reaches the pipeline
  // without a download.
  options.runner_ops.model_present = [](const std::string&, const std::string&) { return std::optional<bool>(true); };
  options.runner_ops.ensure_model = [](const Context&, const std::string&, const std::string&, const std::string&,
                                       std::function<void(int64_t, int64_t)>) -> base::Result<std::string> {
    return std::string("/models/tiny.bin");
  };
  auto b = build();
  b->start_backend(Context::background());
  settings::Settings s = b->settings();
  s.model = "tiny";
  auto jobs = b->addInputs({"https://example.com/talk"}, s);
  ASSERT_TRUE(jobs.ok()) << jobs.error().text();
  // Waits up to 400 times 5 ms, about 2 s, for the job to enter the pipeline. Without this the
  // shutdown could run before there is a job to wait for.
  for (int i = 0; i < 400 && !running; ++i) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(running);
  EXPECT_TRUE(b->hasRunningJob());
  b->stop_backend();
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(b->shutdown_backend(300ms));
  // The limit is 300 ms; 2 s is a loose bound that tells a wait with a deadline from one that
  // lasts as long as the job.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);
  {
    std::lock_guard lk(log_mu);
    EXPECT_NE(std::find(logs.begin(), logs.end(), "the running job did not stop within 300ms"), logs.end());
  }
  // The pipeline refers to variables on this stack and the log to the fixture, so the job is let
  // go and given up to 2 s to finish before the test returns.
  release = true;
  for (int i = 0; i < 400 && b->hasRunningJob(); ++i) std::this_thread::sleep_for(5ms);
}

TEST_F(ServerBackend, AddFromTextValidatesBeforeQueueing) {
  auto b = build();
  settings::Settings s = b->settings();
  s.folder = "relative";
  auto r = b->addFromText("https://example.com/a", s);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().is(settings::kind_invalid));
  // The refused call must leave nothing behind in the queue.
  EXPECT_TRUE(b->jobs().empty());
  s = b->settings();
  // Text without any input is not an error; it gives an empty list of jobs.
  auto none = b->addFromText("nothing here", s);
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
}

}  // namespace

namespace {

// Many index reads at once all get the whole index, newest first, each
// with its excerpt, as one read alone does.
TEST_F(ServerBackend, ConcurrentIndexReadsAllGetTheWholeIndex) {
  std::string longer(5000, 'x');
  for (int day = 1; day <= 20; ++day) add("t" + std::to_string(day), day == 3 ? longer : "words", day);
  auto b = build();
  auto alone = b->indexEntries();
  ASSERT_TRUE(alone.ok());
  ASSERT_EQ(alone->size(), 20u);
  EXPECT_EQ(alone->front().title, "t20");
  // The list is newest first, so day 20 is at index 0 and day 3 at 20 - 3 = 17. Its 5000 one-byte
  // characters are cut exactly at the limit.
  EXPECT_EQ((*alone)[17].excerpt.size(), server::kExcerptLimit);
  std::vector<std::thread> threads;
  // The threads count their successes instead of asserting. A thread that sees an error or a
  // difference returns early, so anything short of 24 means a wrong read.
  std::atomic<int> same{0};
  for (int i = 0; i < 24; ++i) {
    threads.emplace_back([&] {
      auto r = b->indexEntries();
      if (!r.ok() || r->size() != alone->size()) return;
      for (size_t k = 0; k < r->size(); ++k)
        if ((*r)[k].id != (*alone)[k].id || (*r)[k].excerpt != (*alone)[k].excerpt) return;
      ++same;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(same.load(), 24);
}

}  // namespace
