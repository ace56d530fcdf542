#include "workspace/main_window.h"

#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>

#include "actions/menus.h"
#include "workspace/workspace.h"

namespace velmora {

MainWindow::MainWindow(AppModel* model, QWidget* parent) : QMainWindow(parent) {
  setWindowTitle("Velmora");
  setMinimumSize(360, 420);
  resize(1100, 720);
  workspace_ = new Workspace(model, nullptr, this);
  setCentralWidget(workspace_);
  build_menu_bar(menuBar());
  if (auto* screen = QGuiApplication::primaryScreen()) {
    QRect r = screen->availableGeometry();
    move(r.center() - QPoint(width() / 2, height() / 2));
  }
}

}  // namespace velmora
