// The protocol of the real engine over its pipes: flags, framing, errors,
// hello, and the ways the engine stops.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "engine_process.h"
#include "temp_env.h"

namespace server_test {
namespace {

// Runs the engine binary as a child process, writes JSON request lines to its input and checks the
// replies, the text on its error stream and its exit status. The fixture holds a temporary
// environment and the library, settings and error-file paths under it, and start() passes these to
// the engine. Requests carry an id that the reply repeats, while events arrive on the same stream
// and have to be skipped. Tests that look at the error text as a whole or at files left behind
// first wait for the process to exit.
class ServerProtocol : public ::testing::Test {
 protected:
  velmora_test::TempEnv env;
  std::string db = env.path("data/library.db");
  std::string settings = env.path("conf/settings.json");
  std::string err = env.path("stderr.txt");

  // Every engine started here within one test gets the same library, settings and error file, so a
  // second start finds what the first one left on disk. The extra arguments go after the two path
  // flags.
  std::unique_ptr<EngineProcess> start(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"-db", db, "-settings", settings};
    for (auto& a : extra) args.push_back(a);
    return std::make_unique<EngineProcess>(args, err);
  }

  // Something to group: one imported transcript (id 1 in a new library).
  void import_one(EngineProcess& e) {
    std::string md = velmora_test::write_file(
        env.path("in/talk.md"), "# Talk\n\n- **Source:** https://example.com/talk\n\n## Transcript\n\nHello there.\n");
    e.send(R"({"id":1,"method":"addInputs","params":{"inputs":[")" + md + R"("],"settings":)" +
           settings_json(env.path("out")) + "}}");
    ASSERT_TRUE(e.wait_for([](const std::string& l) { return is_event(l, "library:changed"); }, 20s));
  }
};

// The expected text is compared whole with the error output, so every space, tab and newline
// counts. The name is the program path as the engine was launched.
std::string usage(const std::string& name) {
  return "Usage of " + name +
         ":\n"
         "  -db path\n"
         "    \tlibrary database path (default: the per-user library)\n"
         "  -settings path\n"
         "    \tsettings file path (default: the per-user settings)\n";
}

TEST_F(ServerProtocol, HelpPrintsTheUsageAndExitsZero) {
  for (const char* flag : {"-h", "-help", "--help"}) {
    // Each flag gets its own error file, such as help-h.txt and help--help.txt, so one run's text
    // cannot be taken for another's.
    std::string out = env.path(std::string("help") + flag + ".txt");
    EngineProcess e({flag}, out);
    EXPECT_EQ(e.wait_exit(), 0) << flag;
    EXPECT_EQ(e.stderr_text(), usage(VELMORA_ENGINE_BINARY)) << flag;
    // The usage goes to the error stream; standard output has to stay empty.
    EXPECT_FALSE(e.next_line(100ms));
  }
  // Nothing was opened or created.
  EXPECT_FALSE(std::filesystem::exists(env.home() + "/.local/share/velmora"));
}

TEST_F(ServerProtocol, FlagErrorsPrintTheMessageAndUsageAndExitTwo) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"-nope"}, "flag provided but not defined: -nope\n"},
      {{"-db"}, "flag needs an argument: -db\n"},
      {{"---db", "x"}, "bad flag syntax: ---db\n"},
  };
  int i = 0;
  for (auto& c : cases) {
    std::string out = env.path("flagerr" + std::to_string(i++) + ".txt");
    EngineProcess e(c.args, out);
    EXPECT_EQ(e.wait_exit(), 2) << c.message;
    // Whole-text equality: the message comes first, then the usage, with nothing before, between
    // or after.
    EXPECT_EQ(e.stderr_text(), c.message + usage(VELMORA_ENGINE_BINARY));
  }
}

TEST_F(ServerProtocol, BothFlagsAreUsedAndEndOfInputExitsZero) {
  auto e = start();
  auto hello = e->call(1, "hello");
  ASSERT_TRUE(hello);
  e->close_stdin();
  EXPECT_EQ(e->wait_exit(), 0);
  // The library must appear at the path given by -db, and none at the default per-user place,
  // which shows that the flag replaces the default.
  EXPECT_TRUE(std::filesystem::exists(db));
  EXPECT_FALSE(std::filesystem::exists(env.home() + "/.local/share/velmora/library.db"));
}

TEST_F(ServerProtocol, UnwritableLibraryIsFatal) {
  // A plain file stands where the first case needs a directory, so file/library.db cannot be
  // created beneath it.
  velmora_test::write_file(env.path("file"), "x");
  // A library its owner made read-only stays so, and is not opened.
  {
    // This first run creates the library and ends as soon as its input closes. The file must exist
    // before chmod can make it read-only.
    EngineProcess made({"-db", env.path("ro/library.db"), "-settings", settings}, env.path("made.txt"));
    made.close_stdin();
    ASSERT_EQ(made.wait_exit(), 0);
  }
  ASSERT_EQ(::chmod(env.path("ro/library.db").c_str(), 0400), 0);
  struct Case {
    std::string db;
    std::string want;
  };
  // The first case fixes only the start of the message, the second the complete line including its
  // newline.
  const Case cases[] = {
      {env.path("file/library.db"), "velmora-engine: library: "},
      {env.path("ro/library.db"),
       "velmora-engine: library: open " + env.path("ro/library.db") + ": permission denied\n"},
  };
  int n = 0;
  for (const auto& c : cases) {
    std::string out = env.path("fatal" + std::to_string(n++) + ".txt");
    EngineProcess e({"-db", c.db, "-settings", settings}, out);
    EXPECT_EQ(e.wait_exit(), 1);
    std::string text = e.stderr_text();
    // rfind with position 0 can match only at the very start, so a result of 0 means that the text
    // begins with the wanted string.
    EXPECT_EQ(text.rfind(c.want, 0), 0u) << text;
    // One newline means one log line: the fatal error is not followed by usage text or a second
    // message.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  }
  // The mask 07777 drops the file type bits and keeps the permissions, so a result other than 0400
  // would mean that the engine had changed the mode of the owner's file.
  struct stat st {};
  ASSERT_EQ(::stat(env.path("ro/library.db").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0400u);
}

TEST_F(ServerProtocol, HelloAndTheErrorsOfBadLines) {
  auto e = start();
  // Blank lines get no reply: the first line out answers the hello after them.
  e->write("\n   \n\t\r\n");
  e->send(R"({"id":7,"method":"hello","params":{"x":1}})");
  // Events can come between replies; they are told apart by how the line begins, which relies on
  // "event" being the first key.
  auto not_event = [](const std::string& l) { return l.rfind("{\"event\":", 0) != 0; };
  EXPECT_EQ(e->wait_for(not_event), R"({"id":7,"result":{"protocol":2,"version":"v0.6.0"}})");

  // The cases run in order against one engine, and the empty results expected for jobs, recent and
  // indexEntries hold only while no earlier case adds anything. A reply has id 0 when no id could
  // be read, yet a request with a good id and a bad method type still gets its own id back. Key
  // names match in any letter case ("ID", "METHOD"), but method names do not ("Hello" is unknown).
  struct Case {
    std::string line;
    std::string want;  // exact response, or a prefix ending in "*"
  } cases[] = {
      {"null", R"({"id":0,"error":{"code":"unknown_method","message":"unknown method \"\""}})"},
      {"not json", R"({"id":0,"error":{"code":"invalid","message":"invalid request: invalid character *)"},
      {"[1,2]",
       R"({"id":0,"error":{"code":"invalid","message":"invalid request: json: cannot unmarshal array into Go value of type engine.request"}})"},
      {R"({"id":3,"method":"nope"})",
       R"({"id":3,"error":{"code":"unknown_method","message":"unknown method \"nope\""}})"},
      {R"({"id":"x","method":"hello"})",
       R"({"id":0,"error":{"code":"invalid","message":"invalid request: json: cannot unmarshal string into Go struct field request.id of type int64"}})"},
      {R"({"id":4,"method":5})",
       R"({"id":4,"error":{"code":"invalid","message":"invalid request: json: cannot unmarshal number into Go struct field request.method of type string"}})"},
      {R"({"ID":5,"METHOD":"hasRunningJob"})", R"({"id":5,"result":false})"},
      {R"({"id":6,"method":"prepareQuit","params":{"attempt":0}})",
       R"({"id":6,"error":{"code":"invalid","message":"invalid params: attempt must be a number from 1 up"}})"},
      {R"({"id":8,"method":"prepareQuit"})",
       R"({"id":8,"error":{"code":"invalid","message":"invalid params: attempt must be a number from 1 up"}})"},
      {R"({"id":9,"method":"prepareQuit","params":{"attempt":1}})", R"({"id":9,"result":{"running":false}})"},
      {R"({"id":10,"method":"resumeQueue","params":{"attempt":1}})", R"({"id":10,"result":null})"},
      {R"({"id":11,"method":"cancel","params":{"id":"3"}})",
       R"({"id":11,"error":{"code":"invalid","message":"invalid params: json: cannot unmarshal string into Go struct field idParams.id of type int"}})"},
      {R"({"id":12,"method":"jobs","params":{"whatever":[1]}})", R"({"id":12,"result":[]})"},
      {R"({"id":13,"method":"transcript","params":{"id":99}})",
       R"({"id":13,"error":{"code":"not_found","message":"transcript not found"}})"},
      {R"({"id":14,"method":"recent"})", R"({"id":14,"result":{"total":0,"items":[]}})"},
      {R"({"id":15,"method":"Hello"})",
       R"({"id":15,"error":{"code":"unknown_method","message":"unknown method \"Hello\""}})"},
      {R"({"id":16,"method":"addFromText","params":{"text":"x","settings":5}})",
       R"({"id":16,"error":{"code":"invalid","message":"invalid params: json: cannot unmarshal number into Go struct field textParams.settings of type settings.Settings"}})"},
      {R"({"id":17,"method":"updateSettings","params":{"patch":{"folder":5}}})",
       R"({"id":17,"error":{"code":"invalid","message":"invalid params: json: cannot unmarshal number into Go struct field patchParams.patch.folder of type string"}})"},
      // Invalid UTF-8 inside a string decodes to U+FFFD.
      {"{\"id\":18,\"method\":\"\xff\xfe\"}",
       "{\"id\":18,\"error\":{\"code\":\"unknown_method\",\"message\":\"unknown method \\\"\xEF\xBF\xBD\xEF\xBF\xBD\\\"\"}}"},
      {"\xff\xfe garbage", R"({"id":0,"error":{"code":"invalid","message":"invalid request: invalid character *)"},
      {R"({"id":19,"method":"exportText","params":{"id":1,"format":"MD"}})",
       R"({"id":19,"error":{"code":"invalid","message":"unknown export format \"MD\""}})"},
      {R"({"id":20,"method":"indexEntries"})", R"({"id":20,"result":[]})"},
      {R"({"id":21,"method":"localProviders"})", R"({"id":21,"result":[]})"},
      // A NUL byte would cut the path short where the system reads it.
      {R"({"id":22,"method":"updateSettings","params":{"patch":{"folder":"/x/y\u0000/../../elsewhere"}}})",
       R"({"id":22,"error":{"code":"invalid","message":"invalid folder \"/x/y\\x00/../../elsewhere\": a path cannot contain a NUL byte"}})"},
      {R"({"id":23,"method":"addFromText","params":{"text":"https://example.com/a","settings":{"model":"tiny","folder":"/t\u0000"}}})",
       R"({"id":23,"error":{"code":"invalid","message":"invalid folder \"/t\\x00\": a path cannot contain a NUL byte"}})"},
  };
  // One at a time: requests run concurrently and may be answered in any order.
  for (auto& c : cases) {
    e->send(c.line);
    // Takes the next line that is not an event instead of looking up an id, since several of these
    // replies share id 0.
    auto got = e->wait_for(not_event);
    ASSERT_TRUE(got) << c.line;
    // A trailing star is cut off and the rest compared as a prefix, for messages whose ending is
    // not fixed here; the other cases must match exactly.
    if (c.want.back() == '*') {
      EXPECT_EQ(got->rfind(c.want.substr(0, c.want.size() - 1), 0), 0u) << c.line << "\n" << *got;
    } else {
      EXPECT_EQ(*got, c.want) << c.line;
    }
  }
  // None of them stopped the engine.
  EXPECT_EQ(e->call(99, "hello"), R"({"id":99,"result":{"protocol":2,"version":"v0.6.0"}})");
}

TEST_F(ServerProtocol, FarTooLongLineGetsAnErrorAndTheEngineGoesOn) {
  auto e = start();
  // 70u << 20 is 73,400,320 letters in a single request line.
  std::string big = "{\"id\":1,\"method\":\"" + std::string(70u << 20, 'a') + "\"}\n";
  // A pipe holds far less than this line, so the write blocks until the engine has read most of
  // it. Writing from a second thread lets this one collect the reply meanwhile.
  std::thread writer([&] { e->write(big); });
  auto got = e->response(0, 30s);
  // The join comes before the ASSERT, because a failed ASSERT returns, and destroying a thread
  // that is still joinable terminates the whole test program. The thread also uses big and e by
  // reference.
  writer.join();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->rfind(R"({"id":0,"error":{"code":"invalid","message":"invalid request: line longer than )", 0), 0u)
      << got->substr(0, 200);
  EXPECT_EQ(e->call(2, "hello"), R"({"id":2,"result":{"protocol":2,"version":"v0.6.0"}})");
}

TEST_F(ServerProtocol, LineSeparatorsComeOutEscaped) {
  auto e = start();
  // The bytes are U+2028 and U+2029 in UTF-8. The literal is split because a hex escape takes in
  // every hex digit after it: "\xA8b" would read the b as part of the number.
  std::string folder = env.path(
      "a\xE2\x80\xA8"
      "b\xE2\x80\xA9"
      "c");
  auto got = e->call(1, "updateSettings", "{\"patch\":{\"folder\":\"" + folder + "\"}}");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->find("\xE2\x80\xA8"), std::string::npos);
  EXPECT_EQ(got->find("\xE2\x80\xA9"), std::string::npos);
  EXPECT_NE(got->find("a\\u2028b\\u2029c"), std::string::npos) << *got;
  Value v = parse(*got);
  ASSERT_TRUE(v.find("result"));
  EXPECT_EQ(v.find("result")->string_member("folder"), folder);
}

TEST_F(ServerProtocol, SigtermDuringASlowRequestGivesItTheGraceThenExitsZero) {
  // A grouping model that never answers in time: the request keeps its 5
  // seconds, then the engine stops without its answer.
  env.add_tool("claude", "#!/bin/sh\nsleep 30\n");
  auto e = start();
  import_one(*e);
  e->send(R"({"id":2,"method":"categorize","params":{"all":true,"model":"claude:sonnet"}})");
  // Gives the engine time to begin the request; a signal that came first would find it idle and
  // there would be no grace period to measure.
  std::this_thread::sleep_for(300ms);
  auto t0 = std::chrono::steady_clock::now();
  e->kill(SIGTERM);
  // No reply may come during the first 4.5 seconds. The exit wait then ends at most 19.5 seconds
  // after the signal, before the tool's 30-second sleep is over, so the engine cannot be waiting
  // for the tool.
  EXPECT_FALSE(e->response(2, 4500ms));
  EXPECT_EQ(e->wait_exit(15s), 0);
  // The clock started before the signal, so the time covers the full 5-second grace; 4.9 leaves a
  // little room for timer differences.
  EXPECT_GT(std::chrono::steady_clock::now() - t0, 4900ms);
  std::string log = e->stderr_text();
  EXPECT_NE(log.find(" engine: terminated; shutting down\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" engine: requests still running after 5s; shutting down anyway\n"), std::string::npos) << log;
}

// A grouping that is running when the engine is told to stop (its input
// closes, or SIGTERM) runs on within the grace and still answers.
TEST_F(ServerProtocol, AGroupingRunningAtTheStopStillAnswers) {
  // The tool sleeps for one second, longer than the 300 ms before the stop and well within the
  // grace, so the stop lands in the middle of the request. Its result is a JSON string that itself
  // holds JSON, mapping transcript id 1 to "Talks".
  env.add_tool("claude",
               "#!/bin/sh\n"
               "cat >/dev/null\n"
               "sleep 1\n"
               "echo '{\"type\":\"result\",\"is_error\":false,\"result\":\"{\\\"1\\\":\\\"Talks\\\"}\"}'\n");
  for (const char* stop : {"end of input", "SIGTERM"}) {
    SCOPED_TRACE(stop);
    // Each pass needs a new library so that the imported transcript gets id 1 again, the id named
    // in the tool's answer. On the first pass there is nothing to remove, which is not an error.
    std::filesystem::remove_all(env.path("data"));
    auto e = start();
    import_one(*e);
    e->send(R"({"id":2,"method":"categorize","params":{"all":false,"model":"claude:sonnet"}})");
    std::this_thread::sleep_for(300ms);
    // The conversion to std::string compares the text; == on two char pointers would compare
    // addresses.
    if (std::string(stop) == "SIGTERM") {
      e->kill(SIGTERM);
    } else {
      e->close_stdin();
    }
    auto reply = e->response(2, 5s);
    ASSERT_TRUE(reply) << e->stderr_text();
    EXPECT_EQ(*reply, R"({"id":2,"result":{"categorized":1,"categories":["Talks"]}})");
    EXPECT_EQ(e->wait_exit(15s), 0);
  }
}

TEST_F(ServerProtocol, SigintStopsAnIdleEngine) {
  auto e = start();
  // Waiting for the reply makes sure that the engine is up and has no request running when the
  // signal comes.
  ASSERT_TRUE(e->call(1, "hello"));
  e->kill(SIGINT);
  EXPECT_EQ(e->wait_exit(5s), 0);
  EXPECT_NE(e->stderr_text().find("engine: interrupt; shutting down"), std::string::npos);
}

TEST_F(ServerProtocol, WithoutHomeTheEngineStillStarts) {
  // Copies the environment without HOME. The prefix includes the equals sign, so variables whose
  // names merely start with HOME are kept.
  std::vector<std::string> envs;
  for (auto& v : velmora_test::TempEnv::environ_list())
    if (v.rfind("HOME=", 0) != 0) envs.push_back(v);
  EngineProcess e({"-db", db, "-settings", settings}, err, envs);
  auto got = e.call(1, "settings");
  ASSERT_TRUE(got) << e.stderr_text();
  // With no home directory to build on, the default folder comes out as a relative path.
  EXPECT_EQ(parse(*got).find("result")->string_member("folder"), "Documents/Transcripts");
  e.close_stdin();
  EXPECT_EQ(e.wait_exit(), 0);
}

TEST_F(ServerProtocol, ClosedStandardOutputIsLoggedOnceAndTheEngineGoesOn) {
  EngineProcess e({"-db", db, "-settings", settings}, err, std::nullopt, /*closed_stdout=*/true);
  // Several replies are requested so that more than one write fails; a single failure could not
  // show that later ones go unlogged.
  for (int i = 1; i <= 5; ++i) e.send("{\"id\":" + std::to_string(i) + ",\"method\":\"hello\"}");
  // Work still happens: the settings file is written although no answer can be read.
  e.send(R"({"id":6,"method":"updateSettings","params":{"patch":{"model":"small"}}})");
  // No reply can be waited for, so this polls for the settings file, up to 200 times 10 ms, about
  // two seconds. Its content is read only after the engine has exited.
  for (int i = 0; i < 200 && !std::filesystem::exists(settings); ++i) std::this_thread::sleep_for(10ms);
  e.close_stdin();
  // Writing to a pipe without a reader raises SIGPIPE, which ends a process by default, so exit
  // status 0 also shows that the engine outlives it.
  EXPECT_EQ(e.wait_exit(), 0);
  std::string log = e.stderr_text();
  const std::string line = "engine: writing: write /dev/stdout: broken pipe (later write errors are not logged)";
  EXPECT_NE(log.find(line), std::string::npos) << log;
  // The first and last occurrence being the same means that the line was logged exactly once. The
  // check before it is needed, since two failed searches would also be equal.
  EXPECT_EQ(log.find(line), log.rfind(line)) << log;
  EXPECT_NE(velmora_test::read_file(settings).find("small"), std::string::npos);
}

TEST_F(ServerProtocol, BrokenSettingsFileStartsWithDefaults) {
  // The file has to be in place before the engine starts. Its text is not valid JSON, so the model
  // "turbo" in the reply comes from the defaults, and the problem shows up only in the log.
  velmora_test::write_file(settings, "{not json");
  auto e = start();
  auto got = e->call(1, "settings");
  ASSERT_TRUE(got);
  Value v = parse(*got);
  ASSERT_TRUE(v.find("result"));
  EXPECT_EQ(v.find("result")->string_member("model"), "turbo");
  e->close_stdin();
  EXPECT_EQ(e->wait_exit(), 0);
  EXPECT_NE(e->stderr_text().find(" settings: "), std::string::npos) << e->stderr_text();
}

}  // namespace
}  // namespace server_test
