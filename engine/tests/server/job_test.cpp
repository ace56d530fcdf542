// A whole job over the protocol: a loopback media link goes through the
// real yt-dlp and ffmpeg and a whisper-cli double into the library.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "engine_process.h"
#include "models/tests/loopback_server.h"
#include "temp_env.h"

namespace server_test {
namespace {

TEST(ServerJob, LoopbackLinkRunsThroughEveryStageIntoTheLibrary) {
  velmora_test::TempEnv env;
  std::string media = env.path("media");
  std::filesystem::create_directories(media);
  // Five minutes of sound, so that the conversion lasts longer than the
  // queue's 100 ms pacing of updates and shows up as a stage of its own.
  ASSERT_EQ(run({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                 "sine=frequency=440:duration=300", "-ac", "1", "-b:a", "32k", media + "/speech.mp3"}),
            0);
  loopback_test::Server server(velmora_test::write_file(env.path("server.py"), loopback_test::model_server_script),
                               {media});

  // The speech model is already in the models folder, so nothing is downloaded.
  velmora_test::write_file(env.home() + "/.cache/velmora/models/ggml-tiny.bin", "lmgg" + std::string(1024, '\0'));
  // whisper-cli double: writes the -oj file next to the -of prefix and prints
  // progress on standard error, like the real program.
  std::string fixture = std::string(VELMORA_SHARED_FIXTURES) + "/real-tools/whisper-cli-oj.json";
  env.add_tool(
      "whisper-cli",
      "#!/bin/sh\n"
      "of=''\n"
      "while [ $# -gt 0 ]; do\n"
      "  if [ \"$1\" = -of ]; then of=\"$2\"; shift; fi\n"
      "  shift\n"
      "done\n"
      "for p in 0 25 50 75 100; do echo \"whisper_print_progress_callback: progress = $p%\" >&2; sleep 0.1; done\n"
      "cp '" +
          fixture + "' \"$of.json\"\n");

  EngineProcess e({"-db", env.path("library.db"), "-settings", env.path("settings.json")}, env.path("stderr.txt"));
  std::string link = server.url("/speech.mp3");
  auto added =
      e.call(1, "addInputs", "{\"inputs\":[\"" + link + "\"],\"settings\":" + settings_json(env.path("out")) + "}");
  ASSERT_TRUE(added);
  Value jobs = parse(*added);
  ASSERT_EQ(jobs.find("result")->elements().size(), 1u) << *added;

  std::set<std::string> stages;
  std::string state;
  auto deadline = std::chrono::steady_clock::now() + 60s;
  while (state != "done" && state != "failed" && std::chrono::steady_clock::now() < deadline) {
    auto line = e.wait_for([](const std::string& l) { return is_event(l, "job:update"); }, 30s);
    if (!line) break;
    Value job = *parse(*line).find("data");
    state = job.string_member("state").value_or("");
    if (auto s = job.string_member("stage"); s && !s->empty()) stages.insert(*s);
    if (state == "failed") ADD_FAILURE() << *line;
  }
  ASSERT_EQ(state, "done") << e.stderr_text();
  EXPECT_TRUE(stages.count("downloading"));
  EXPECT_TRUE(stages.count("converting"));
  EXPECT_TRUE(stages.count("transcribing"));
  EXPECT_TRUE(stages.count("saving"));
  ASSERT_TRUE(e.wait_for([](const std::string& l) { return is_event(l, "library:changed"); }, 10s));

  Value page = *parse(*e.call(2, "recent")).find("result");
  EXPECT_EQ(page.find("total")->as_int(), 1);
  ASSERT_EQ(page.find("items")->elements().size(), 1u);
  EXPECT_EQ(page.find("items")->elements()[0].string_member("source"), link);
  // The transcript file was written into the chosen folder.
  EXPECT_FALSE(std::filesystem::is_empty(env.path("out")));

  e.close_stdin();
  EXPECT_EQ(e.wait_exit(15s), 0);
}

// Every external program ends with the engine, even when the engine is
// killed without a chance to stop it: a conversion, a recognition and a
// grouping program each left running by kill -9.
TEST(ServerJob, ExternalProgramsDieWithAKilledEngine) {
  struct Case {
    std::string hangs;  // the program that is left running
    bool grouping;      // started by a grouping request, else by a media job
  };
  const Case cases[] = {{"ffmpeg", false}, {"whisper-cli", false}, {"claude", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hangs);
    velmora_test::TempEnv env;
    std::string pid_file = env.path("child.pid");
    // Each double records its pid and becomes a long sleep (same process).
    std::string hang = "#!/bin/sh\necho $$ > '" + pid_file + "'\nexec sleep 60\n";
    env.add_tool("ffmpeg", c.hangs == "ffmpeg" ? hang : "#!/bin/sh\nexit 0\n");
    env.add_tool("whisper-cli", c.hangs == "whisper-cli" ? hang : "#!/bin/sh\nexit 1\n");
    env.add_tool("claude", hang);
    velmora_test::write_file(env.home() + "/.cache/velmora/models/ggml-tiny.bin", "lmgg" + std::string(1024, '\0'));

    EngineProcess e({"-db", env.path("library.db"), "-settings", env.path("settings.json")}, env.path("stderr.txt"));
    std::string input;
    if (c.grouping) {
      input = velmora_test::write_file(env.path("in/talk.md"), "# Talk\n\n## Transcript\n\nHello there.\n");
    } else {
      input = velmora_test::write_file(env.path("in/talk.mp3"), "not really sound");
    }
    ASSERT_TRUE(
        e.call(1, "addInputs", "{\"inputs\":[\"" + input + "\"],\"settings\":" + settings_json(env.path("out")) + "}"));
    if (c.grouping) {
      ASSERT_TRUE(e.wait_for([](const std::string& l) { return is_event(l, "library:changed"); }, 20s));
      e.send(R"({"id":2,"method":"categorize","params":{"all":true,"model":"claude:sonnet"}})");
    }
    pid_t child = 0;
    for (int i = 0; i < 400 && child <= 0; ++i) {
      std::this_thread::sleep_for(50ms);
      std::ifstream f(pid_file);
      if (!(f >> child)) child = 0;
    }
    ASSERT_GT(child, 0) << e.stderr_text();
    ASSERT_FALSE(process_gone(child));

    e.kill(SIGKILL);
    EXPECT_EQ(e.wait_exit(10s), 128 + SIGKILL);
    bool gone = false;
    for (int i = 0; i < 100 && !(gone = process_gone(child)); ++i) std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(gone) << c.hangs << " (pid " << child << ") outlived the engine";
    if (!gone) ::kill(child, SIGKILL);
  }
}

// kill -9 leaves an engine's work folder and cut-short settings saves
// behind. The next engine to start removes them, but never what a running
// engine still holds, nor anything not named like them.
TEST(ServerJob, AStartRemovesWhatKilledEnginesLeftButNothingHeld) {
  velmora_test::TempEnv env;
  const std::string tmp = env.path("tmp");
  std::string pid_file = env.path("child.pid");
  env.add_tool("ffmpeg", "#!/bin/sh\nexit 0\n");
  env.add_tool("whisper-cli", "#!/bin/sh\necho $$ > '" + pid_file + "'\nexec sleep 60\n");
  velmora_test::write_file(env.home() + "/.cache/velmora/models/ggml-tiny.bin", "lmgg" + std::string(1024, '\0'));
  const std::string settings = env.path("conf/settings.json");
  auto engine = [&](const std::string& db) {
    return std::make_unique<EngineProcess>(std::vector<std::string>{"-db", env.path(db), "-settings", settings},
                                           env.path("stderr.txt"));
  };
  auto work_folders = [&] {
    std::set<std::string> names;
    for (const auto& d : std::filesystem::directory_iterator(tmp))
      if (d.path().filename().string().rfind("velmora-", 0) == 0) names.insert(d.path().filename().string());
    return names;
  };

  // A running engine with a job in its work folder.
  auto a = engine("a.db");
  ASSERT_TRUE(a->call(1, "updateSettings", R"({"patch":{"tldr":false}})"));
  std::string media = velmora_test::write_file(env.path("in/talk.mp3"), "not really sound");
  ASSERT_TRUE(
      a->call(2, "addInputs", "{\"inputs\":[\"" + media + "\"],\"settings\":" + settings_json(env.path("out")) + "}"));
  for (int i = 0; i < 400 && !std::filesystem::exists(pid_file); ++i) std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(std::filesystem::exists(pid_file)) << a->stderr_text();
  const std::set<std::string> in_use = work_folders();
  ASSERT_EQ(in_use.size(), 1u);

  // What killed engines left, and look-alikes that are not the engine's.
  velmora_test::write_file(tmp + "/velmora-111/audio.wav", "x");
  velmora_test::write_file(tmp + "/velmora-tldr-222/input.txt", "x");
  velmora_test::write_file(tmp + "/velmora-notmine/keep", "x");
  velmora_test::write_file(tmp + "/velmora-333", "a file");
  velmora_test::write_file(env.path("conf/.settings-444.tmp"), "{}");
  velmora_test::write_file(env.path("conf/.settings-keep.tmp"), "{}");

  auto b = engine("b.db");
  ASSERT_TRUE(b->call(1, "hello"));
  std::set<std::string> want = in_use;
  want.insert("velmora-notmine");
  want.insert("velmora-333");
  EXPECT_EQ(work_folders(), want);
  EXPECT_FALSE(std::filesystem::exists(env.path("conf/.settings-444.tmp")));
  EXPECT_TRUE(std::filesystem::exists(env.path("conf/.settings-keep.tmp")));
  EXPECT_TRUE(std::filesystem::exists(env.path("conf/settings.json")));
  b->close_stdin();
  EXPECT_EQ(b->wait_exit(15s), 0);

  // Killed, the first engine leaves its folder; the next start takes it.
  a->kill(SIGKILL);
  EXPECT_EQ(a->wait_exit(10s), 128 + SIGKILL);
  EXPECT_EQ(work_folders().count(*in_use.begin()), 1u);
  auto c = engine("b.db");
  ASSERT_TRUE(c->call(1, "hello"));
  EXPECT_EQ(work_folders(), (std::set<std::string>{"velmora-notmine", "velmora-333"}));
}

}  // namespace
}  // namespace server_test
