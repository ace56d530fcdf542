#pragma once

// What a workspace is made from, given to its constructor by whoever makes
// it: start-up names the program's parts (startup/app_start.h), a test
// gives its own. The commands reach the subsystems built on the workspace
// (palette, Preferences, updates, the quit flow); an empty one does
// nothing, except where a default is told below.

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

#include "prefs/preferences.h"
#include "workspace/backend.h"

namespace velmora {

class AppModel;
class Workspace;

struct WorkspaceCommands {
  std::function<void(Workspace*)> open_palette;
  std::function<void(Workspace*, PreferencesPage page)> open_preferences;
  std::function<void(bool asked_by_user)> check_for_updates;
  std::function<bool()> update_ready;
  std::function<QString()> updates_status;
  // The last step of quitting: installs a downloaded update (restart flag).
  std::function<void(bool restart)> update_on_quit;
  // The quit flow: true when the window may close at once. Default: asks
  // "Stop the transcription?" while a job runs.
  std::function<bool(Workspace*)> start_quit;
  // Closes the window after the quit flow allowed it. Default: marks the
  // model quitting and quits the application.
  std::function<void(Workspace*)> quit_close_step;
};

// Makes a page as a child of the workspace; the page implements its
// interface of workspace/pages.h.
using PageFactory = std::function<QWidget*(AppModel* model, Workspace* workspace)>;

struct WorkspaceParts {
  // Without a factory (or when it gives none) the page stays blank.
  PageFactory transcribe_page;
  PageFactory library_page;
  WorkspaceCommands commands;
  // Null: the workspace is backed by the model.
  std::unique_ptr<WorkspaceBackend> backend;
};

}  // namespace velmora
