// The frame's start-up steps (key bindings, menu bar, its part of the
// scene host), the application-wide Quit and the frame's own scenes.
#include "workspace/window_setup.h"

#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>

#include <cstdio>
#include <cstdlib>

#include "actions/dispatch.h"
#include "actions/key_filter.h"
#include "actions/menus.h"
#include "scene/scene.h"
#include "base/log.h"
#include "workspace/pages.h"
#include "workspace/workspace.h"

namespace velmora {
namespace {

Workspace* main_workspace() {
  if (Workspace* ws = Workspace::of(QApplication::activeWindow())) return ws;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (Workspace* ws = Workspace::of(w)) return ws;
  return nullptr;
}

// Quit from outside any workspace (a file chooser, no window): the main
// window's quit flow, else the application ends.
void quit_everywhere() {
  if (Workspace* ws = main_workspace()) {
    ws->handleAction(ActionId::Quit);
    return;
  }
  QApplication::quit();
}

}  // namespace

void register_key_bindings() {
  try {
    install_key_bindings();
  } catch (const workspace::KeyBindingError& e) {
    // The bindings are constants: one that doesn't build is a fault of
    // this program, and start-up stops here.
    log::error(log::kGui, "{}", e.what());
    std::fflush(stderr);
    std::abort();
  }
  chain_dispatcher().set_app_handler(ActionId::Quit, quit_everywhere);
}

void set_menu_bar(QMainWindow* window) { build_menu_bar(window->menuBar()); }

void fill_frame_scene_host(scene::Host& host) {
  // Keeps what the pages filled in; the frame adds its own parts.
  host.show_page = [](QWidget* window, AppPage page) {
    Workspace* ws = Workspace::of(window);
    if (!ws) return false;
    ws->setPage(page);
    return true;
  };
  host.dispatch = [](QWidget* window, std::string_view name) {
    Workspace* ws = Workspace::of(window);
    std::optional<ActionId> action = workspace::action_from_name(name);
    if (!ws || !action) return false;
    QWidget* focus = QApplication::focusWidget();
    dispatch_action(*action, focus && ws->isAncestorOf(focus) ? focus : ws);
    return true;
  };
  if (!host.library_ready) {
    host.library_ready = [](QWidget* window) {
      Workspace* ws = Workspace::of(window);
      LibraryPageApi* lib = ws ? ws->libraryApi() : nullptr;
      return lib && lib->isReady();
    };
  }
}

void add_frame_scenes() {
  using namespace scene;
  add_scene("drop-veil", [] {
    using namespace scene;
    return Steps{show_page(AppPage::Transcribe), run([](Context& c) -> Failure {
                   Workspace* ws = Workspace::of(c.window.data());
                   if (!ws) return std::string("window not found");
                   ws->setDropVeil(true);
                   return std::nullopt;
                 }),
                 wait(400)};
  });
}

}  // namespace velmora
