#pragma once

// Workspace parts for tests. The program's own come from workspace_parts()
// (startup/app_start.h); the frame's tests use stand-in pages that take
// focus where the real pages would and do nothing else.

#include <QWidget>

#include <memory>

#include "startup/app_start.h"
#include "workspace/pages.h"
#include "workspace/parts.h"

class QLineEdit;

namespace velmora::test {

class StandInTranscribePage : public QWidget, public TranscribePageApi {
  Q_OBJECT
 public:
  explicit StandInTranscribePage(QWidget* parent = nullptr);
  void focusLinkEntry() override;

 private:
  QLineEdit* link_;
};

class StandInLibraryPage : public QWidget, public LibraryPageApi {
  Q_OBJECT
 public:
  explicit StandInLibraryPage(QWidget* parent = nullptr);
  void focusList() override;
  void focusSearch() override;
  void openFind() override {}
  bool undoNewestDelete() override { return false; }
  void toggleGrouping() override {}
  void regroupLibrary() override {}
  void toggleList() override;
  ReaderApi* reader() override { return nullptr; }

 private:
  QLineEdit* search_;
  QWidget* list_;
};

// The program's commands over `backend` and `updates`, with the stand-in
// pages.
WorkspaceParts frame_parts(std::unique_ptr<WorkspaceBackend> backend = nullptr, Updates* updates = nullptr);

}  // namespace velmora::test
