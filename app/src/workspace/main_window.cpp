#include "workspace/main_window.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

namespace velmora {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
  setWindowTitle("Velmora");
  resize(1100, 720);
  auto* label = new QLabel("Velmora", this);
  label->setAlignment(Qt::AlignCenter);
  setCentralWidget(label);
  if (auto* screen = QGuiApplication::primaryScreen()) {
    QRect r = screen->availableGeometry();
    move(r.center() - QPoint(width() / 2, height() / 2));
  }
}

}  // namespace velmora
