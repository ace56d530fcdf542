// The frame's scenes in the real program, on the demo engine's still library.

#include <QProcess>
#include <QProcessEnvironment>

#include <csignal>

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace velmora {
namespace {

std::string run_scene(const char* scene) {
  // A home of its own, set for the child only: this process has threads.
  QTemporaryDir home;
  QProcess p;
  auto e = QProcessEnvironment::systemEnvironment();
  e.remove("VELMORA_ENGINE");
  e.insert("HOME", home.path());
  e.insert("XDG_CONFIG_HOME", home.filePath(".config"));
  e.insert("XDG_DATA_HOME", home.filePath(".local/share"));
  e.insert("XDG_CACHE_HOME", home.filePath(".cache"));
  e.insert("QT_QPA_PLATFORM", "offscreen");
  e.insert("VELMORA_DEMO", "still");
  e.insert("VELMORA_SCENE", scene);
  e.insert("VELMORA_LOG_STYLE", "never");
  p.setProcessEnvironment(e);
  p.setStandardInputFile(QProcess::nullDevice());
  p.start(QString::fromUtf8(VELMORA_APP_PROGRAM), {});
  std::string err;
  std::string ready = std::string("scene ready: ") + scene;
  for (int i = 0; i < 100 && err.find(ready) == std::string::npos; ++i) {
    p.waitForReadyRead(100);
    err += p.readAllStandardError().toStdString();
  }
  ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
  p.waitForFinished(10000);
  err += p.readAllStandardError().toStdString();
  return err;
}

TEST(ProgramScenes, FrameScenesSettleWithoutErrors) {
  for (const char* scene : {"about", "shortcuts", "drop-veil"}) {
    std::string err = run_scene(scene);
    EXPECT_NE(err.find(std::string("scene ready: ") + scene), std::string::npos) << err;
    EXPECT_EQ(err.find(std::string("scene ") + scene + ":"), std::string::npos) << err;
    EXPECT_EQ(err.find("bad key binding"), std::string::npos) << err;
  }
}

}  // namespace
}  // namespace velmora
