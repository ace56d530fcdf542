#pragma once

// What the workspace's commands reach in subsystems that plug in from their
// own files (palette, preferences and appearance, updates, quit flow).
// Every hook is optional; an empty one does nothing, except where a default
// is told below.

#include <QString>

#include <functional>

class QMenu;

namespace velmora {

class Workspace;

struct WorkspaceHooks {
  std::function<void(Workspace*)> open_palette;
  std::function<void(Workspace*, int section)> open_preferences;
  // Flips the appearance between light and dark, saves and applies it.
  std::function<void(Workspace*)> toggle_dark_mode;
  // "system", "light" or "dark": stores, saves and applies.
  std::function<void(Workspace*, const QString& appearance)> set_appearance;
  std::function<QString()> current_appearance;
  // Adds the theme families to the "Theme" submenu (before the appearance items).
  std::function<void(Workspace*, QMenu*)> fill_theme_families;
  std::function<void(int step)> reader_text_size;  // +1 larger, -1 smaller
  std::function<void()> toggle_timestamps;
  std::function<void()> toggle_minimap;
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

WorkspaceHooks& workspace_hooks();

struct WorkspaceHookRegistration {
  explicit WorkspaceHookRegistration(const std::function<void(WorkspaceHooks&)>& fill) { fill(workspace_hooks()); }
};

}  // namespace velmora
