// Every scene in the built program: each one settles with its demo mode's
// data and logs "scene ready: NAME" without a failure line. One test case
// per scene, so that ctest runs them side by side.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <csignal>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "../../../engine/src/whisper/tests/whisper_double.h"
#include "shell_support.h"
#include "workspace/pages.h"

namespace velmora {
namespace {

// Pairs a scene name with the demo mode it needs. Both strings go to the child unchanged, as
// VELMORA_SCENE and VELMORA_DEMO.
struct SceneCase {
  const char* name;
  const char* demo;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SceneCase. Without it a failing case would be shown as the raw bytes of two pointers.
void PrintTo(const SceneCase& c, std::ostream* os) { *os << c.name << " (" << c.demo << ")"; }

// A new scene needs a row here and one in the name table of scene_driver_test.cpp. That table has
// one name more, real-import, which needs an input file and so has tests of its own below. Names
// must still differ once '-' has become '_', since they turn into test names.
const SceneCase kScenes[] = {
    {"quit", "still"},
    {"about", "still"},
    {"shortcuts", "still"},
    {"transcribe", "still"},
    {"transcribe-empty", "empty"},
    {"transcribe-model", "model"},
    {"transcribe-missing", "missing"},
    {"queue-failed", "still"},
    {"drop-veil", "still"},
    {"library", "still"},
    {"library-empty", "empty"},
    {"library-groups", "still"},
    {"search", "still"},
    {"deleted", "still"},
    {"reader", "still"},
    {"reader-untimed", "still"},
    {"reader-long", "still"},
    {"reader-search", "still"},
    {"find", "still"},
    {"find-next", "still"},
    {"palette", "still"},
    {"palette-query", "still"},
    {"notification", "still"},
    {"preferences", "still"},
    {"preferences-tools", "still"},
    {"preferences-appearance", "still"},
};

// The program, run in a home of its own (set for the child only: this
// process has threads) until the log shows `until` or `limit_ms` passes.
struct ProgramRun {
  // Removed with its contents when the ProgramRun goes, so whatever the program wrote has to be
  // read while this object lives.
  QTemporaryDir home;
  // Has to be filled before run(), which reads it once while it builds the child's environment.
  std::map<QString, QString> env;
  std::string log;
  qint64 elapsed_ms = 0;

  QString path(const QString& rel) const { return home.filePath(rel); }

  // Only collects output: reaching the time limit isn't a failure here, so callers have to look
  // for `until` in `log` themselves. On return the child has been told to stop and its last output
  // has been added.
  void run(const std::string& until, int limit_ms) {
    QProcess p;
    auto e = QProcessEnvironment::systemEnvironment();
    // Settings inherited from the developer's shell would change which engine, data or scene the
    // child picks, so they are dropped before the test's own values go in.
    for (const char* name : {"VELMORA_ENGINE", "VELMORA_DEMO", "VELMORA_SCENE", "VELMORA_SCENE_INPUT",
                             "VELMORA_SCENE_QUERY", "VELMORA_DB", "DISPLAY", "WAYLAND_DISPLAY"})
      e.remove(name);
    e.insert("HOME", home.path());
    // The XDG folders are set besides HOME because inherited XDG values would take precedence and
    // lead the child to the user's own files.
    e.insert("XDG_CONFIG_HOME", path(".config"));
    e.insert("XDG_DATA_HOME", path(".local/share"));
    e.insert("XDG_CACHE_HOME", path(".cache"));
    e.insert("QT_QPA_PLATFORM", "offscreen");
    e.insert("VELMORA_LOG_STYLE", "never");
    // Comes after the defaults so that a test's values win, such as the PATH that the real import
    // sets.
    for (const auto& [k, v] : env) e.insert(k, v);
    p.setProcessEnvironment(e);
    p.setStandardInputFile(QProcess::nullDevice());
    // readAll() returns one channel only. Merging puts standard error into `log` too, where the
    // sanitizers write their reports.
    p.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer clock;
    clock.start();
    p.start(QString::fromUtf8(VELMORA_APP_PROGRAM), {});
    EXPECT_TRUE(p.waitForStarted(5000));
    // Three things end the loop: the text has arrived, the time is up, or the program has quit by
    // itself. The last keeps a crash at start-up from costing the whole limit.
    while (log.find(until) == std::string::npos && clock.elapsed() < limit_ms && p.state() != QProcess::NotRunning) {
      // Waits at most 50 ms a turn, so the time limit is looked at again even when the program is
      // silent. The call also moves the pipe's data along, as no event loop runs here.
      p.waitForReadyRead(50);
      log += p.readAll().toStdString();
    }
    elapsed_ms = clock.elapsed();
    if (p.state() != QProcess::NotRunning) {
      ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
      // SIGTERM comes first because a killed process can't write the leak report that is made on
      // exit. Only a program still running after ten seconds is killed.
      if (!p.waitForFinished(10000)) p.kill();
    }
    // Collects the process after a kill, and returns at once if it has already finished.
    p.waitForFinished(2000);
    // Picks up what was written after the loop's last read, including reports made while quitting.
    log += p.readAll().toStdString();
  }
};

// Under the sanitizers (make sanitize-test) the program's own reports end
// up in its log, and so do the leaks it reports once it has quit.
void expect_no_sanitizer_report(const std::string& log) {
  // The third text is how the undefined-behaviour sanitizer words its findings. The whole log is
  // printed on a match, so the stack trace is at hand.
  for (const char* report : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"})
    EXPECT_EQ(log.find(report), std::string::npos) << report << "\n" << log;
}

class EveryScene : public ::testing::TestWithParam<SceneCase> {};

// The ready line alone proves little, since a scene that fails logs it as well. The second check
// therefore looks for "scene NAME:", the start of a failure line, which "scene ready: NAME"
// doesn't contain.
TEST_P(EveryScene, SettlesWithItsDemoData) {
  const SceneCase& c = GetParam();
  ProgramRun r;
  r.env["VELMORA_DEMO"] = c.demo;
  r.env["VELMORA_SCENE"] = c.name;
  const std::string ready = std::string("scene ready: ") + c.name;
  r.run(ready, 15000);
  EXPECT_NE(r.log.find(ready), std::string::npos) << r.log;
  EXPECT_EQ(r.log.find(std::string("scene ") + c.name + ":"), std::string::npos) << r.log;
  expect_no_sanitizer_report(r.log);
}

INSTANTIATE_TEST_SUITE_P(Scenes, EveryScene, ::testing::ValuesIn(kScenes),
                         [](const ::testing::TestParamInfo<SceneCase>& info) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, so "transcribe-empty" becomes "transcribe_empty".
                           std::string n = info.param.name;
                           for (char& ch : n)
                             if (ch == '-') ch = '_';
                           return n;
                         });

TEST(SceneProgram, UnsetSceneLogsNothingAndAnUnknownNameSaysSo) {
  struct Case {
    const char* scene;
    // The scene log lines expected, in order and complete: one line more or less fails the case.
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {nullptr, {}},
      {"Library", {"scene Library: unknown scene", "scene ready: Library"}},
  };
  for (const Case& c : cases) {
    ProgramRun r;
    r.env["VELMORA_DEMO"] = "still";
    // A null scene leaves the variable out altogether, because run() has already removed an
    // inherited one.
    if (c.scene) r.env["VELMORA_SCENE"] = c.scene;
    // Without a scene the engine's handshake is the sign that start-up is over.
    r.run(c.scene ? std::string("scene ready: ") + c.scene : "engine ready", 15000);
    std::vector<std::string> got;
    size_t at = 0;
    // Cuts the message out of each line the scene target logged. The marker is 20 characters long,
    // so `at` moves past it and the text up to the line's end is kept. On a last line without a
    // newline, substr simply takes the rest.
    while ((at = r.log.find("velmora_gui::scene] ", at)) != std::string::npos) {
      at += 20;
      got.push_back(r.log.substr(at, r.log.find('\n', at) - at));
    }
    EXPECT_EQ(got, c.lines) << r.log;
    expect_no_sanitizer_report(r.log);
  }
}

TEST(SceneProgram, RealImportWithoutItsInputSaysWhichVariableIsMissing) {
  ProgramRun r;
  r.env["VELMORA_DEMO"] = "still";
  r.env["VELMORA_SCENE"] = "real-import";
  r.run("scene ready: real-import", 15000);
  const auto failure = r.log.find("scene real-import: environment variable not found");
  ASSERT_NE(failure, std::string::npos) << r.log;
  // The failure has to come before the ready line: a scene reports what went wrong and then still
  // ends as ready.
  EXPECT_GT(r.log.find("scene ready: real-import"), failure) << r.log;
  // The jobs line belongs to an import that ran, as in the next test, so it must be absent here.
  EXPECT_EQ(r.log.find("scene jobs:"), std::string::npos) << r.log;
  expect_no_sanitizer_report(r.log);
}

// The whole way with the real engine: a spoken recording is queued, runs
// through the real ffmpeg and a whisper-cli double to done, and the query
// runs on the library, whose database then holds the transcript.
TEST(SceneProgram, RealImportTranscribesARecordingWithTheRealEngine) {
  ProgramRun r;
  ASSERT_TRUE(r.home.isValid());
  // The folders are made first because QFile creates a file but not the folders above it.
  QDir().mkpath(r.path("bin"));
  QDir().mkpath(r.path(".cache/velmora/models"));
  QDir().mkpath(r.path(".config/velmora"));
  whisper_test::WhisperDouble whisper;
  whisper.pieces = {{0, 2500, " The cache keeps the answers close."}};
  // An ASSERT inside a lambda leaves only the lambda: a file that can't be opened marks the test
  // as failed, but the lines after the call still run.
  auto write = [&](const QString& rel, const std::string& text, bool exec = false) {
    QFile f(r.path(rel));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.data(), static_cast<qint64>(text.size()));
    f.close();
    if (exec) f.setPermissions(f.permissions() | QFile::ExeOwner | QFile::ExeUser);
  };
  write("bin/whisper-cli", whisper_test::whisper_double_script(whisper), true);
  // The speech model is in place, so nothing is downloaded.
  write(".cache/velmora/models/ggml-tiny.bin", "lmgg" + std::string(1024, '\0'));
  // The raw string stops right after the opening quote of "folder"; the path and the closing quote
  // and brace are added to it. The model "tiny" goes with the ggml-tiny.bin written above.
  write(".config/velmora/settings.json",
        R"({"model":"tiny","language":"en","tldr":false,"tldrModel":"sonnet","fileFormat":"md","folder":")" +
            r.path("out").toStdString() + "\"}");
  const QString wav = r.path("talk.wav");
  // Needs espeak-ng on the machine. execute() waits for it and gives a negative number if it can't
  // start or crashes, so 0 means the recording was written.
  ASSERT_EQ(QProcess::execute("espeak-ng", {"-w", wav, "The cache keeps the answers close."}), 0);

  // The double's folder comes first so that its whisper-cli is the one found, while ffmpeg comes
  // from the system folders.
  r.env["PATH"] = r.path("bin") + ":/usr/local/bin:/usr/bin:/bin";
  r.env["VELMORA_ENGINE"] = QString::fromStdString(velmora::testing::real_engine_path());
  r.env["VELMORA_SCENE"] = "real-import";
  r.env["VELMORA_SCENE_INPUT"] = wav;
  r.env["VELMORA_SCENE_QUERY"] = "answers";
  r.run("scene ready: real-import", 90000);

  ASSERT_NE(r.log.find("scene ready: real-import"), std::string::npos) << r.log;
  EXPECT_EQ(r.log.find("scene real-import:"), std::string::npos) << r.log;
  // The space after the 1 is part of the check: without it, 10 or 12 jobs would match too.
  EXPECT_NE(r.log.find("scene jobs: 1 "), std::string::npos) << r.log;
  EXPECT_NE(r.log.find(" done"), std::string::npos) << r.log;
  expect_no_sanitizer_report(r.log);

  QProcess sql;
  // run() has stopped the program by now, so the query reads what it left on disk. The join gives
  // one row per paragraph, and a transcript without paragraphs gives none.
  sql.start("sqlite3",
            {r.path(".local/share/velmora/library.db"),
             "SELECT t.source || '|' || p.text FROM transcripts t JOIN paragraphs p ON p.transcript_id = t.id;"});
  ASSERT_TRUE(sql.waitForFinished(10000));
  const QString rows = QString::fromUtf8(sql.readAllStandardOutput()).trimmed();
  // Comparing the whole output also proves there is a single row, as a second would add a line.
  // The double's text starts with a space that the stored paragraph no longer has.
  EXPECT_EQ(rows, wav + "|The cache keeps the answers close.") << sql.readAllStandardError().toStdString();
}

}  // namespace
}  // namespace velmora
