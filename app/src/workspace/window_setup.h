#pragma once

// The frame's steps of start-up, in the order start-up takes them.

class QMainWindow;

namespace velmora::scene {
struct Host;
}

namespace velmora {

// The key bindings of the one application filter; Quit from anywhere goes
// to the main window's quit flow. A binding that doesn't build aborts.
void register_key_bindings();
// The scene host's frame parts: page switches, actions by name and
// whether the Library has settled (unless a page said so already).
void fill_frame_scene_host(scene::Host& host);
// Menus hang on the window in Qt, so this runs once the window exists.
void set_menu_bar(QMainWindow* window);
// The frame's own scenes.
void add_frame_scenes();

}  // namespace velmora
