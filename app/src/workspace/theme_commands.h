#pragma once

// The workspace's theme commands: "Switch Light and Dark" and the families
// of the "Theme" submenu.

class QMenu;

namespace velmora {

class Workspace;

// Flips the appearance between light and dark, saves and applies it.
void toggle_dark_mode(Workspace* workspace);
// Adds the theme families to the "Theme" submenu (before the appearance items).
void fill_theme_families(Workspace* workspace, QMenu* menu);

}  // namespace velmora
