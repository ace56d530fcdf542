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

bool restart_wanted() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (Workspace* ws = Workspace::of(w)) return ws->restartAfterQuit();
  return false;
}

// The entity lives from the window's start; a ready update is also
// installed when the loop ends without the quit flow (a signal).
void make_entity() {
  updates_entity();
  static bool connected = false;
  if (!connected) {
    connected = true;
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, [] { updates_on_quit(restart_wanted()); });
  }
}

}  // namespace

void run_update_helper_if_asked(int argc, char** argv) {
  if (auto status = updates::run_start_hook(argc, argv)) std::exit(*status);
}

void start_updates() {
  set_up_updates();
  make_entity();
}

void start_without_updates() {
  store_empty_updates();
  make_entity();
}

}  // namespace velmora
