/*
 * Makes a 1100 × 720 window, never smaller than 360 × 420, centres it on the primary screen's
 * available area and looks up its workspace on request.
 */
#include "workspace/main_window.h"

#include <QGuiApplication>
#include <QScreen>

#include "workspace/workspace.h"

namespace velmora {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
  setWindowTitle("Velmora");
  setMinimumSize(360, 420);
  resize(1100, 720);
  if (auto* screen = QGuiApplication::primaryScreen()) {
    QRect r = screen->availableGeometry();
    move(r.center() - QPoint(width() / 2, height() / 2));
  }
}

Workspace* MainWindow::workspace() const { return Workspace::of(const_cast<MainWindow*>(this)); }

}  // namespace velmora
