// A TLDR job through the real velmora-engine over its pipes, with a claude
// test double first on the search path.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/json/value.h"
#include "library/library.h"
#include "support.h"

// posix_spawn takes the child's environment as an argument, so the engine gets this process's
// variables as they stand at the spawn. An Env that is to shape them has to be built before the
// Engine.
extern char** environ;

namespace summary {
namespace {

using base::json::Value;
using namespace std::chrono_literals;

// The engine as a child with piped standard input and output.
class Engine {
 public:
  // Any failure here leaves pid_ at -1, which started() reports, so a test checks that before it
  // sends. SIGPIPE is ignored because a write to an engine that has exited would otherwise end the
  // whole test process; send() then just sees a failed write.
  Engine(const std::vector<std::string>& args, const std::string& stderr_path) {
    ::signal(SIGPIPE, SIG_IGN);
    int in[2], out[2];
    // Close-on-exec keeps these four descriptors out of the engine, while the copies made by dup2
    // at 0 and 1 stay open there. Without it the engine would hold the write end of its own
    // standard input and never see end of file when the test closes its side.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, stderr_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    std::vector<std::string> argv_s = {VELMORA_ENGINE_BINARY};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    // These pointers lead into the strings of argv_s, so that vector must stay unchanged until
    // posix_spawn has returned.
    std::vector<char*> argv;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    int rc = posix_spawn(&pid_, VELMORA_ENGINE_BINARY, &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    in_fd_ = in[1];
    out_fd_ = out[0];
    // The pid is not meaningful after a failed spawn; -1 keeps the destructor from waiting for or
    // killing some other process.
    if (rc != 0) pid_ = -1;
  }
  // The order matters: end of input first, then up to 150 waits of 100 ms, about 15 seconds, then
  // the kill. The output pipe is closed last, so whatever the engine prints while it stops still
  // meets an open reader end.
  ~Engine() {
    if (in_fd_ >= 0) ::close(in_fd_);
    if (pid_ > 0) {
      // Closing standard input lets the engine shut down; kill it if it hangs.
      for (int i = 0; i < 150; ++i) {
        // With WNOHANG the call gives 0 while the engine still runs. A match means it has been
        // reaped, and the -1 then skips the kill below.
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
          pid_ = -1;
          break;
        }
        std::this_thread::sleep_for(100ms);
      }
      if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
      }
    }
    if (out_fd_ >= 0) ::close(out_fd_);
  }
  bool started() const { return pid_ > 0; }

  // A pipe may take only part of a long line, hence the loop. A failed write is not reported here;
  // the caller notices it when wait_for gives nothing.
  void send(const std::string& line) {
    std::string data = line + "\n";
    size_t off = 0;
    while (off < data.size()) {
      ssize_t n = ::write(in_fd_, data.data() + off, data.size() - off);
      if (n <= 0) return;
      off += static_cast<size_t>(n);
    }
  }

  // The next line for which pred holds, within the timeout; other lines are dropped.
  template <class Pred>
  std::optional<Value> wait_for(Pred pred, std::chrono::milliseconds timeout = 20s) {
    // The deadline is fixed once, so a steady flow of lines that do not match cannot stretch the
    // wait.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      size_t nl;
      // One read can bring several lines or half of one. Complete lines are used up before polling
      // again, and an unfinished tail stays in buf_ until its newline arrives. Lines behind a
      // match stay there too, for the next call.
      while ((nl = buf_.find('\n')) != std::string::npos) {
        std::string line = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        auto v = Value::parse(line);
        if (v.ok() && pred(*v)) return *v;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{out_fd_, POLLIN, 0};
      // A timeout and an interrupted poll both go back to the top, where the time left decides
      // whether to go on.
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[65536];
      ssize_t n = ::read(out_fd_, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buf_.append(chunk, static_cast<size_t>(n));
    }
  }

  // The params text is pasted in as it is, so it must already be valid JSON. Events that arrive
  // ahead of the reply are dropped by wait_for, and a line without an integer id counts as -1, so
  // ids should not be negative.
  std::optional<Value> call(int64_t id, const std::string& method, const std::string& params) {
    send("{\"id\":" + std::to_string(id) + ",\"method\":\"" + method + "\",\"params\":" + params + "}");
    return wait_for([id](const Value& v) {
      const Value* rid = v.find("id");
      return rid && rid->as_int().value_or(-1) == id;
    });
  }

 private:
  pid_t pid_ = -1;
  int in_fd_ = -1, out_fd_ = -1;
  std::string buf_;
};

TEST(SummaryEngine, TldrJobStoresTheSummaryWritesTheSideFileAndReadsBack) {
  summary_test::Env env;
  env.add_double("claude", "reply('  Overview of the talk.\\n\\n- first point  ')");
  std::string folder = env.temp().path("out");
  std::string md = velmora_test::write_file(folder + "/Talk.md", "# Talk\n");
  std::string db = env.temp().path("data/library.db");
  std::filesystem::create_directories(env.temp().path("data"));

  int64_t id = 0;
  {
    // The transcript is inserted directly and the library closed again before the engine opens the
    // same database file.
    auto ctx = base::Context::background();
    auto lib = library::open_library(db);
    ASSERT_TRUE(lib.ok()) << lib.error().text();
    library::LibraryTranscript t;
    t.title = "Talk";
    t.source = "https://example.com/talk";
    t.sourceKind = "url";
    t.language = "en";
    t.model = "tiny";
    t.transcribed = library::now_local();
    t.filePath = md;
    t.paragraphs = {{"First part.", std::chrono::seconds(0)}, {"Second part.", std::chrono::seconds(9)}};
    auto inserted = lib->insert(ctx, t);
    ASSERT_TRUE(inserted.ok()) << inserted.error().text();
    id = *inserted;
    ASSERT_TRUE(lib->close().ok());
  }

  std::string stderr_path = env.temp().path("engine-stderr.txt");
  auto engine = std::make_unique<Engine>(
      std::vector<std::string>{"-db", db, "-settings", env.temp().path("conf/settings.json")}, stderr_path);
  Engine& e = *engine;
  ASSERT_TRUE(e.started());
  ASSERT_TRUE(e.call(1, "hello", "{}"));
  // The automatic TLDR is off here, yet the job must still run because generateTLDR asks for it
  // explicitly. The folder goes into the JSON unescaped.
  std::string settings =
      "{\"model\":\"tiny\",\"language\":\"en\",\"tldr\":false,\"tldrModel\":\"claude:sonnet\","
      "\"fileFormat\":\"md\",\"folder\":\"" +
      folder + "\",\"fileTimestamps\":true,\"keepAudio\":false}";
  auto job = e.call(2, "generateTLDR", "{\"id\":" + std::to_string(id) + ",\"settings\":" + settings + "}");
  ASSERT_TRUE(job);
  const Value* result = job->find("result");
  ASSERT_NE(result, nullptr) << job->encode() << velmora_test::read_file(stderr_path);
  int64_t job_id = result->find("id")->as_int().value_or(0);

  // Updates for running states are passed over. The failing end states match as well, so a broken
  // job ends the wait at once and shows its state below, instead of using up the 20 seconds.
  auto finished = e.wait_for([job_id](const Value& v) {
    if (v.string_member("event") != std::optional<std::string>("job:update")) return false;
    const Value* d = v.find("data");
    auto state = d->string_member("state");
    return d->find("id")->as_int().value_or(0) == job_id && state &&
           (*state == "done" || *state == "done-warning" || *state == "failed" || *state == "cancelled");
  });
  ASSERT_TRUE(finished) << velmora_test::read_file(stderr_path);
  EXPECT_EQ(finished->find("data")->string_member("state"), std::optional<std::string>("done")) << finished->encode();

  auto back = e.call(3, "transcript", "{\"id\":" + std::to_string(id) + "}");
  ASSERT_TRUE(back);
  const Value* view = back->find("result");
  ASSERT_NE(view, nullptr) << back->encode();
  // The double's reply had blanks at both ends; they are gone here, while the blank line inside is
  // kept.
  EXPECT_EQ(view->string_member("tldr"), std::optional<std::string>("Overview of the talk.\n\n- first point"));
  EXPECT_EQ(view->string_member("tldrModel"), std::optional<std::string>("claude:sonnet"));

  std::string side = summary_test::read_or_empty(folder + "/Talk.tldr.md");
  EXPECT_EQ(side.rfind("# Talk \u2014 TLDR\n\n", 0), 0u) << side;
  EXPECT_NE(side.find("Overview of the talk.\n\n- first point"), std::string::npos);

  auto calls = env.calls("claude");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_NE(calls[0].stdin_text.find("Transcript:\nFirst part.\n\nSecond part.\n"), std::string::npos);

  // The engine stops cleanly; sanitizer builds report into its standard error.
  engine.reset();
  // The file is complete only now, because the reset above waited for the engine to exit.
  std::string err = velmora_test::read_file(stderr_path);
  for (const char* mark : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"})
    EXPECT_EQ(err.find(mark), std::string::npos) << err;
}

}  // namespace
}  // namespace summary
