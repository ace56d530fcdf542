// The real velmora-engine over its pipes with the real whisper-cli and
// llama-server (built by scripts/real-tools.sh, random-weights models): the
// texts are junk, every interface is real.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "engine_process.h"
#include "models/tests/loopback_server.h"
#include "temp_env.h"

// Handed to posix_spawn below, so the spawned server sees the variables as TempEnv has set them.
extern char** environ;

namespace realtools_test {
namespace {

using namespace std::chrono_literals;
using server_test::EngineProcess;
using server_test::is_event;
using server_test::parse;
using server_test::process_gone;
using server_test::run;
using server_test::Value;

// The paths scripts/real-tools.sh wrote; empty when it did not run (no npm).
const std::map<std::string, std::string>& tools() {
  // Read once per process. Each line is split at its first '=', so a value may contain more of
  // them. If the file is missing the loop never runs, the map stays empty and SetUp skips the
  // tests.
  static const std::map<std::string, std::string> m = [] {
    std::map<std::string, std::string> out;
    std::ifstream f(std::string(VELMORA_TEST_BINARY_DIR) + "/real-tools.env");
    std::string line;
    while (std::getline(f, line)) {
      auto eq = line.find('=');
      if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return out;
  }();
  return m;
}
std::string tool(const std::string& name) {
  auto it = tools().find(name);
  return it == tools().end() ? std::string() : it->second;
}

// The real llama-server with a random-weights model, on the first port the
// engine probes; a grammar keeps its answers short and well formed.
class LlamaServer {
 public:
  // The port is fixed because the engine looks for the server there, so tests cannot take one from
  // free_port; they call port_free first and skip when it is taken.
  static constexpr int kPort = 9931;

  static bool port_free() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(kPort);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The trial socket is closed again before returning, so the server can bind the port
    // afterwards.
    bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
  }

  LlamaServer(const std::string& alias, const std::string& grammar, const std::string& log, int context = 2048) {
    std::vector<std::string> argv = {tool("LLAMA_SERVER"),
                                     "-m",
                                     tool("MODELS") + "/random-tiny-qwen.gguf",
                                     "--alias",
                                     alias,
                                     "--host",
                                     "127.0.0.1",
                                     "--port",
                                     std::to_string(kPort),
                                     "-c",
                                     std::to_string(context),
                                     "-t",
                                     "2",
                                     "--no-webui",
                                     "--grammar-file",
                                     tool("GRAMMARS") + "/" + grammar};
    // These pointers lead into the strings of argv, which must therefore stay unchanged until
    // posix_spawn has returned. The null pointer ends the list.
    std::vector<char*> a;
    for (auto& s : argv) a.push_back(s.data());
    a.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The order matters: descriptor 1 is opened on the log first, then 2 is made a copy of it.
    // Both streams so share one file offset and do not overwrite each other, and the log holds
    // everything the tests search or print.
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    // posix_spawn does not search PATH, so argv[0] has to be a path. A failed start is remembered
    // as -1, which ready() reports as false and the destructor leaves alone.
    if (posix_spawn(&pid_, a[0], &fa, nullptr, a.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
  }
  ~LlamaServer() {
    // This guard is essential: kill with -1 would signal every process the user may signal, and
    // with 0 the test's own process group.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int st;
    // The server gets 100 looks 50 ms apart, about 5 s, to end by itself before SIGKILL. Waiting
    // until it is reaped leaves no zombie and frees the port for the next test.
    for (int i = 0; i < 100; ++i) {
      if (waitpid(pid_, &st, WNOHANG) == pid_) return;
      std::this_thread::sleep_for(50ms);
    }
    ::kill(pid_, SIGKILL);
    waitpid(pid_, &st, 0);
  }

  // Polls /health until the model is loaded.
  bool ready() {
    if (pid_ <= 0) return false;
    const std::string url = "http://127.0.0.1:" + std::to_string(kPort) + "/health";
    for (int i = 0; i < 300; ++i) {
      // With -f curl fails on an HTTP error status, so a server that answers but is still loading
      // its model counts as not ready.
      if (run({"curl", "-sf", "-o", "/dev/null", "--max-time", "2", url}) == 0) return true;
      int st;
      // A server that dies while loading ends the wait at once. waitpid has reaped it here, so
      // pid_ is cleared: the number may be reused, and the destructor must not signal a stranger.
      if (waitpid(pid_, &st, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
      }
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

 private:
  pid_t pid_ = -1;
};

// The values are put into the JSON without escaping, so folder and tldr_model must not contain
// quotes or backslashes. The model is "tiny" in all tests; use_speech_model decides which file
// stands behind that name.
std::string settings_json(const std::string& folder, bool tldr = false, const std::string& tldr_model = "sonnet") {
  return std::string("{\"model\":\"tiny\",\"language\":\"\",\"tldr\":") + (tldr ? "true" : "false") +
         ",\"tldrModel\":\"" + tldr_model + "\",\"fileFormat\":\"md\",\"folder\":\"" + folder +
         "\",\"fileTimestamps\":true,\"keepAudio\":false}";
}

// Fixture for the tests below. GoogleTest makes a new one for each test, so each starts with an
// empty home, library and whisper.pids. The engine is a local of the test body and is destroyed
// before env_, so its folders still exist while it shuts down.
class RealTools : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so the tests need no check of their
    // own.
    if (tool("WHISPER_CLI").empty()) GTEST_SKIP() << "real tools not built (scripts/real-tools.sh needs npm)";
    // whisper-cli on PATH: records its pid, then becomes the real program.
    env_.add_tool("whisper-cli", "#!/bin/sh\necho $$ >> '" + env_.path("whisper.pids") + "'\nexec '" +
                                     tool("WHISPER_CLI") + "' \"$@\"\n");
    use_speech_model("ggml-random-tiny.bin");
    std::filesystem::create_directories(env_.path("media"));
  }

  // Whatever file is named, it is installed as ggml-tiny.bin. Overwriting is allowed so a test can
  // replace the model SetUp has put there; it must do so before its job starts.
  void use_speech_model(const std::string& name) {
    const std::string dir = env_.home() + "/.cache/velmora/models";
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(tool("MODELS") + "/" + name, dir + "/ggml-tiny.bin",
                               std::filesystem::copy_options::overwrite_existing);
  }

  // Spoken text as an mp3 of about `seconds` (the text repeated, then cut);
  // gives its path.
  std::string speech(const std::string& name, const std::string& text, double seconds = 0) {
    const std::string wav = env_.path("media/" + name + ".wav"), mp3 = env_.path("media/" + name + ".mp3");
    EXPECT_EQ(run({"espeak-ng", "-w", wav, text}), 0);
    std::vector<std::string> ff = {"ffmpeg", "-nostdin", "-loglevel", "error", "-y"};
    // -stream_loop applies to the input that follows it, so it has to come before -i. It repeats
    // the input without end, and the -t added after -i is what makes ffmpeg stop.
    if (seconds > 0) ff.insert(ff.end(), {"-stream_loop", "-1"});
    ff.insert(ff.end(), {"-i", wav});
    if (seconds > 0) ff.insert(ff.end(), {"-t", std::to_string(seconds)});
    ff.insert(ff.end(), {"-ac", "1", "-b:a", "64k", mp3});
    // A failed tool is recorded as a test failure, but the path is still returned and the test
    // goes on.
    EXPECT_EQ(run(ff), 0);
    return mp3;
  }

  // Library, settings and error output all lie inside env_, so nothing is carried over between
  // tests. The error output is what failing assertions print through stderr_text().
  std::unique_ptr<EngineProcess> engine() {
    return std::make_unique<EngineProcess>(
        std::vector<std::string>{"-db", env_.path("library.db"), "-settings", env_.path("settings.json")},
        env_.path("stderr.txt"));
  }

  // Adds the input and follows its job to an end state; gives the last
  // update.
  Value job_to_end(EngineProcess& e, const std::string& input, const std::string& settings,
                   std::chrono::seconds limit = 120s) {
    // Uses request id 1, so callers go on from 2. The input goes into the JSON unescaped and must
    // not contain quotes or backslashes.
    auto added = e.call(1, "addInputs", "{\"inputs\":[\"" + input + "\"],\"settings\":" + settings + "}");
    EXPECT_TRUE(added);
    Value last;
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      auto line = e.wait_for([](const std::string& l) { return is_event(l, "job:update"); }, 30s);
      // No update within 30 s ends the wait before the limit. The caller then gets the last update
      // seen, or an empty Value, and its check for "done" fails with the engine's error output.
      if (!line) break;
      // find points into the parsed value, which is a temporary here; the data is copied into last
      // before that temporary goes away.
      last = *parse(*line).find("data");
      auto state = last.string_member("state").value_or("");
      if (state == "done" || state == "failed" || state == "cancelled") break;
    }
    return last;
  }

  // One pid per start of whisper-cli. The wrapper writes its own pid and then uses exec, which
  // keeps it, so the number is that of the real program. Before the first start the file is
  // missing and the list is empty.
  std::vector<pid_t> whisper_pids() {
    std::vector<pid_t> out;
    std::ifstream f(env_.path("whisper.pids"));
    pid_t p;
    while (f >> p) out.push_back(p);
    return out;
  }

  velmora_test::TempEnv env_;
};

TEST_F(RealTools, RecordingToDoneIntoTheLibraryAndAFile) {
  const std::string mp3 = speech("talk", "Good morning everyone, and welcome to the show about cats and their owners.");
  auto e = engine();
  Value job = job_to_end(*e, mp3, settings_json(env_.path("out")));
  ASSERT_EQ(job.string_member("state").value_or(""), "done") << e->stderr_text();
  // Exactly one line in whisper.pids shows both that the engine found the wrapper on PATH and that
  // it ran recognition once.
  EXPECT_EQ(whisper_pids().size(), 1u);

  Value page = *parse(*e->call(2, "recent")).find("result");
  ASSERT_EQ(page.find("items")->elements().size(), 1u);
  const Value& item = page.find("items")->elements()[0];
  // The library keeps the path as it was added, not that of a converted copy.
  EXPECT_EQ(item.string_member("source"), mp3);
  ASSERT_TRUE(std::filesystem::exists(env_.path("out")));
  EXPECT_FALSE(std::filesystem::is_empty(env_.path("out")));
  // Closing its input is how the engine is told to finish; it must then exit by itself with status
  // 0.
  e->close_stdin();
  EXPECT_EQ(e->wait_exit(15s), 0);
}

// The speech model's vocabulary has tokens ending in a line feed, which
// whisper-cli writes raw into its JSON file: the job still ends done with
// the transcript, its text on one line per paragraph.
TEST_F(RealTools, RawLineFeedsInWhisperOutputStillEndDone) {
  // Replaces the model SetUp installed, before the engine is started.
  use_speech_model("ggml-random-ctrl.bin");
  // This recording's recognised token ends in a line feed.
  const std::string mp3 = speech("ctrl", "Hello there, this is a short test of the speech recognition program.");
  auto e = engine();
  Value job = job_to_end(*e, mp3, settings_json(env_.path("out")));
  ASSERT_EQ(job.string_member("state").value_or(""), "done") << e->stderr_text();

  Value page = *parse(*e->call(2, "recent")).find("result");
  ASSERT_EQ(page.find("items")->elements().size(), 1u);
  auto id = page.find("items")->elements()[0].find("id")->as_int();
  ASSERT_TRUE(id);
  auto got = e->call(3, "transcript", "{\"id\":" + std::to_string(*id) + "}");
  ASSERT_TRUE(got);
  // root must stay a named value, because paragraphs points into it and is used until the end of
  // the test.
  const Value root = parse(*got);
  const Value* paragraphs = root.find("result")->find("paragraphs");
  ASSERT_NE(paragraphs, nullptr) << *got;
  ASSERT_FALSE(paragraphs->elements().empty()) << *got;
  for (const auto& p : paragraphs->elements()) {
    // A missing text reads as empty and fails as well, so a line feed cannot pass by the text
    // having been lost.
    std::string text = p.string_member("text").value_or("");
    EXPECT_FALSE(text.empty()) << *got;
    EXPECT_EQ(text.find('\n'), std::string::npos) << text;
  }
}

// whisper-cli's last segment runs on to the end of its 30 s window: a
// recording of a few seconds is stored with its own length at most.
TEST_F(RealTools, StoredDurationNeverPastTheRecording) {
  const std::string mp3 = speech("short", "Hello there, a short one.");
  auto e = engine();
  Value job = job_to_end(*e, mp3, settings_json(env_.path("out")));
  ASSERT_EQ(job.string_member("state").value_or(""), "done") << e->stderr_text();
  Value page = *parse(*e->call(2, "recent")).find("result");
  ASSERT_EQ(page.find("items")->elements().size(), 1u);
  // The lower bound catches a duration stored as zero, the upper one an end time taken from the 30
  // s window.
  const double stored = page.find("items")->elements()[0].find("durationS")->as_double();
  EXPECT_GT(stored, 0.5);
  EXPECT_LT(stored, 4.0) << "the recording lasts about 2 s";
}

TEST_F(RealTools, CancelWhileTranscribingStopsWhisper) {
  // Four minutes of audio, so that recognition is still going on when the cancel is sent.
  const std::string mp3 = speech("long", "This is a long recording that keeps on talking about many things.", 240);
  auto e = engine();
  auto added =
      e->call(1, "addInputs", "{\"inputs\":[\"" + mp3 + "\"],\"settings\":" + settings_json(env_.path("out")) + "}");
  ASSERT_TRUE(added);
  auto job_id = parse(*added).find("result")->elements()[0].find("id")->as_int();
  ASSERT_TRUE(job_id) << *added;
  auto transcribing = e->wait_for(
      [](const std::string& l) { return is_event(l, "job:update") && l.find("\"transcribing\"") != std::string::npos; },
      60s);
  ASSERT_TRUE(transcribing) << e->stderr_text();
  std::vector<pid_t> pids;
  // The "transcribing" update can arrive before the wrapper has written its pid, so the file is
  // polled, up to 200 times 25 ms or about 5 s.
  for (int i = 0; i < 200 && (pids = whisper_pids()).empty(); ++i) std::this_thread::sleep_for(25ms);
  ASSERT_EQ(pids.size(), 1u);
  std::this_thread::sleep_for(500ms);  // well into recognition
  // Had whisper-cli already ended by itself, its absence after the cancel would prove nothing.
  ASSERT_FALSE(process_gone(pids[0])) << "whisper-cli ended before the cancel";

  // Taken before the request is sent, so the measured time includes the engine's handling of it.
  auto sent = std::chrono::steady_clock::now();
  ASSERT_TRUE(e->call(2, "cancel", "{\"id\":" + std::to_string(*job_id) + "}"));
  bool gone = false;
  // Looks every 2 ms to keep the recorded time fine-grained, and gives up after 5 s. The process
  // is checked before the clock, so gone holds the result of the last look.
  while (!(gone = process_gone(pids[0])) && std::chrono::steady_clock::now() - sent < 5s)
    std::this_thread::sleep_for(2ms);
  EXPECT_TRUE(gone) << "whisper-cli still running 5 s after the cancel";
  // Puts the time into the test report as a figure; the 5 s above is the only limit that is
  // enforced.
  RecordProperty(
      "whisper_gone_ms",
      static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent).count()));
  // A program that survived the cancel is ended here, so it does not run on after the test.
  if (!gone) ::kill(pids[0], SIGKILL);
  std::string state;
  // Updates sent before the cancel may still be waiting to be read, so other states are passed
  // over until "cancelled" comes. Each wait is limited to 10 s.
  while (state != "cancelled") {
    auto line = e->wait_for([](const std::string& l) { return is_event(l, "job:update"); }, 10s);
    ASSERT_TRUE(line) << "no cancelled update";
    state = parse(*line).find("data")->string_member("state").value_or("");
  }
  Value page = *parse(*e->call(3, "recent")).find("result");
  // A cancelled job must leave no entry in the library.
  EXPECT_EQ(page.find("items")->elements().size(), 0u);
}

TEST_F(RealTools, TldrThroughLlamaServer) {
  if (!LlamaServer::port_free()) GTEST_SKIP() << "port " << LlamaServer::kPort << " is in use";
  // The alias must be the same as the name after "llamacpp:" in the settings below, since that is
  // how the job picks this model.
  LlamaServer server("rt-prose", "prose.gbnf", env_.path("llama.log"));
  ASSERT_TRUE(server.ready()) << velmora_test::read_file(env_.path("llama.log"));
  const std::string mp3 = speech("talk", "Good morning everyone, and welcome to the show about cats and their owners.");
  auto e = engine();
  Value job = job_to_end(*e, mp3, settings_json(env_.path("out"), true, "llamacpp:rt-prose"));
  ASSERT_EQ(job.string_member("state").value_or(""), "done") << e->stderr_text();

  Value page = *parse(*e->call(2, "recent")).find("result");
  ASSERT_EQ(page.find("items")->elements().size(), 1u);
  const Value& item = page.find("items")->elements()[0];
  // The list carries only a flag; the TLDR's text is fetched with "transcript" below, so both the
  // flag and the stored text are checked.
  EXPECT_TRUE(item.find("hasTldr")->as_bool());
  auto got = e->call(3, "transcript", "{\"id\":" + std::to_string(*item.find("id")->as_int()) + "}");
  ASSERT_TRUE(got);
  const Value root = parse(*got);
  const std::string tldr = root.find("result")->string_member("tldr").value_or("");
  // The grammar's shape: a sentence, then three bullet points.
  EXPECT_FALSE(tldr.empty()) << *got;
  EXPECT_NE(tldr.find("- "), std::string::npos) << tldr;
}

TEST_F(RealTools, CategorizeThroughLlamaServer) {
  // Checked first, so a skip comes before the two slow transcriptions and not after them.
  if (!LlamaServer::port_free()) GTEST_SKIP() << "port " << LlamaServer::kPort << " is in use";
  auto e = engine();
  for (const char* name : {"one", "two"}) {
    const std::string mp3 = speech(name, std::string("A recording called ") + name + ", about the town council.");
    Value job = job_to_end(*e, mp3, settings_json(env_.path("out")));
    ASSERT_EQ(job.string_member("state").value_or(""), "done") << e->stderr_text();
  }
  // Started only now because the two jobs above ask for no TLDR and need no language model.
  LlamaServer server("rt-cats", "cats.gbnf", env_.path("llama.log"));
  ASSERT_TRUE(server.ready()) << velmora_test::read_file(env_.path("llama.log"));
  // "all" covers both recordings, and the count checked below must therefore be 2.
  auto got = e->call(2, "categorize", R"({"all":true,"model":"llamacpp:rt-cats"})", 120s);
  ASSERT_TRUE(got) << e->stderr_text();
  const Value root = parse(*got);
  const Value* result = root.find("result");
  ASSERT_NE(result, nullptr) << *got;
  EXPECT_EQ(result->find("categorized")->as_int(), 2) << *got;
  // The grammar's names; "Civic affairs " differs from "Civic Affairs" by
  // case and space only, so the two are one category.
  std::set<std::string> folded;
  for (const auto& c : result->find("categories")->elements()) {
    std::string text = c.text();
    // The comparison is exact, so a name stored with the trailing space the grammar can produce
    // fails here.
    EXPECT_TRUE(text == "Civic Affairs" || text == "Civic affairs" || text == "number noise") << *got;
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes above 127 can be in a plain char.
    for (auto& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // insert reports false for a name already in the set: "Civic Affairs" and "Civic affairs" both
    // fold to "civic affairs", so finding both in the list fails the test.
    EXPECT_TRUE(folded.insert(text).second) << "one category twice: " << *got;
  }
  Value page = *parse(*e->call(3, "recent")).find("result");
  for (const auto& item : page.find("items")->elements())
    EXPECT_FALSE(item.string_member("category").value_or("").empty()) << page.find("items")->elements().size();
}

// A direct media link goes through the real yt-dlp from a loopback server,
// then the real whisper-cli.
TEST_F(RealTools, LinkThroughYtDlpToDone) {
  // The returned path is not needed: the file lies in the media folder, which the server below
  // serves as /linked.mp3.
  speech("linked", "Good evening, this recording is served over a local web server.");
  const std::string script = velmora_test::write_file(env_.path("serve.py"), R"PY(
import functools, http.server, sys
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[2])
http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[1])), handler).serve_forever()
)PY");
  // The script takes the port as its first argument and the folder as its second; the folder is
  // the one passed here.
  loopback_test::Server server(script, {env_.path("media")});
  const std::string link = server.url("/linked.mp3");
  auto e = engine();
  Value job = job_to_end(*e, link, settings_json(env_.path("out")));
  ASSERT_EQ(job.string_member("state").value_or(""), "done") << e->stderr_text();
  EXPECT_EQ(whisper_pids().size(), 1u);
  Value page = *parse(*e->call(2, "recent")).find("result");
  ASSERT_EQ(page.find("items")->elements().size(), 1u);
  // The entry must name the link itself and not the file that was downloaded from it.
  EXPECT_EQ(page.find("items")->elements()[0].string_member("source"), link);
}

// A transcript far longer than the server's context: the engine reads the
// context from /props and summarises it in sections that fit, so the
// server never refuses a prompt and the TLDR is stored.
TEST_F(RealTools, LongTldrFitsTheServersContext) {
  if (!LlamaServer::port_free()) GTEST_SKIP() << "port " << LlamaServer::kPort << " is in use";
  // The context is 1024 tokens here instead of the default 2048, which makes the text below
  // certain to be too long for one prompt.
  LlamaServer server("rt-prose", "prose.gbnf", env_.path("llama.log"), 1024);
  ASSERT_TRUE(server.ready()) << velmora_test::read_file(env_.path("llama.log"));
  std::string md = "# A long council meeting\n\n## Transcript\n\n";
  // Each paragraph has about 168 characters, so the 120 of them make some 20,000, far more than
  // 1024 tokens can hold.
  for (int i = 0; i < 120; ++i)
    md += "Item " + std::to_string(i) +
          ": the council talked about the bridge, the library hours, the budget for the park and the "
          "new bus timetable, and agreed to come back to it at the next meeting.\n\n";
  const std::string input = velmora_test::write_file(env_.path("media/meeting.md"), md);
  auto e = engine();
  // The limit is twice the usual one, as the summary takes several requests to the server.
  Value job = job_to_end(*e, input, settings_json(env_.path("out"), true, "llamacpp:rt-prose"), 240s);
  ASSERT_EQ(job.string_member("state").value_or(""), "done") << e->stderr_text();
  Value page = *parse(*e->call(2, "recent")).find("result");
  ASSERT_EQ(page.find("items")->elements().size(), 1u);
  EXPECT_TRUE(page.find("items")->elements()[0].find("hasTldr")->as_bool()) << e->stderr_text();
  const std::string log = velmora_test::read_file(env_.path("llama.log"));
  // A stored TLDR alone would not show that no prompt was refused along the way, so the server's
  // log is searched for the refusal too.
  EXPECT_EQ(log.find("exceeds the available context"), std::string::npos) << "a prompt was refused";
}

}  // namespace
}  // namespace realtools_test
