// Records written by the real engine read back by our readers, and the
// settings and patch we write accepted by it.
#include <gtest/gtest.h>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "protocol/json.h"
#include "protocol/records.h"
#include "protocol/records_json.h"
#include "temp_env.h"

namespace velmora {
namespace {

// The engine as a child with piped standard input and output; its
// standard error goes to a file in the temporary home.
class EngineProcess {
 public:
  // If a pipe or the fork fails, pid_ stays at or below zero and started() is false. A failed
  // execv is not seen here: the child exits with 127, started() is still true, and the first
  // call() reports the trouble.
  EngineProcess(const std::vector<std::string>& args, const std::string& stderr_path) {
    int in[2], out[2];
    // O_CLOEXEC closes the original pipe ends in the engine at execv, while the dup2 copies on 0
    // and 1 stay open. Without it the engine would hold a write end of its own input and never see
    // the end of it.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      int err = open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (err >= 0) dup2(err, 2);
      // execv wants a null-terminated array of pointers. They point into args, which the child has
      // as its own copy after the fork.
      std::vector<char*> argv;
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      // _exit skips the exit handlers and stream buffers copied from the test process, which
      // exit() would run and flush a second time.
      _exit(127);
    }
    // The parent drops the child's ends. If it kept out[1], read_line would get no end of file
    // when the engine dies and would wait out its deadline.
    close(in[0]);
    close(out[1]);
    in_ = in[1];
    out_ = out[0];
  }

  ~EngineProcess() {
    // Input is closed first so that the engine can finish by itself. It gets 100 waits of 50 ms,
    // about 5 seconds; then it is killed, and the blocking waitpid reaps it so that no zombie
    // stays behind.
    close_input();
    if (out_ >= 0) close(out_);
    if (pid_ > 0) {
      // End of input asks the engine to stop; make sure it does.
      for (int i = 0; i < 100; ++i) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
        usleep(50 * 1000);
      }
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  bool started() const { return pid_ > 0 && in_ >= 0 && out_ >= 0; }

  void close_input() {
    if (in_ >= 0) close(in_);
    // Reset so that the destructor, which calls this again, doesn't close a descriptor number that
    // has been reused since.
    in_ = -1;
  }

  // Sends one request and waits for the response with its id; event lines
  // met on the way are kept.
  Json call(int64_t id, const std::string& method, const Json& params) {
    Json request = Json::object();
    request["id"] = id;
    request["method"] = method;
    request["params"] = params;
    std::string line = dump_json(request) + "\n";
    // A partial write counts as a failure too, because the engine would be left with half a line.
    // The null value returned then makes the caller's reader or checks deal with a missing result.
    if (::write(in_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
      ADD_FAILURE() << "couldn't write " << method;
      return Json();
    }
    // One deadline covers the whole call, so a stream of events can't extend it. The steady clock
    // keeps it free from changes of the system time.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      std::string text;
      if (!read_line(text, deadline)) break;
      auto v = parse_json(text);
      if (!v.ok()) {
        ADD_FAILURE() << "engine line didn't parse: " << v.error() << ": " << text;
        continue;
      }
      // A line with another id is dropped, such as a late answer to a call that already gave up. A
      // line without an id is an event.
      if (v->contains("id")) {
        if (v->at("id") == id) return *v;
        continue;
      }
      events.push_back(*v);
    }
    ADD_FAILURE() << "no response to " << method;
    return Json();
  }

  // Events in order of arrival, gathered only while some call() is reading; the test goes through
  // them at its end.
  std::vector<Json> events;

 private:
  bool read_line(std::string& line, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
      // Lines already buffered are served before the pipe is read again, since one read may bring
      // several. After "A\nB" the caller gets "A", and "B" waits for its newline. False means
      // timeout, end of output or a read error.
      auto nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return true;
      }
      // Worked out anew on each turn, so that output arriving in pieces doesn't restart the wait.
      // Less than one millisecond left rounds down to 0 and ends it.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
      char chunk[4096];
      ssize_t n = ::read(out_, chunk, sizeof chunk);
      if (n <= 0) return false;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string buffer_;
};

// The reference points into response or at the static null. The callers pass a temporary, which
// lives only to the end of the full expression, so the result must go straight into a reader and
// not be bound to a name.
const Json& result_of(const Json& response) {
  static const Json none;
  if (!response.is_object()) return none;
  EXPECT_FALSE(response.contains("error")) << dump_json(response);
  auto it = response.find("result");
  return it == response.end() ? none : *it;
}

// The checks below rest on these values: 00:01:05 becomes the duration 65.0, and the paragraph at
// 00:00:30 becomes second 30.0.
const char* transcript_file = R"(# Cache warming talk

- **Source:** https://www.youtube.com/watch?v=abcdefghijk
- **Channel:** Chan
- **Duration:** 00:01:05
- **Language:** en
- **Model:** base
- **Transcribed:** 2024-05-01

## Transcript

**[00:00:00]** Hello there, this is about cache warming.

**[00:00:30]** Second paragraph.
)";

// Keys keep the order given, as Json is an ordered object; if a key is repeated, the last value
// wins.
Json object_with(std::initializer_list<std::pair<const char*, Json>> members) {
  Json out = Json::object();
  for (const auto& [key, value] : members) out[key] = value;
  return out;
}

// An imported transcript file needs no outside program and no network, so
// the engine runs the whole job here and fills its library.
TEST(EngineRecords, JobsSettingsAndLibraryFromTheRealEngine) {
  // Must be declared before the engine: locals are destroyed in reverse, so the engine has stopped
  // before its temporary home goes.
  velmora_test::TempEnv env;
  std::string input = velmora_test::write_file(env.path("talk.md"), transcript_file);
  std::vector<std::string> args = {VELMORA_ENGINE_PROGRAM, "-db", env.path("library.db"), "-settings",
                                   env.path("settings.json")};
  EngineProcess engine(args, env.path("engine.stderr"));
  ASSERT_TRUE(engine.started());
  // Raised before each request, so ids run 1, 2, 3 and no two requests share one; call() relies on
  // that to match responses.
  int64_t id = 0;

  auto hello = read_hello(result_of(engine.call(++id, "hello", Json::object())));
  ASSERT_TRUE(hello.ok()) << hello.error();
  EXPECT_EQ(hello->protocol, 2);

  auto settings = read_settings(result_of(engine.call(++id, "settings", Json::object())));
  ASSERT_TRUE(settings.ok()) << settings.error();
  EXPECT_FALSE(settings->model.empty());

  // Our patch writer, accepted by the engine, and the settings it answers.
  Patch patch{.groupingModel = "claude:haiku", .keepAudio = true};
  auto updated =
      read_settings(result_of(engine.call(++id, "updateSettings", object_with({{"patch", write_patch(patch)}}))));
  ASSERT_TRUE(updated.ok()) << updated.error();
  EXPECT_TRUE(updated->keepAudio);
  EXPECT_EQ(updated->groupingModel, "claude:haiku");
  // The patch carries only two fields, so the model must come back as it was.
  EXPECT_EQ(updated->model, settings->model);

  // read_as refuses a null list, unlike the read_list calls below that pass true and take null as
  // empty.
  auto added = read_as<std::vector<Job>>(result_of(engine.call(
      ++id, "addInputs", object_with({{"inputs", Json::array({input})}, {"settings", write_settings(*updated)}}))));
  ASSERT_TRUE(added.ok()) << added.error();
  ASSERT_EQ(added->size(), 1u);
  EXPECT_EQ(added->front().kind, JobKind::Import);
  EXPECT_EQ(added->front().settings.groupingModel, "claude:haiku");

  Job job;
  // The job runs in the background, so its state is polled every 50 ms. If time runs out, job
  // holds the last state seen and the assertion after the loop fails with it. These calls also
  // collect the update events checked at the end.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    auto jobs = read_list<Job>(result_of(engine.call(++id, "jobs", Json::object())), true);
    ASSERT_TRUE(jobs.ok()) << jobs.error();
    ASSERT_EQ(jobs->size(), 1u);
    job = jobs->front();
    if (job.state == JobState::Done || job.state == JobState::Failed) break;
    usleep(50 * 1000);
  }
  ASSERT_EQ(job.state, JobState::Done) << job.error;
  EXPECT_EQ(job.input, input);
  EXPECT_GT(job.libraryId, 0);
  EXPECT_EQ(job.title, "Cache warming talk");
  EXPECT_EQ(job.durationS, 65.0);
  ASSERT_TRUE(job.started.has_value());
  ASSERT_TRUE(job.finished.has_value());
  EXPECT_LE(job.started->unix_seconds(), job.finished->unix_seconds());

  auto tools = read_list<ToolStatus>(result_of(engine.call(++id, "tools", Json())), true);
  ASSERT_TRUE(tools.ok()) << tools.error();
  // A null answer would pass the reader as an empty list, so emptiness is checked separately.
  EXPECT_FALSE(tools->empty());
  auto models = read_list<ModelInfo>(result_of(engine.call(++id, "models", Json())), true);
  ASSERT_TRUE(models.ok()) << models.error();
  EXPECT_FALSE(models->empty());

  auto page = read_library_page(result_of(engine.call(++id, "recent", object_with({{"offset", 0}}))));
  ASSERT_TRUE(page.ok()) << page.error();
  EXPECT_EQ(page->total, 1);
  ASSERT_EQ(page->items.size(), 1u);
  // Refers into page, which must stay alive and unchanged while row is used in the checks below.
  const SummaryView& row = page->items.front();
  EXPECT_EQ(row.id, job.libraryId);
  EXPECT_EQ(row.title, "Cache warming talk");
  EXPECT_EQ(row.language, "en");
  EXPECT_EQ(row.durationS, 65.0);

  auto found = read_search_page(result_of(engine.call(++id, "search", object_with({{"q", "cache"}, {"seq", 1}}))));
  ASSERT_TRUE(found.ok()) << found.error();
  EXPECT_EQ(found->matched, 1);
  ASSERT_EQ(found->terms.size(), 1u);
  EXPECT_EQ(found->terms[0], (TermView{"cache", false}));
  ASSERT_EQ(found->hits.size(), 1u);
  EXPECT_EQ(found->hits[0].summary, row);
  // The literal is split because a hex escape takes every hex digit that follows: in "\x02cache"
  // the letters c, a and c would become part of the escape.
  EXPECT_NE(found->hits[0].snippet.find("\x02"
                                        "cache\x03"),
            std::string::npos);
  EXPECT_EQ(found->hits[0].matches, 1);

  auto index = read_list<IndexEntry>(result_of(engine.call(++id, "indexEntries", Json())), true);
  ASSERT_TRUE(index.ok()) << index.error();
  ASSERT_EQ(index->size(), 1u);
  EXPECT_EQ(index->front().title, "Cache warming talk");
  EXPECT_NE(index->front().excerpt.find("Hello there"), std::string::npos);
  // The palette's brief slices: the same entry without its texts, and past the end nothing.
  auto brief = read_list<IndexEntry>(
      result_of(engine.call(++id, "indexEntries", object_with({{"offset", 0}, {"limit", 10}, {"brief", true}}))), true);
  ASSERT_TRUE(brief.ok()) << brief.error();
  ASSERT_EQ(brief->size(), 1u);
  // The brief entry must equal the full one except for the two text fields, which are empty.
  EXPECT_EQ(brief->front(), (IndexEntry{index->front().id, index->front().title, index->front().channel, "", "",
                                        index->front().transcribed}));
  // With a single entry in the library, offset 1 is just past the end.
  auto past = read_list<IndexEntry>(
      result_of(engine.call(++id, "indexEntries", object_with({{"offset", 1}, {"limit", 10}, {"brief", true}}))), true);
  ASSERT_TRUE(past.ok()) << past.error();
  EXPECT_TRUE(past->empty());

  auto transcript = read_transcript_view(result_of(engine.call(++id, "transcript", object_with({{"id", row.id}}))));
  ASSERT_TRUE(transcript.ok()) << transcript.error();
  EXPECT_TRUE(transcript->timed);
  EXPECT_TRUE(transcript->youTube);
  // The size is asserted first, since the next line indexes the second paragraph.
  ASSERT_EQ(transcript->paragraphs.size(), 2u);
  EXPECT_EQ(transcript->paragraphs[1], (Paragraph{30.0, "Second paragraph."}));

  auto exported = read_export_view(result_of(
      engine.call(++id, "exportText", object_with({{"id", row.id}, {"format", "md"}, {"timestamps", true}}))));
  ASSERT_TRUE(exported.ok()) << exported.error();
  EXPECT_FALSE(exported->filename.empty());
  auto target = read_source_target(
      result_of(engine.call(++id, "sourceTarget", object_with({{"id", row.id}, {"atSeconds", 30}}))));
  ASSERT_TRUE(target.ok()) << target.error();
  EXPECT_EQ(target->kind, TargetKind::Url);

  // Error responses read as EngineError.
  auto missing = engine.call(++id, "transcript", object_with({{"id", 999999}}));
  // The error member is taken directly, because result_of() would record a test failure for a
  // response that has one.
  auto not_found = read_engine_error(missing["error"]);
  ASSERT_TRUE(not_found.ok()) << not_found.error();
  EXPECT_EQ(not_found->code, ErrorCode::NotFound);
  auto unknown = read_engine_error(engine.call(++id, "noSuchMethod", Json::object())["error"]);
  ASSERT_TRUE(unknown.ok()) << unknown.error();
  EXPECT_EQ(unknown->code, ErrorCode::UnknownMethod);

  // Every job and tool list the engine announced reads too.
  int updates = 0;
  for (const auto& event : engine.events) {
    std::string name = event.value("event", "");
    // The contains check is needed because [] on a const object must not be given a missing key.
    // Mixing an element with a temporary makes the result a copy, which the reference keeps alive
    // for this turn of the loop.
    const Json& data = event.contains("data") ? event["data"] : Json();
    if (name == "job:update") {
      ++updates;
      auto update = read_job(data);
      EXPECT_TRUE(update.ok()) << update.error() << ": " << dump_json(event);
    } else if (name == "tools:changed") {
      auto list = read_list<ToolStatus>(data, true);
      EXPECT_TRUE(list.ok()) << list.error();
    }
  }
  // Without this the loop would also pass if no job update had arrived at all.
  EXPECT_GT(updates, 0);
}

}  // namespace
}  // namespace velmora
