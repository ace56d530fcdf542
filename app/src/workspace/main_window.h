#pragma once

#include <QMainWindow>

namespace velmora {

// The main window; the workspace grows into it.
class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  explicit MainWindow(QWidget* parent = nullptr);
};

}  // namespace velmora
