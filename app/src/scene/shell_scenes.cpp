// The scenes the shell can show by itself: page switches and dialogs that
// are opened by dispatching an action. Pages add their own scenes.
#include "scene/scene.h"

namespace velmora::scene {
namespace {

Registration quit_scene("quit", [] {
  return Steps{show_page(0), dispatch("velmora::Quit"), wait(400)};
});

Registration about_scene("about", [] { return Steps{dispatch("velmora::ShowAbout"), wait(400)}; });

Registration shortcuts_scene("shortcuts", [] {
  return Steps{dispatch("velmora::ShowShortcuts"), wait(400)};
});

Registration preferences_scene("preferences", [] {
  return Steps{dispatch("velmora::OpenPreferences"), wait(400)};
});

}  // namespace
}  // namespace velmora::scene
