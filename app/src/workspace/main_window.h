#pragma once

#include <QMainWindow>

namespace velmora {

class AppModel;
class Workspace;

// The main window: the workspace as its root view and the menu bar.
class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  explicit MainWindow(AppModel* model = nullptr, QWidget* parent = nullptr);
  Workspace* workspace() const { return workspace_; }

 private:
  Workspace* workspace_;
};

}  // namespace velmora
