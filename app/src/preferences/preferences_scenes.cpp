// How the Preferences dialog plugs into the workspace and the scene mode.
#include "model/app_model.h"
#include "preferences/preferences_window.h"
#include "scene/scene.h"
#include "workspace/hooks.h"
#include "workspace/workspace.h"

namespace velmora {
namespace {

WorkspaceHookRegistration open_hook([](WorkspaceHooks& h) {
  h.open_preferences = [](Workspace* workspace, int page) { open_preferences(workspace, page); };
});

scene::Steps open_at(const std::string& title) {
  using namespace scene;
  return Steps{
      wait_until([](QWidget* window) {
        auto* ws = Workspace::of(window);
        return ws && ws->model() && ws->model()->ready();
      }),
      run([title](Context& context) -> Failure {
        auto* ws = Workspace::of(context.window);
        if (!ws) return std::string("no workspace");
        open_preferences_named(ws, title);
        return std::nullopt;
      }),
      wait(400),
  };
}

scene::Registration general("preferences", [] { return open_at("General"); });
scene::Registration tools("preferences-tools", [] { return open_at("Tools"); });
scene::Registration appearance("preferences-appearance", [] { return open_at("Appearance"); });

}  // namespace
}  // namespace velmora
