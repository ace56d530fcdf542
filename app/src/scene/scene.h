#pragma once

// Scene mode: VELMORA_SCENE=NAME puts the window into a named state, logs
// "scene ready: NAME" and leaves the program running. Scenes are lists of
// steps added by name; each module adds its own from one function that
// start-up calls (add_scenes in startup/app_start.h):
//
//   add_scene("library", [] {
//     return Steps{show_page(AppPage::Library), wait_for_library(), wait(400)};
//   });
//
// A Driver plays them. The frame and the pages fill in its Host, so that
// the steps can switch pages and dispatch actions without this module
// knowing the frame.

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "workspace/app_page.h"

namespace velmora {
class AppModel;
}

namespace velmora::scene {

// What the frame and the pages supply.
struct Host {
  std::function<bool(QWidget* window, AppPage page)> show_page;
  std::function<bool(QWidget* window, std::string_view action)> dispatch;
  // Whether the library page has shown its first list.
  std::function<bool(QWidget* window)> library_ready;
  // Runs a search on the library page with the query.
  std::function<bool(QWidget* window, std::string_view query)> search_library;
  // Turns the library's topic groups on.
  std::function<bool(QWidget* window)> show_groups;
  // Selects a section of the open preferences ("Tools", "Appearance").
  std::function<bool(QWidget* window, std::string_view section)> preferences_section;
};

// What the steps of one run see.
struct Context {
  QPointer<QWidget> window;
  AppModel* model = nullptr;
  std::string name;
  std::function<bool()> quitting;  // true once the quit flow has begun
  Host host;                       // the driver's
};

// A step's failure text, or none.
using Failure = std::optional<std::string>;

struct Step {
  enum class Kind { Wait, WaitUntil, Do };
  Kind kind = Kind::Do;
  int ms = 0;                                             // Wait
  std::function<bool(const Context& context)> condition;  // WaitUntil
  int limit_ms = 0;                                       // WaitUntil: 0 = the driver's limit
  std::function<Failure(Context& context)> action;        // Do
  bool tolerant = false;                                  // Do: runs even when the window is gone or the app quits
};
using Steps = std::vector<Step>;

Step wait(int ms);
// Polls every 100 ms; fails with "timed out" after more than 10 s (the
// driver's timing).
Step wait_until(std::function<bool(QWidget* window)> condition);
// The same with its own limit, for waits on real work.
Step wait_until(std::function<bool(QWidget* window)> condition, int limit_ms);
// Until the host says the library page has shown its first list; at once
// when the host can't tell.
Step wait_for_library();
Step run(std::function<Failure(Context& context)> action);
// Failures are ignored.
Step show_page(AppPage page);
// Dispatches an action by its name ("velmora::OpenPalette"); failures ignored.
Step dispatch(std::string action);

using Builder = std::function<Steps()>;
// Adds (or replaces) a scene.
void add_scene(std::string name, Builder builder);
std::optional<Steps> find_scene(std::string_view name);
std::vector<std::string> scene_names();

// The scenes no page owns (shell_scenes.cpp).
void add_shell_scenes();

// Timing of the bounded wait; tests shorten it.
struct Timing {
  int poll_ms = 100;
  int limit_ms = 10000;
};

// Plays scenes on a window with its host and timing. Start-up makes the
// program's and has the frame and the pages fill its host; a test makes
// its own. A run keeps a copy of both.
struct Driver {
  Host host;
  Timing timing;

  // Reads VELMORA_SCENE and, when it names a scene, runs it on the window.
  // Logs "scene {}: {}" on failure and "scene ready: {}" in every case.
  void start(QWidget* window, AppModel* model, std::function<bool()> quitting) const;
  // Runs the named scene; `done` is called after "scene ready" was logged.
  void run(std::string name, QWidget* window, AppModel* model, std::function<bool()> quitting,
           std::function<void()> done = nullptr) const;
};

}  // namespace velmora::scene
