// The engine link against real child processes: the fake engine of the
// client's tests (chosen with VELMORA_ENGINE, its behaviour with
// VELMORA_FAKE_ENGINE_MODE) and the built velmora-engine.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSignalSpy>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "manual_timers.h"
#include "model/app_model.h"
#include "protocol/records.h"
#include "protocol/records_json.h"
#include "shell_support.h"
#include "temp_env.h"

using namespace std::chrono_literals;
using velmora::AppModel;
using velmora::EngineStatus;
using velmora::Json;
using velmora::testing::LogCapture;
using velmora::testing::ManualTimers;
using velmora::testing::ScopedEnv;
using velmora::testing::wait_until;

namespace {

// A model wired to the fake engine through environment variables. The order of the members
// matters: log_path needs env, and the variables must be set before a child is started, since a
// process takes its environment at launch. The model comes last and is therefore destroyed first.
struct FakeEngine {
  velmora_test::TempEnv env;
  std::string log_path = env.path("requests.log");
  ScopedEnv engine{"VELMORA_ENGINE", velmora::testing::fake_engine_path()};
  ScopedEnv log{"VELMORA_FAKE_ENGINE_LOG", log_path};
  // Optional so that set_mode can end one scoped value and begin the next. A child already running
  // keeps the mode it was launched with, which lets a test have an old engine and a new one that
  // behave differently.
  std::optional<ScopedEnv> mode;
  // Shared with the model, so that advancing it in a test fires the link's deadlines without real
  // waiting.
  std::shared_ptr<ManualTimers> timers = std::make_shared<ManualTimers>();
  std::unique_ptr<AppModel> model;

  explicit FakeEngine(const std::string& m = "", bool manual = true) {
    mode.emplace("VELMORA_FAKE_ENGINE_MODE", m);
    AppModel::Options o;
    if (manual) o.timers = timers;
    // The fixture never creates this folder, so no engine can turn up beside the app.
    o.app_path = env.path("nowhere/velmora");
    model = std::make_unique<AppModel>(std::move(o));
  }
  // The body runs before any member is destroyed, so the child is shut down while its log path and
  // the environment scopes still exist.
  ~FakeEngine() {
    if (model) model->finish_shutdown(2s);
  }
  void set_mode(const std::string& m) {
    mode.reset();
    mode.emplace("VELMORA_FAKE_ENGINE_MODE", m);
  }
  // Reads the log afresh on each call, because the engine process writes it while the test runs.
  // It holds one JSON request per line, in the order received, and a log that doesn't exist yet
  // gives an empty list.
  std::vector<std::string> methods() const {
    std::vector<std::string> out;
    std::ifstream in(log_path);
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty()) continue;
      out.push_back(Json::parse(line)["method"]);
    }
    return out;
  }
  // Ends on a failure too, so a bad start doesn't use up the whole wait. True therefore doesn't
  // mean that the engine is ready, and a test that depends on it checks the status as well.
  bool ready() {
    return wait_until([&] { return model->ready() || model->engine_error().status == EngineStatus::Failed; });
  }
  // Waits for a line of the log. Callers pass the exit line, which the link writes once it has
  // taken in the end of the child.
  bool exited(LogCapture& logs, const std::string& line) {
    return wait_until([&] { return logs.contains(line); });
  }
};

}  // namespace

// The list of methods is compared whole, so an extra, missing or reordered request fails. hello
// comes first because the other requests go out only after a good answer to it.
TEST(EngineProcess, GoodEngineShakesHandsAndAsksForTheFirstState) {
  LogCapture logs;
  FakeEngine f;
  f.model->start_engine();
  ASSERT_TRUE(f.ready());
  EXPECT_EQ(f.model->engine_error().status, EngineStatus::Ready);
  EXPECT_TRUE(logs.contains("started the engine " + velmora::testing::fake_engine_path()));
  EXPECT_TRUE(logs.contains("engine ready: version fake, protocol 2"));
  EXPECT_EQ(f.methods(), (std::vector<std::string>{"hello", "jobs", "tools", "models", "reloadSettings"}));
  EXPECT_TRUE(f.model->settings_loaded());
  EXPECT_EQ(f.model->child_count(), 1u);
}

TEST(EngineProcess, UnusableEnginesShowTheirText) {
  struct Case {
    std::string mode;
    std::string protocol;
    std::string want;
  };
  const Case cases[] = {
      {"wrong-protocol", "3",
       "This app needs engine protocol 2, but the engine speaks 3. Rebuild the engine and the app from the same "
       "checkout."},
      {"silent", "", "The engine didn't answer within 10 seconds of starting. The app's log may say why."},
  };
  for (const auto& c : cases) {
    LogCapture logs;
    FakeEngine f(c.mode);
    // Set after the fixture is built but before start_engine, which is early enough because the
    // child gets its environment at launch.
    ScopedEnv protocol("VELMORA_FAKE_ENGINE_PROTOCOL", c.protocol);
    f.model->start_engine();
    // Only this case needs the clock: the wrong protocol is an answer and fails by itself, while
    // silence fails when the 10 s of the manual clock have passed.
    if (c.mode == "silent") {
      // The request is read and left unanswered.
      ASSERT_TRUE(wait_until([&] { return !f.methods().empty(); })) << c.mode;
      f.timers->advance(10s);
    }
    ASSERT_TRUE(wait_until([&] { return f.model->engine_error().status == EngineStatus::Failed; })) << c.mode;
    EXPECT_EQ(f.model->engine_error().text, c.want);
    EXPECT_TRUE(logs.contains("the engine can't be used: " + c.want));
    // Nothing but hello went out.
    EXPECT_EQ(f.methods(), std::vector<std::string>{"hello"}) << c.mode;
  }
}

// A VELMORA_ENGINE path that doesn't exist ends in the can't-find text. A file that exists but
// can't be run gives a couldn't-start text instead, as a later test shows.
TEST(EngineProcess, NoProgramFoundStartsNothing) {
  velmora_test::TempEnv env;
  ScopedEnv engine("VELMORA_ENGINE", env.path("missing"));
  // A folder and a file without execute bits named velmora-engine are passed
  // over, as are empty and relative PATH entries.
  ::mkdir(env.path("a").c_str(), 0755);
  ::mkdir(env.path("a/velmora-engine").c_str(), 0755);
  ::mkdir(env.path("b").c_str(), 0755);
  velmora_test::write_file(env.path("b/velmora-engine"), "#!/bin/sh\n", 0644);
  // Splits into a, an empty entry, b, relative and another empty entry. A shell would take an
  // empty entry as the current folder, so passing it over keeps the working folder out of the
  // search.
  ScopedEnv path("PATH", env.path("a") + "::" + env.path("b") + ":relative:");
  AppModel::Options o;
  o.app_path = env.path("bin/velmora");
  AppModel model(std::move(o));
  model.start_engine();
  // Checked without a wait, since the search fails inside start_engine.
  EXPECT_EQ(model.engine_error().status, EngineStatus::Failed);
  EXPECT_EQ(model.engine_error().text, "Can't find velmora-engine");
  EXPECT_EQ(model.child_count(), 0u);
}

// A folder with mode 0755 has execute bits as well, so a check of the permissions alone would
// settle on a/velmora-engine. The search has to see that it is no regular file and go on to b.
TEST(EngineProcess, NextCandidateWhenTheFirstIsADirectory) {
  velmora_test::TempEnv env;
  ::mkdir(env.path("a").c_str(), 0755);
  ::mkdir(env.path("a/velmora-engine").c_str(), 0755);
  ::mkdir(env.path("b").c_str(), 0755);
  ::symlink(velmora::testing::fake_engine_path().c_str(), env.path("b/velmora-engine").c_str());
  ScopedEnv engine("VELMORA_ENGINE", std::nullopt);
  ScopedEnv path("PATH", env.path("a") + ":" + env.path("b"));
  ScopedEnv mode("VELMORA_FAKE_ENGINE_MODE", "");
  LogCapture logs;
  AppModel::Options o;
  o.app_path = env.path("bin/velmora");
  AppModel model(std::move(o));
  model.start_engine();
  ASSERT_TRUE(wait_until([&] { return model.ready(); }));
  // The log names the path that was found in PATH, not the target of the symbolic link.
  EXPECT_TRUE(logs.contains("started the engine " + env.path("b/velmora-engine")));
  model.finish_shutdown(2s);
}

// The file has neither a binary header nor a #! line, so the system refuses it with ENOEXEC, whose
// text ends the message. execvp would hand such a file to /bin/sh instead, and this error would
// never be seen.
TEST(EngineProcess, ASpawnFailureIsShown) {
  velmora_test::TempEnv env;
  // Executable bits, but nothing the system can run.
  std::string bad = velmora_test::write_file(env.path("velmora-engine"), "not a program", 0755);
  ScopedEnv engine("VELMORA_ENGINE", bad);
  AppModel model(velmora::EngineSource::program());
  model.start_engine();
  EXPECT_EQ(model.engine_error().status, EngineStatus::Failed);
  EXPECT_EQ(model.engine_error().text, "Couldn't start " + bad + ": Exec format error");
  EXPECT_EQ(model.child_count(), 0u);
}

TEST(EngineProcess, ACrashAfterHelloIsReportedAndRestarted) {
  LogCapture logs;
  FakeEngine f("crash");
  f.model->start_engine();
  ASSERT_TRUE(f.exited(logs, "engine 1 exited (killed by a signal)"));
  // Between the exit and the restart the link counts as starting, not as failed.
  EXPECT_EQ(f.model->engine_error().status, EngineStatus::Starting);
  // Must come before the clock moves: the restart launches its child inside advance, and with the
  // old mode the new engine would crash too.
  f.set_mode("");
  f.timers->advance(500ms);
  EXPECT_EQ(f.model->generation(), 2u);
  ASSERT_TRUE(f.ready());
  EXPECT_EQ(f.model->engine_error().status, EngineStatus::Ready);
}

TEST(EngineProcess, AnEngineThatExitsOnItsClosedInputGetsNoSignal) {
  LogCapture logs;
  FakeEngine f("");
  f.model->start_engine();
  ASSERT_TRUE(f.ready());
  // Quitting is set before the input is closed. Otherwise the exit would count as a crash and a
  // restart would be planned.
  f.model->set_quitting();
  f.model->shut_down_children();
  ASSERT_TRUE(f.exited(logs, "engine 1 exited (code 0)"));
  // Goes past both the 16 s and the 21 s step, so a timer that outlived the engine would show up
  // as a termination line.
  f.timers->advance(30s);
  for (const auto& l : logs.of("velmora_gui::engine_link")) EXPECT_EQ(l.find("terminating"), std::string::npos) << l;
  EXPECT_EQ(f.model->child_count(), 0u);
}

TEST(EngineProcess, IgnoringTheClosedInputGetsSigtermAt16s) {
  LogCapture logs;
  FakeEngine f("ignore-eof");
  f.model->start_engine();
  ASSERT_TRUE(f.ready());
  f.model->set_quitting();
  f.model->shut_down_children();
  // Real time in which the child can notice its closed input and stay. The manual clock stands
  // still meanwhile, so the 16 s have not begun to pass.
  velmora::testing::spin(200ms);
  // One millisecond short of 16 s, so the two checks around the next step pin the deadline
  // exactly.
  f.timers->advance(15999ms);
  EXPECT_FALSE(logs.contains("engine 1 hasn't exited after its input closed; terminating it"));
  f.timers->advance(1ms);
  EXPECT_TRUE(logs.contains("engine 1 hasn't exited after its input closed; terminating it"));
  ASSERT_TRUE(f.exited(logs, "engine 1 exited (killed by a signal)"));
  // Reaches 21 s, when SIGKILL would be due. The exit has to have cancelled that step.
  f.timers->advance(5s);
  EXPECT_FALSE(logs.contains("engine 1 ignored SIGTERM; killing it"));
}

TEST(EngineProcess, IgnoringSigtermGetsSigkillAt21s) {
  LogCapture logs;
  FakeEngine f("ignore-term");
  f.model->start_engine();
  ASSERT_TRUE(f.ready());
  f.model->set_quitting();
  f.model->shut_down_children();
  f.timers->advance(16s);
  // Lets SIGTERM reach the child and be ignored. The child count of 1 then proves that it is still
  // running.
  velmora::testing::spin(300ms);
  EXPECT_TRUE(logs.contains("engine 1 hasn't exited after its input closed; terminating it"));
  EXPECT_EQ(f.model->child_count(), 1u);
  // 16,000 ms and 4,999 ms make 20,999 ms, so the next millisecond is the 21 s mark, 5 s after
  // SIGTERM.
  f.timers->advance(4999ms);
  EXPECT_FALSE(logs.contains("engine 1 ignored SIGTERM; killing it"));
  f.timers->advance(1ms);
  EXPECT_TRUE(logs.contains("engine 1 ignored SIGTERM; killing it"));
  // The exit line doesn't say which signal it was, so it reads the same after SIGTERM. The killing
  // line above tells the two apart.
  ASSERT_TRUE(f.exited(logs, "engine 1 exited (killed by a signal)"));
}

TEST(EngineProcess, ALastLineWithoutALineFeedArrivesBeforeTheExit) {
  LogCapture logs;
  FakeEngine f("no-final-newline");
  f.model->start_engine();
  ASSERT_TRUE(f.ready());
  // Attached after the handshake, so signals from the first state aren't counted.
  QSignalSpy library(f.model.get(), &AppModel::libraryChanged);
  int seen_at_exit = -1;
  QObject::connect(f.model.get(), &AppModel::changed, [&] {
    if (seen_at_exit < 0 && f.model->child_count() == 0) seen_at_exit = library.count();
  });
  f.model->set_quitting();
  f.model->shut_down_children();
  ASSERT_TRUE(f.exited(logs, "engine 1 exited (code 0)"));
  // Read without another wait once the exit is logged. A reader that passes on a line only at its
  // line feed would lose this one, so what is left at the end of the output has to be delivered
  // too.
  EXPECT_EQ(library.count(), 1);
}

TEST(EngineProcess, InvalidUtf8IsReplacedAndTheLinkStays) {
  LogCapture logs;
  FakeEngine f("bad-utf8");
  f.model->start_engine();
  ASSERT_TRUE(f.ready());
  // The line has no visible effect to wait for, so the test just gives it time to arrive.
  velmora::testing::spin(200ms);
  EXPECT_EQ(f.model->engine_error().status, EngineStatus::Ready);
  // The line was read (an event the app doesn't act on), not dropped.
  for (const auto& l : logs.of("velmora_core::client"))
    EXPECT_EQ(l.find("dropped an engine line"), std::string::npos) << l;
}

// Without the replacement the reply would not parse and the hello would wait
// out its 10 seconds.
TEST(EngineProcess, AHelloReplyWithABadByteStillShakesHands) {
  FakeEngine f("bad-utf8-hello");
  f.model->start_engine();
  ASSERT_TRUE(f.ready());
  // The three bytes are U+FFFD in UTF-8, the replacement character, which stands where the bad
  // byte was.
  EXPECT_EQ(f.model->engine_version(), "fake\xEF\xBF\xBD");
}

TEST(EngineProcess, AHelloReplyTooLongToReadFailsAtOnce) {
  LogCapture logs;
  FakeEngine f("long-reply");
  // The value is 67,108,865, one more than the 67,108,864 bytes in 64 MiB, so it is the smallest
  // that is over the limit.
  ScopedEnv size("VELMORA_FAKE_ENGINE_LONG", std::to_string((size_t{64} << 20) + 1));
  f.model->start_engine();
  // No timer runs: only the failed reply can end the wait.
  ASSERT_TRUE(wait_until([&] { return f.model->engine_error().status == EngineStatus::Failed; }, 20s));
  EXPECT_EQ(f.model->engine_error().text, "The engine's reply was too long to read (over 64 MiB).");
}

// A working engine lies beside the app, so a search that went on would end in Ready. An engine
// chosen by the variable must fail openly instead of being swapped for another one.
TEST(EngineProcess, AnEngineNamedByVelmoraEngineThatCannotRunIsNotReplaced) {
  velmora_test::TempEnv env;
  std::string plain = velmora_test::write_file(env.path("custom/velmora-engine"), "#!/bin/sh\n", 0644);
  ::mkdir(env.path("bin").c_str(), 0755);
  ::symlink(velmora::testing::fake_engine_path().c_str(), env.path("bin/velmora-engine").c_str());
  ScopedEnv engine("VELMORA_ENGINE", plain);
  AppModel::Options o;
  o.app_path = env.path("bin/velmora");
  AppModel model(std::move(o));
  model.start_engine();
  EXPECT_EQ(model.engine_error().status, EngineStatus::Failed);
  EXPECT_EQ(model.engine_error().text, "Couldn't start " + plain + ": Permission denied");
  EXPECT_EQ(model.child_count(), 0u);
}

TEST(EngineProcess, StderrLinesAreLoggedUnderTheEnginesTarget) {
  LogCapture logs;
  velmora_test::TempEnv env;
  // The shell writes one line to stderr and then exec turns the same process into the fake engine,
  // which keeps the pipes and the process id that the link knows.
  std::string script = velmora_test::write_file(
      env.path("velmora-engine"),
      "#!/bin/sh\necho 'hello from the engine' >&2\nexec " + velmora::testing::fake_engine_path() + "\n", 0755);
  ScopedEnv engine("VELMORA_ENGINE", script);
  ScopedEnv mode("VELMORA_FAKE_ENGINE_MODE", "");
  AppModel model(velmora::EngineSource::program());
  model.start_engine();
  ASSERT_TRUE(wait_until([&] { return model.ready(); }));
  // Waited for separately, because stderr is a different stream from the replies and being ready
  // says nothing about how far it has been read.
  ASSERT_TRUE(wait_until([&] { return !logs.of("velmora-engine").empty(); }));
  // Only the first line is compared, since the fake engine can write lines of its own to stderr
  // after it.
  EXPECT_EQ(logs.of("velmora-engine").front(), "hello from the engine");
  model.finish_shutdown(2s);
}

TEST(EngineProcess, APatchMadeWhileAReplacedEngineExitsWaitsForItsExit) {
  LogCapture logs;
  FakeEngine f("ignore-eof");
  f.model->start_engine();
  ASSERT_TRUE(f.ready());
  // Changes only the next launch. The engine already running goes on ignoring its closed input,
  // which keeps it alive after it is replaced.
  f.set_mode("");
  f.model->start_engine();  // the first one is replaced
  EXPECT_TRUE(f.model->settings_gate_held());
  ASSERT_TRUE(f.ready());
  velmora::Patch p;
  p.tldr = true;
  f.model->change_settings(p);
  // Real time in which a patch sent too early would reach the log. Without it the count of 0 would
  // prove little.
  velmora::testing::spin(300ms);
  // Both engines were given the same log path, so an update is counted whichever of them receives
  // it.
  auto count = [&] {
    auto m = f.methods();
    return std::count(m.begin(), m.end(), "updateSettings");
  };
  EXPECT_EQ(count(), 0);
  // At 16 s the old engine is terminated; its exit opens the gate.
  f.timers->advance(16s);
  ASSERT_TRUE(f.exited(logs, "engine 1 exited (killed by a signal)"));
  ASSERT_TRUE(wait_until([&] { return count() == 1; }));
  EXPECT_FALSE(f.model->settings_gate_held());
  // Shows that the exit opened the gate, not the 30 s limit.
  EXPECT_FALSE(logs.contains("a replaced engine hasn't exited in 30 s; settings go to the new one"));
}

// The old engine ignores its closed input and SIGTERM, so its exit can't open the gate at 16 s as
// in the test before. The limit at 30 s has to do it.
TEST(EngineProcess, APatchGoesOutAfter30sAtTheLatest) {
  LogCapture logs;
  FakeEngine f("ignore-term");
  f.model->start_engine();
  ASSERT_TRUE(f.ready());
  f.set_mode("");
  f.model->start_engine();
  ASSERT_TRUE(f.ready());
  velmora::Patch p;
  p.language = "de";
  f.model->change_settings(p);
  velmora::testing::spin(200ms);
  // All timers up to 30 s run before the old engine's exit is taken in.
  f.timers->advance(30s);
  EXPECT_TRUE(logs.contains("a replaced engine hasn't exited in 30 s; settings go to the new one"));
  ASSERT_TRUE(wait_until([&] {
    auto m = f.methods();
    return std::count(m.begin(), m.end(), "updateSettings") == 1;
  }));
}

TEST(RealEngine, ShakesHandsFillsTheStateAndExitsCleanlyOnQuit) {
  velmora_test::TempEnv env;
  ScopedEnv engine("VELMORA_ENGINE", velmora::testing::real_engine_path());
  LogCapture logs;
  AppModel model(velmora::EngineSource::program());
  model.start_engine();
  ASSERT_TRUE(wait_until([&] { return model.ready() || model.engine_error().status == EngineStatus::Failed; }, 20s));
  ASSERT_EQ(model.engine_error().status, EngineStatus::Ready) << model.engine_error().text;
  // The version is the engine's own and may change, so only the start of the line and its protocol
  // part are compared.
  bool ready_line = false;
  for (const auto& l : logs.of("velmora_gui::engine_link"))
    if (l.rfind("engine ready: version ", 0) == 0 && l.find(", protocol 2") != std::string::npos) ready_line = true;
  EXPECT_TRUE(ready_line);
  EXPECT_FALSE(model.tools().empty());
  EXPECT_FALSE(model.models().empty());
  EXPECT_TRUE(model.jobs().empty());
  EXPECT_TRUE(model.settings_loaded());
  model.set_quitting();
  model.finish_shutdown(10s);
  // Code 0 means that the engine left by itself when its input closed, without a signal.
  EXPECT_TRUE(logs.contains("engine 1 exited (code 0)"));
}

TEST(RealEngine, AMalformedLibraryShowsTheEnginesOwnLastLine) {
  velmora_test::TempEnv env;
  const char* data = std::getenv("XDG_DATA_HOME");
  // Stops the test before the null pointer would go into a std::string, and before a file is
  // written outside the test's own folders.
  ASSERT_NE(data, nullptr);
  velmora_test::write_file(std::string(data) + "/velmora/library.db", "this is no database\n", 0600);
  ScopedEnv engine("VELMORA_ENGINE", velmora::testing::real_engine_path());
  AppModel model(velmora::EngineSource::program());
  model.start_engine();
  // Real timers run here. By way of the restart limit the engine can be started six times, with
  // half a second before each restart, so the wait is long.
  ASSERT_TRUE(wait_until([&] { return model.engine_error().status == EngineStatus::Failed; }, 30s));
  // However the link gave up (the restart limit, or a write to an engine
  // already gone), the engine's own reason comes with it.
  ASSERT_TRUE(wait_until([&] { return !model.engine_error().engine_said.empty(); }, 5s)) << model.engine_error().text;
  EXPECT_EQ(model.engine_error().engine_said, "velmora-engine: library: file is not a database");
  model.set_quitting();
  model.finish_shutdown(5s);
}

TEST(EngineProcess, ANewStartForgetsTheLastEnginesLine) {
  LogCapture logs;
  FakeEngine f("silent");
  f.model->start_engine();
  // The stderr line has to be read before the limit fires, because the failure is expected to
  // carry it as the engine's last words.
  ASSERT_TRUE(wait_until([&] { return logs.contains("fake engine: started in mode silent"); }));
  f.timers->advance(10s);
  ASSERT_TRUE(wait_until([&] { return f.model->engine_error().status == EngineStatus::Failed; }));
  EXPECT_EQ(f.model->engine_error().engine_said, "fake engine: started in mode silent");
  // The old engine has to be gone first, so that none of its output can arrive after the restart
  // has cleared the line.
  ASSERT_TRUE(wait_until([&] { return f.model->child_count() == 0; }));
  f.set_mode("");
  f.model->restart_by_hand();
  // Checked straight after the call, before the new engine's own first line can be read and fill
  // the text again.
  EXPECT_TRUE(f.model->engine_error().engine_said.empty());
  ASSERT_TRUE(f.ready());
  EXPECT_EQ(f.model->engine_error().status, EngineStatus::Ready);
}

TEST(EngineProcess, TheShutdownAfterTheLoopIsBoundedForAHungEngine) {
  struct Case {
    std::string mode;
    bool terminated, killed;
    std::string exit;
  };
  const Case cases[] = {
      {"", false, false, "engine 1 exited (code 0)"},
      {"ignore-eof", true, false, "engine 1 exited (killed by a signal)"},
      {"ignore-term", true, true, "engine 1 exited (killed by a signal)"},
  };
  for (const auto& c : cases) {
    LogCapture logs;
    // The manual clock is never advanced in this test, so finish_shutdown has to measure its steps
    // in real time. That is also why a real clock times it.
    FakeEngine f(c.mode);
    f.model->start_engine();
    ASSERT_TRUE(f.ready()) << c.mode;
    QElapsedTimer clock;
    clock.start();
    f.model->finish_shutdown(300ms);
    // Generous against the 300 ms passed in, for slow machines, but far below the 16 s and 21 s of
    // the normal shutdown.
    EXPECT_LT(clock.elapsed(), 6000) << c.mode;
    EXPECT_EQ(logs.contains("engine 1 hasn't exited after its input closed; terminating it"), c.terminated) << c.mode;
    EXPECT_EQ(logs.contains("engine 1 ignored SIGTERM; killing it"), c.killed) << c.mode;
    EXPECT_TRUE(logs.contains(c.exit)) << c.mode;
    EXPECT_EQ(f.model->child_count(), 0u);
  }
}
