#pragma once

// The frame's steps of start-up, in the order start-up takes them.

class QMainWindow;

namespace velmora {

class AppModel;
class Workspace;

// The key bindings of the one application filter; Quit from anywhere goes
// to the main window's quit flow. A binding that doesn't build aborts.
void register_key_bindings();
// The scene host's frame parts, then the workspace on the model as the
// window's root (not yet set as its central widget).
Workspace* create_workspace(AppModel* model, QMainWindow* window);
// Menus hang on the window in Qt, so this runs once the window exists.
void set_menu_bar(QMainWindow* window);
// The frame's own scenes.
void add_frame_scenes();

}  // namespace velmora
