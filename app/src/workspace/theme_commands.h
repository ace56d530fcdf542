#pragma once

// The workspace's theme commands: "Switch Light and Dark" and the families
// of the "Theme" submenu. Both change the stored preferences; the
// appearance in effect follows them.

class QMenu;

namespace velmora {

// Flips the appearance between light and dark and saves it.
void toggle_dark_mode();
// Adds the theme families to the "Theme" submenu (before the appearance items).
void fill_theme_families(QMenu* menu);

}  // namespace velmora
