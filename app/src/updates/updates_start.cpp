// The update checker's start-up steps.

#include <QApplication>
#include <QCoreApplication>
#include <QWidget>

#include <cstdlib>

#include "updates/installer.h"
#include "updates/updates.h"
#include "workspace/workspace.h"

namespace velmora {
namespace {

// The first workspace found among the top-level windows decides; with no workspace left the answer
// is no restart.
bool restart_wanted() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (Workspace* ws = Workspace::of(w)) return ws->restartAfterQuit();
  return false;
}

}  // namespace

void run_update_helper_if_asked(int argc, char** argv) {
  // An empty result means an ordinary start. Any status, 0 included, ends the process here, before
  // start-up goes on.
  if (auto status = updates::run_start_hook(argc, argv)) std::exit(*status);
}

std::unique_ptr<Updates> make_window_updates(Updates::Options options) {
  auto updates = std::make_unique<Updates>(std::move(options));
  Updates* u = updates.get();
  QObject::connect(u, &Updates::changed, u, [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (Workspace* ws = Workspace::of(w)) ws->refresh();
  });
  // The restart choice is read when the loop ends, not when this is connected, so the latest quit
  // request counts.
  if (QCoreApplication* app = QCoreApplication::instance())
    QObject::connect(app, &QCoreApplication::aboutToQuit, u, [u] { u->install(restart_wanted()); });
  return updates;
}

std::unique_ptr<Updates> start_updates() {
  Updates::Options o;
  o.updater = updates::make_updater();
  return make_window_updates(std::move(o));
}

std::unique_ptr<Updates> start_without_updates() { return make_window_updates({}); }

}  // namespace velmora
