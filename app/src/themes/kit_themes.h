#pragma once

// The registry of widget themes ("Forest Dark"), filled once at start-up
// from the compiled-in "themes/kit-themes.json", and the colours the views
// read from the theme in effect.

#include <QColor>
#include <QString>

#include <string_view>

#include "prefs/themes.h"

namespace velmora {

// Loads the twelve themes; on a fault logs "themes/kit-themes.json doesn't
// load: {}" and leaves only the default themes.
void register_kit_themes();
// "{family} Light" / "{family} Dark", else the default theme of that mode.
const KitTheme& kit_theme(std::string_view family, bool dark);

// The theme in effect (set by the LiveAppearance) and its mode.
const KitTheme& current_kit_theme();
bool theme_is_dark();
void set_current_kit_theme(const KitTheme& theme);

// A colour key of the theme in effect; transparent when it has none.
QColor kit_color(std::string_view key);
QColor kit_color(const KitTheme& theme, std::string_view key);
QColor to_qcolor(const Colour& c);

}  // namespace velmora
