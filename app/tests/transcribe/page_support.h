#pragma once

// The Transcribe page over the real application model and the demo engine:
// a main window at a given width, waits on the model, and window grabs.

#include <QApplication>
#include <QDir>
#include <QString>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

#include "startup/app_start.h"
#include "grab_support.h"
#include "model/app_model.h"
#include "shell_support.h"
#include "engine_link/engine_source.h"
#include "transcribe/transcribe_page.h"
#include <QMainWindow>
#include "workspace/workspace.h"

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace velmora::test {

struct PageFixture {
  std::unique_ptr<AppModel> model;
  std::unique_ptr<QMainWindow> window;
  Workspace* workspace = nullptr;
  transcribe::TranscribePage* page = nullptr;
  // The workspace's commands; a test may replace one before opening.
  WorkspaceCommands commands = workspace_parts().commands;

  // Starts the model, waits for its settings, then opens the window.
  void open(EngineSource source, int width = 1100, int height = 720) {
    model = std::make_unique<AppModel>(source);
    AppModel::set_instance(model.get());
    model->start_engine();
    ASSERT_TRUE(velmora::testing::wait_until([&] { return model->ready() && model->settings_loaded(); }));
    window = std::make_unique<QMainWindow>();
    window->setMinimumSize(360, 420);
    WorkspaceParts parts = workspace_parts();
    parts.commands = commands;
    workspace = new Workspace(model.get(), std::move(parts), window.get());
    window->setCentralWidget(workspace);
    window->resize(width, height);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    page = window->findChild<transcribe::TranscribePage*>();
    ASSERT_NE(page, nullptr);
    settle();
  }
  void open_demo(DemoMode mode, int width = 1100) { open(EngineSource::demo_mode(mode), width); }

  ~PageFixture() {
    window.reset();
    if (model) model->finish_shutdown(std::chrono::milliseconds(2000));
    AppModel::set_instance(nullptr);
  }

  // The page makes its rows a few milliseconds at a time: waits until it
  // has made them all, then for the layout.
  void settle() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    if (page) {
      EXPECT_TRUE(velmora::testing::wait_until([&] { return !page->refreshDue(); }));
    }
    for (int i = 0; i < 2; ++i) QApplication::processEvents();
  }
  void resize(int width) {
    window->resize(width, 720);
    settle();
  }
  template <class T = QWidget>
  T* find(const QString& id) const {
    return window->findChild<T*>(id);
  }
  const Job* job_in(JobState state) const {
    for (const Job& j : model->jobs())
      if (j.state == state) return &j;
    return nullptr;
  }
};

// A running job that writes its TLDR and asks whether to reload the
// local model with a larger context.
inline Job context_question_job() {
  Job job;
  job.id = 3;
  job.state = JobState::Running;
  job.stage = Stage::Summarizing;
  job.settings.tldrModel = "ollama:llama3";
  job.contextRequest = ContextRequest{8192, 32768};
  return job;
}

inline QString save_grab(QWidget* w, const QString& name) { return testing::save_grab(w, "transcribe", name); }

}  // namespace velmora::test
