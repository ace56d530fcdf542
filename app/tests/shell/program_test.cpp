// The built `velmora` program, started from the build tree on the
// offscreen platform: it finds its engine beside itself, shakes hands, and
// leaves no engine behind when it quits.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>

#include "model/app_model.h"
#include "shell_support.h"
#include "temp_env.h"

using velmora::testing::wait_until;

namespace {

// Processes whose environment holds `marker`.
std::vector<int> processes_with(const std::string& marker) {
  std::vector<int> out;
  DIR* d = ::opendir("/proc");
  if (!d) return out;
  while (dirent* e = ::readdir(d)) {
    // atoi gives 0 for entries that are not processes, such as "self" or "meminfo", and those are
    // skipped.
    int pid = std::atoi(e->d_name);
    if (pid <= 0) continue;
    // The file holds the environment a process was started with. If it can't be read, because the
    // process has ended or belongs to another user, the text stays empty and the process is not
    // counted.
    std::ifstream in(std::string("/proc/") + e->d_name + "/environ", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    if (ss.str().find(marker) != std::string::npos) out.push_back(pid);
  }
  ::closedir(d);
  return out;
}

// One run of the program with its own environment and collected error output. Child processes
// inherit the marker, which is how a test can count the engine along with the app. The program is
// started in the constructor.
struct Program {
  velmora_test::TempEnv env;
  QProcess process;
  std::string marker;
  std::string err;

  explicit Program(const std::map<std::string, std::string>& extra = {}) {
    std::random_device rd;
    // A random number plus this process's id keeps the marker different from those of other runs
    // on the same machine.
    marker = "VELMORA_TEST_MARK=" + std::to_string(rd()) + std::to_string(::getpid());
    auto e = QProcessEnvironment::systemEnvironment();
    // These settings could come from the developer's own shell and change which engine or mode is
    // started, so each run begins without them.
    e.remove("VELMORA_ENGINE");
    e.remove("VELMORA_DEMO");
    e.remove("VELMORA_SCENE");
    e.insert("QT_QPA_PLATFORM", "offscreen");
    e.insert("VELMORA_LOG", "info");
    e.insert("VELMORA_LOG_STYLE", "never");
    auto eq = marker.find('=');
    e.insert(QString::fromStdString(marker.substr(0, eq)), QString::fromStdString(marker.substr(eq + 1)));
    // Applied last, so a test can replace the values above, as the X11 test does with the
    // platform.
    for (const auto& [k, v] : extra) e.insert(QString::fromStdString(k), QString::fromStdString(v));
    process.setProcessEnvironment(e);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QString::fromUtf8(VELMORA_APP_PROGRAM), {});
  }
  // Reached with the program still running when an assertion ends a test early; the kill keeps it
  // from outliving the test.
  ~Program() {
    if (process.state() != QProcess::NotRunning) {
      process.kill();
      process.waitForFinished(5000);
    }
  }
  bool saw(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    return wait_until(
        [&] {
          // Reading empties the process's buffer, so the output is added to `err` and searched as
          // a whole. A text split over two reads is still found, and one seen earlier is found
          // again.
          err += process.readAllStandardError().toStdString();
          return err.find(text) != std::string::npos;
        },
        limit);
  }
  // Sends SIGTERM instead of calling kill(), so the program gets to run its own shutdown. The rest
  // of the output is read after the exit because the last log lines arrive there.
  bool quit() {
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    bool done = process.waitForFinished(20000);
    err += process.readAllStandardError().toStdString();
    return done;
  }
};

}  // namespace

TEST(Program, FindsItsEngineBesideItselfAndLeavesNoneBehind) {
  Program p;
  ASSERT_TRUE(p.process.waitForStarted(5000));
  ASSERT_TRUE(p.saw(", protocol 2")) << p.err;
  std::string app = VELMORA_APP_PROGRAM;
  std::string dir = app.substr(0, app.rfind('/'));
  // The engine's path is built from the program's own directory, with the ".." left in, so the
  // text must match that form exactly.
  EXPECT_NE(p.err.find("started the engine " + dir + "/../libexec/velmora/velmora-engine"), std::string::npos) << p.err;
  EXPECT_NE(p.err.find("velmora_gui::engine_link] engine ready: version "), std::string::npos) << p.err;
  EXPECT_EQ(processes_with(p.marker).size(), 2u);  // the app and its engine
  ASSERT_TRUE(p.quit());
  // A process ended by the signal itself would report CrashExit. NormalExit shows that the program
  // caught SIGTERM and returned.
  EXPECT_EQ(p.process.exitStatus(), QProcess::NormalExit);
  EXPECT_NE(p.err.find("engine 1 exited (code 0)"), std::string::npos) << p.err;
  EXPECT_TRUE(processes_with(p.marker).empty());
}

TEST(Program, UnderXvfbItRunsOnTheX11PlatformToo) {
  if (::access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "no Xvfb";
  // A display number of our own.
  int display = 0;
  QProcess xvfb;
  // The start depends on the process id, so runs side by side seldom try the same display. For
  // process id 1234 it is 90 + 234 = 324, then 331, 338 and so on.
  for (int n = 90 + ::getpid() % 500; n < 1200; n += 7) {
    // An existing socket means that the display is taken.
    if (::access(("/tmp/.X11-unix/X" + std::to_string(n)).c_str(), F_OK) == 0) continue;
    xvfb.start("/usr/bin/Xvfb", {QString(":%1").arg(n), "-nolisten", "tcp", "-screen", "0", "1280x800x24"});
    if (!xvfb.waitForStarted(3000)) continue;
    // A started process is not yet a usable server. The socket's appearance is the sign that
    // clients can connect; without it the next number is tried.
    if (wait_until([&] { return ::access(("/tmp/.X11-unix/X" + std::to_string(n)).c_str(), F_OK) == 0; },
                   std::chrono::seconds(5))) {
      display = n;
      break;
    }
    xvfb.kill();
    xvfb.waitForFinished();
  }
  ASSERT_NE(display, 0);
  {
    // Replaces the offscreen platform. The enclosing block ends the program before the display
    // server it draws on is stopped.
    Program p({{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", ":" + std::to_string(display)}});
    ASSERT_TRUE(p.saw(", protocol 2")) << p.err;
    EXPECT_NE(p.err.find("engine ready: version "), std::string::npos);
    ASSERT_TRUE(p.quit());
    EXPECT_TRUE(processes_with(p.marker).empty());
  }
  xvfb.terminate();
  xvfb.waitForFinished(5000);
}

TEST(Program, DemoModeStartsNoEngineProgram) {
  Program p({{"VELMORA_DEMO", "still"}, {"VELMORA_SCENE", "transcribe"}});
  ASSERT_TRUE(p.saw("scene ready: transcribe")) << p.err;
  EXPECT_EQ(p.err.find("started the engine"), std::string::npos) << p.err;
  // Just the app itself carries the marker; with an engine the count would be 2.
  EXPECT_EQ(processes_with(p.marker).size(), 1u);
  ASSERT_TRUE(p.quit());
}

TEST(Program, AnUnknownSceneIsLoggedAndStillReady) {
  Program p({{"VELMORA_DEMO", "1"}, {"VELMORA_SCENE", "no-such-scene"}});
  ASSERT_TRUE(p.saw("scene ready: no-such-scene")) << p.err;
  // The failure is logged under the scene's name, and the ready line still follows, so whoever
  // waits for that line is not left hanging.
  EXPECT_NE(p.err.find("velmora_gui::scene] scene no-such-scene: "), std::string::npos) << p.err;
  ASSERT_TRUE(p.quit());
}
