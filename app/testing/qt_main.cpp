// gtest main for the app's tests: one QApplication for the whole program,
// on the offscreen platform unless the caller chose one.
#include <QApplication>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/log.h"
#include "startup/app_start.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  testing::InitGoogleMock(&argc, argv);
  QApplication app(argc, argv);
  velmora::log::forward_core_log();
  // The scenes the program adds at start, for the tests that run one here.
  velmora::add_scenes();
  return RUN_ALL_TESTS();
}
