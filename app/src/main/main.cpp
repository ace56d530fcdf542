#include <QApplication>

#include "workspace/main_window.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Velmora");
  velmora::MainWindow window;
  window.show();
  return app.exec();
}
