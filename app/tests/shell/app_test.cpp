/*
 * Checks the main window's size and title once it is shown, and that the engine is found as an
 * executable file from the build tree's bin folder.
 */
#include <QApplication>
#include <QFileInfo>

#include <gtest/gtest.h>

#include "startup/engine_locator.h"
#include "workspace/main_window.h"

TEST(MainWindow, OpensAt1100By720) {
  velmora::MainWindow w;
  w.show();
  EXPECT_EQ(w.size(), QSize(1100, 720));
  EXPECT_EQ(w.windowTitle(), "Velmora");
}

TEST(EngineLocator, BuildTreeMatchesInstallLayout) {
  QString engine = QString::fromStdString(velmora::engine_beside_app(VELMORA_TEST_BINARY_DIR "/bin"));
  QFileInfo info(engine);
  EXPECT_TRUE(info.isExecutable()) << engine.toStdString();
}
