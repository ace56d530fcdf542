#include "grab_support.h"

#include <QApplication>
#include <QDir>
#include <QWidget>

namespace velmora::testing {

QString output_dir(const QString& group) {
  QString dir = QString(VELMORA_TEST_BINARY_DIR) + "/test-output/" + group;
  QDir().mkpath(dir);
  return dir;
}

QString save_grab(QWidget* w, const QString& group, const QString& name) {
  // Layout requests travel up one level per pass; let them all arrive.
  for (int i = 0; i < 5; ++i) {
    QApplication::sendPostedEvents();
    QApplication::processEvents();
  }
  QString path = output_dir(group) + "/" + name + ".png";
  w->grab().save(path);
  return path;
}

}  // namespace velmora::testing
