#pragma once

// The program entry of `velmora` and its start callback.

#include <QMainWindow>

#include <functional>
#include <memory>

#include "appearance/appearance.h"
#include "engine_link/engine_source.h"
#include "scene/scene.h"
#include "updates/updates.h"
#include "workspace/parts.h"

namespace velmora {

class AppModel;
class Workspace;

inline constexpr const char* kAppId = "org.velmora.VelmoraApp";
inline constexpr int kWindowWidth = 1100;
inline constexpr int kWindowHeight = 720;
inline constexpr int kMinWidth = 360;
inline constexpr int kMinHeight = 420;

// What the start callback built; the appearance and the update entity
// outlive the model, the model outlives the window.
struct Started {
  std::unique_ptr<LiveAppearance> appearance;
  std::unique_ptr<Updates> updates;
  std::unique_ptr<AppModel> model;
  std::unique_ptr<QMainWindow> window;
};

// The steps of start-up that other modules provide, in the order
// start_app takes them. program_steps() names the program's own; a test
// gives its own steps to watch the order.
struct StartSteps {
  std::function<void()> load_prefs;
  // Whether new transcripts are grouped on their own (the model asks).
  std::function<bool()> auto_grouping;
  std::function<void()> install_themes;
  // The appearance in effect from here on: it follows the preferences and
  // the desktop's colour scheme once applied.
  std::function<std::unique_ptr<LiveAppearance>()> make_appearance;
  // Once with no window at start and once with the main window.
  std::function<void(LiveAppearance* appearance, QWidget* window)> apply_appearance;
  std::function<void()> register_key_bindings;
  // The engine program's update entity; in demo mode an empty one.
  std::function<std::unique_ptr<Updates>()> start_updates;
  std::function<std::unique_ptr<Updates>()> start_without_updates;
  // The window's root view on the model, with the update entity.
  std::function<QWidget*(AppModel* model, QMainWindow* window, Updates* updates)> create_workspace;
  std::function<void(QMainWindow* window)> set_menu_bar;
  // The scene driver's host, once the workspace and its pages exist.
  std::function<void(scene::Host& host)> fill_scene_host;
};

StartSteps program_steps();

// The program's parts of a workspace: its pages and the commands that
// reach the palette, Preferences, `updates` and the quit flow. Without an
// update entity the update commands stay empty.
WorkspaceParts workspace_parts(Updates* updates = nullptr);
// The workspace on the model with the program's parts, as the window's
// root (not yet its central widget).
Workspace* create_workspace(AppModel* model, QMainWindow* window, Updates* updates = nullptr);
// The program's scene host: the frame's parts, then the Library's and the
// Preferences'.
void fill_scene_host(scene::Host& host);

// Every module's scenes, by name; start_app adds them before its scene
// driver runs the one named by VELMORA_SCENE.
void add_scenes();

// The start callback: preferences, themes, appearance, key bindings,
// updates, the model, the one main window and its menu bar. Starts the
// engine link once the window is open. Needs a QApplication. On a window
// that can't open it logs "couldn't open the window: {}" and gives back no
// window and no model.
Started start_app(const EngineSource& source, const StartSteps& steps = program_steps());

// The whole program: the update helper's run, logging, VELMORA_DEMO, the
// application and its loop, then the bounded engine shutdown.
int run_program(int argc, char** argv);

}  // namespace velmora
