#pragma once

// The main window over the demo engine, with every request line the model
// sends kept by a recording sink in front of the engine.

#include <QAbstractButton>
#include <QApplication>
#include <QMainWindow>
#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

#include "client_support.h"
#include "model/app_model.h"
#include "shell_support.h"
#include "engine_link/engine_source.h"
#include "startup/app_start.h"
#include "workspace/window_setup.h"
#include "workspace/workspace.h"

namespace velmora::test {

struct Wired {
  std::shared_ptr<velmora_test::RecordingSink> sink;
  std::unique_ptr<AppModel> model;
  std::unique_ptr<QMainWindow> window;
  Workspace* workspace = nullptr;
  std::size_t seen = 0;
  // The workspace's commands; a test may replace one before opening.
  WorkspaceCommands commands = workspace_parts().commands;

  void open(DemoMode mode = DemoMode::Still) {
    // The keys go through the one application filter, as in the program.
    static const bool keys = [] {
      register_key_bindings();
      return true;
    }();
    (void)keys;
    AppModel::Options o;
    o.source = EngineSource::demo_mode(mode);
    o.wrap_demo_sink = [this](std::shared_ptr<LineSink> inner) {
      sink = std::make_shared<velmora_test::RecordingSink>(std::move(inner));
      return sink;
    };
    model = std::make_unique<AppModel>(std::move(o));
    AppModel::set_instance(model.get());
    model->start_engine();
    ASSERT_TRUE(velmora::testing::wait_until([&] { return model->ready() && model->settings_loaded(); }));
    window = std::make_unique<QMainWindow>();
    // As the program makes it, with this window's commands.
    WorkspaceParts parts = workspace_parts();
    parts.commands = commands;
    workspace = new Workspace(model.get(), std::move(parts), window.get());
    ASSERT_NE(workspace, nullptr);
    window->setCentralWidget(workspace);
    window->resize(1100, 720);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    settle();
    take();
  }

  ~Wired() {
    window.reset();
    if (model) model->finish_shutdown(std::chrono::milliseconds(1000));
    AppModel::set_instance(nullptr);
  }

  static void settle() {
    for (int i = 0; i < 5; ++i) {
      QCoreApplication::sendPostedEvents();
      QApplication::processEvents();
    }
  }

  // The requests sent since the last call, as JSON.
  std::vector<nlohmann::json> take() {
    std::vector<nlohmann::json> out;
    const auto lines = sink ? sink->lines() : std::vector<std::string>{};
    for (; seen < lines.size(); ++seen) out.push_back(nlohmann::json::parse(lines[seen]));
    return out;
  }
  std::vector<std::string> take_methods() {
    std::vector<std::string> out;
    for (const auto& r : take()) out.push_back(r.value("method", std::string()));
    return out;
  }

  template <class T = QWidget>
  T* find(const QString& id) const {
    return window->findChild<T*>(id);
  }
  // Clicks a button by its element id; false when there is none.
  bool click(const QString& id) {
    auto* b = find<QAbstractButton>(id);
    if (!b) return false;
    b->click();
    settle();
    return true;
  }
};

}  // namespace velmora::test
