// How the Preferences dialog plugs into the workspace and the scene mode:
// the scenes open it by the action and pick a section through the host.
#include "preferences/preferences_window.h"

#include <algorithm>

#include "appearance/appearance.h"
#include "scene/scene.h"
#include "workspace/hooks.h"
#include "workspace/workspace.h"

namespace velmora {

void install_preferences_scene_host() {
  scene::Host h = scene::host();
  h.preferences_section = [](QWidget* window, std::string_view section) {
    Workspace* ws = Workspace::of(window);
    if (!ws) return false;
    open_preferences_named(ws, std::string(section));
    return true;
  };
  scene::set_host(std::move(h));
}

namespace {

WorkspaceHookRegistration open_hook([](WorkspaceHooks& h) {
  // The hook still takes the page's number; out-of-range numbers open the
  // nearest page.
  h.open_preferences = [](Workspace* workspace, int page) {
    open_preferences(workspace, static_cast<PreferencesPage>(std::clamp(page, 0, kPreferencesPageCount - 1)));
  };
});

}  // namespace
}  // namespace velmora
