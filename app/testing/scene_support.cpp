/*
 * Runs the program as a child process and gathers its standard error until the scene reports ready
 * or the tries run out, then ends the child and returns the text. Running out of tries adds no
 * note, so a caller must look for the ready line itself.
 */
#include "scene_support.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <csignal>

namespace velmora::testing {

std::string run_program_scene(const std::string& scene, const QString& program, int tries) {
  // Declared before the process, so the child is gone before its home is removed.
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
  e.insert("VELMORA_SCENE", QString::fromStdString(scene));
  e.insert("VELMORA_LOG_STYLE", "never");
  p.setProcessEnvironment(e);
  p.setStandardInputFile(QProcess::nullDevice());
  p.start(program, {});
  std::string err;
  const std::string ready = "scene ready: " + scene;
  for (int i = 0; i < tries && err.find(ready) == std::string::npos; ++i) {
    p.waitForReadyRead(100);
    // Text adds up across passes, so a ready line split between two reads is still found.
    err += p.readAllStandardError().toStdString();
  }
  // Taken before the signal, so that an end caused here is not reported as an early one.
  const bool still_running = p.state() == QProcess::Running;
  // Never pid 0: that would signal this test's own process group.
  if (still_running && p.processId() > 0) ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
  p.waitForFinished(10000);
  err += p.readAllStandardError().toStdString();
  if (!still_running)
    err += "\n(the program ended before the scene was ready: exit " + std::to_string(p.exitCode()) +
           (p.exitStatus() == QProcess::CrashExit ? ", crashed)" : ")");
  return err;
}

}  // namespace velmora::testing
