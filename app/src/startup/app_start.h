#pragma once

// The program entry of `velmora` and its start callback.

#include <QMainWindow>

#include <memory>

#include "engine_link/engine_source.h"

namespace velmora {

class AppModel;

inline constexpr const char* kAppId = "org.velmora.VelmoraApp";
inline constexpr int kWindowWidth = 1100;
inline constexpr int kWindowHeight = 720;
inline constexpr int kMinWidth = 360;
inline constexpr int kMinHeight = 420;

// What the start callback built; the model outlives the window.
struct Started {
  std::unique_ptr<AppModel> model;
  std::unique_ptr<QMainWindow> window;
};

// The start callback: preferences, themes, appearance, key bindings, menu
// bar, updates, the quit handler, the model and the one main window. Starts
// the engine link once the window is open. Needs a QApplication. On a
// window that can't open it logs "couldn't open the window: {}" and gives
// back no window and no model.
Started start_app(const EngineSource& source);

// The whole program: updater hook, logging, VELMORA_DEMO, the application
// and its loop, then the bounded engine shutdown.
int run_program(int argc, char** argv);

}  // namespace velmora
