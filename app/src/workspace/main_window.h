#pragma once

#include <QMainWindow>

namespace velmora {

class Workspace;

// The main window, 1100 × 720 and centred; start-up gives it the workspace
// as its root view and the menu bar.
class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  explicit MainWindow(QWidget* parent = nullptr);
  Workspace* workspace() const;
};

}  // namespace velmora
