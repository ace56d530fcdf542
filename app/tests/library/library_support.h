#pragma once

// A main window over the real model and the demo engine, shown on the
// Library page, for the page's tests and pictures.

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "startup/app_start.h"
#include "actions/key_filter.h"
#include "grab_support.h"
#include "keys_support.h"
#include "library/library_page.h"
#include "library/rows_model.h"
#include "model/app_model.h"
#include "shell_support.h"
#include "engine_link/engine_source.h"
#include "actions/menus.h"
#include "ui/pieces.h"
#include "workspace/workspace.h"

namespace velmora::test {

using testing::install_keys_once;

inline QString save_grab(QWidget* w, const QString& name) { return testing::save_grab(w, "library", name); }

class LibraryWindow {
 public:
  explicit LibraryWindow(DemoMode mode = DemoMode::Still, std::shared_ptr<Timers> timers = nullptr)
      : LibraryWindow(demo_options(mode, std::move(timers))) {}

  static AppModel::Options demo_options(DemoMode mode, std::shared_ptr<Timers> timers) {
    AppModel::Options options;
    options.source = EngineSource::demo_mode(mode);
    options.timers = std::move(timers);
    return options;
  }

  // `before_start` sees the model before its engine starts.
  explicit LibraryWindow(AppModel::Options options, const std::function<void(AppModel*)>& before_start = nullptr) {
    install_keys_once();
    model = std::make_unique<AppModel>(std::move(options));
    if (before_start) before_start(model.get());
    window = std::make_unique<QMainWindow>();
    ws = new Workspace(model.get(), workspace_parts(), window.get());
    window->setCentralWidget(ws);
    build_menu_bar(window->menuBar());
    window->resize(1100, 720);
    window->show();
    model->start_engine();
  }

  // Waits for the engine, switches to the Library and waits until it settled.
  bool open() {
    if (!testing::wait_until([&] { return model->ready(); })) return false;
    workspace()->setPage(Workspace::Page::Library);
    return testing::wait_until([&] { return page() && page()->isReady(); });
  }

  ~LibraryWindow() {
    model->set_quitting();
    window.reset();
    model->finish_shutdown(std::chrono::milliseconds(500));
  }

  Workspace* workspace() const { return ws; }
  LibraryPageView* page() const { return dynamic_cast<LibraryPageView*>(workspace()->libraryPage()); }
  template <class T>
  T* find(const char* name) const {
    return window->findChild<T*>(name);
  }
  // What a label says; a label that elides to its width gives its whole text,
  // so the answer doesn't hang on how wide the panel was laid out yet.
  QString text(const char* name) const {
    if (auto* e = find<ui::ElidedLabel>(name)) return e->fullText();
    auto* l = find<QLabel>(name);
    return l ? l->text() : QString("<missing %1>").arg(name);
  }
  // "9 transcripts · Newest first"
  QString summary() const {
    QString a = text("library-summary"), b = text("library-summary-detail");
    return b.isEmpty() ? a : a + " · " + b;
  }
  LibraryListView* rows() const { return find<LibraryListView>("library-rows"); }
  std::vector<std::int64_t> row_ids() const {
    std::vector<std::int64_t> ids;
    for (const auto& r : rows()->rowsModel()->rows()) ids.push_back(r.summary.id);
    return ids;
  }
  bool settle() {
    return testing::wait_until([&] { return page()->isReady(); });
  }

  std::unique_ptr<AppModel> model;
  std::unique_ptr<QMainWindow> window;
  Workspace* ws = nullptr;
};

}  // namespace velmora::test
