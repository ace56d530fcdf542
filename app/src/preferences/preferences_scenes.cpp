// The Preferences' part of the scene host: the scenes open the dialog by
// the action and pick a section through the host.
#include "preferences/preferences_scenes.h"

#include "preferences/preferences_window.h"
#include "scene/scene.h"
#include "workspace/workspace.h"

namespace velmora {

void fill_preferences_scene_host(scene::Host& host) {
  host.preferences_section = [](QWidget* window, std::string_view section) {
    Workspace* ws = Workspace::of(window);
    if (!ws) return false;
    open_preferences_named(ws, std::string(section));
    return true;
  };
}

}  // namespace velmora
