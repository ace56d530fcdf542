#pragma once

// Making the current family and light or dark take effect: the theme in
// effect becomes the application's QPalette plus a style sheet built from
// its colour keys. "System" follows the desktop's colour scheme, read from
// the desktop portal over D-Bus (light when there is none).

#include <QObject>
#include <QPalette>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

#include "prefs/themes.h"
#include "ui/appearance_notifier.h"

namespace velmora {

// Applies the current family and mode. Reads VELMORA_THEME and
// VELMORA_APPEARANCE anew each time. Nothing is re-applied while the theme
// in effect stays the same, unless `force`.
void apply_appearance(QWidget* window = nullptr, bool force = false);

// The Fusion style and the kit themes, once at start-up before the first
// appearance is applied.
void install_themes();

// Whether the desktop prefers dark now. Tests replace the source; the
// default asks the portal once and then follows its change signal.
bool system_prefers_dark();
void set_system_dark_source(std::function<std::optional<bool>()> source);

// The palette and the style sheet of one theme.
QPalette palette_for(const KitTheme& theme);
QString style_sheet_for(const KitTheme& theme);

}  // namespace velmora
