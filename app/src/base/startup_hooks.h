#pragma once

// What other modules plug into start-up, each from its own file:
//
//   static velmora::startup::HookRegistration reg([](velmora::startup::Hooks& h) {
//     h.install_themes = [] { ... };
//   });
//
// Every hook is optional; start-up skips an empty one. They run on the
// user-interface thread in the order of the fields below.

#include <QMainWindow>
#include <QWidget>

#include <functional>

namespace velmora {
class AppModel;
}

namespace velmora::startup {

struct Hooks {
  // Before anything else, with the process arguments; it may end the process.
  std::function<void(int argc, char** argv)> updater_start;
  // The interface preferences (stored as the application-wide global).
  std::function<void()> load_prefs;
  std::function<void()> install_themes;
  // Called once with no window at start and once with the main window.
  std::function<void(QWidget* window)> apply_appearance;
  std::function<void()> register_key_bindings;
  // Menus hang on the window in Qt, so this runs once the window exists.
  std::function<void(QMainWindow* window)> set_menu_bar;
  // Engine program only; in demo mode `store_empty_updates` runs instead.
  std::function<void()> setup_updates;
  std::function<void()> store_empty_updates;
  // The application-wide velmora::Quit handler: starts the quit flow.
  std::function<void()> quit;
  // The window's root view on the model; a placeholder when empty.
  std::function<QWidget*(AppModel* model, QMainWindow* window)> create_workspace;
};

Hooks& hooks();

struct HookRegistration {
  explicit HookRegistration(const std::function<void(Hooks&)>& fill) { fill(hooks()); }
};

}  // namespace velmora::startup
