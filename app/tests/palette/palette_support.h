#pragma once

// Windows for the palette's tests: the frame over the real application
// model (the demo engine's still library, or an engine the test answers by
// hand), a Library page that records what it is asked, and grabs.

#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "startup/app_start.h"
#include "../shell/scripted_engine.h"
#include "actions/key_filter.h"
#include "grab_support.h"
#include "keys_support.h"
#include "model/app_model.h"
#include "quit/quit_flow.h"
#include "shell_support.h"
#include "workspace/pages.h"
#include "workspace/workspace.h"

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace velmora::test {

// A reader that holds a transcript when told to and counts its commands.
class RecordingReader : public QWidget, public ReaderApi {
 public:
  explicit RecordingReader(QWidget* parent) : QWidget(parent) { setFocusPolicy(Qt::StrongFocus); }
  bool hasTranscript() const override { return open; }
  void copyTranscript() override { calls << "copyTranscript"; }
  void copyTldr() override { calls << "copyTldr"; }
  void exportAs(const QString& f) override { calls << "export " + f; }
  void openSource() override { calls << "openSource"; }
  void generateTldr() override { calls << "generateTldr"; }
  void findStep(int) override {}
  bool open = false;
  QStringList calls;
};

// Records the page operations the palette and the quit flow call.
class RecordingLibrary : public QWidget, public LibraryPageApi {
 public:
  RecordingLibrary() : reader_(new RecordingReader(this)) {}
  RecordingReader* recordingReader() const { return reader_; }
  void focusList() override {}
  void focusSearch() override {}
  void openFind() override {}
  bool undoNewestDelete() override { return false; }
  void toggleGrouping() override {}
  void regroupLibrary() override {}
  void toggleList() override {}
  ReaderApi* reader() override { return reader_; }
  void openTranscript(std::int64_t id) override { opened.push_back(id); }
  void setSearchText(const QString& text) override { searches.push_back(text); }
  void purgeAllPending() override { ++purges; }
  std::vector<std::int64_t> opened;
  QStringList searches;
  int purges = 0;

 private:
  RecordingReader* reader_;
};

// The program's workspace parts with the recording page as the Library.
struct RecordingLibraryPage {
  RecordingLibrary* page = nullptr;
  WorkspaceParts parts() {
    WorkspaceParts p = workspace_parts();
    p.library_page = [this](AppModel*, Workspace*) -> QWidget* {
      page = new RecordingLibrary;
      return page;
    };
    return p;
  }
};

using testing::install_keys_once;

inline void settle() {
  for (int i = 0; i < 10; ++i) {
    QApplication::sendPostedEvents();
    QApplication::processEvents();
  }
}

// The main window: a workspace over `model`, 1100 × 720, shown.
struct Window {
  std::unique_ptr<QMainWindow> window = std::make_unique<QMainWindow>();
  Workspace* ws = nullptr;
  int quits = 0;

  explicit Window(AppModel* model, WorkspaceParts parts = workspace_parts()) {
    install_keys_once();
    ws = new Workspace(model, std::move(parts), window.get());
    window->setCentralWidget(ws);
    window->resize(1100, 720);
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QuitFlow::of(ws)->quit_application = [this] { ++quits; };
    window->activateWindow();
    ws->setFocus();
    settle();
  }
};

inline QString save_grab(QWidget* w, const QString& name) {
  settle();
  return testing::save_grab(w, "palette", name);
}

}  // namespace velmora::test
