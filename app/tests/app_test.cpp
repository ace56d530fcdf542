/*
 * Checks the main window's starting size and title, and that the engine found from the build's bin
 * folder is an executable file.
 */
#include <QApplication>
#include <QFileInfo>

#include <gtest/gtest.h>

#include "engine_locator.h"
#include "main_window.h"

namespace {
// QApplication keeps a reference to argc and may edit the arguments, so these are writable and
// outlive it.
int argc = 1;
char arg0[] = "app_tests";
char* argv[] = {arg0, nullptr};
}  // namespace

TEST(MainWindow, OpensAt1100By720) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  velmora::MainWindow w;
  w.show();
  EXPECT_EQ(w.size(), QSize(1100, 720));
  EXPECT_EQ(w.windowTitle(), "Velmora");
}

TEST(EngineLocator, BuildTreeMatchesInstallLayout) {
  QString engine = QString::fromStdString(
      velmora::engine_beside_app(std::string(VELMORA_TEST_BINARY_DIR) + "/bin"));
  QFileInfo info(engine);
  EXPECT_TRUE(info.isExecutable()) << engine.toStdString();
}
