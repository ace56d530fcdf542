/*
 * Fills a registry of named themes on first need and turns a theme's colour keys into QColor
 * values. The registry and the pointer to the theme in effect are function-local statics, and
 * every lookup by family runs the load first, so callers need no set-up order. Until a theme has
 * been set, the one in effect is the light theme of the family in the preferences.
 */
#include "themes/kit_themes.h"

#include <fmt/format.h>

#include <map>
#include <memory>
#include <string>

#include "client/log.h"
#include "base/prefs_store.h"

namespace velmora {
namespace {

struct Registry {
  // kit_theme returns references into this map, and current() may keep such an address, so entries
  // must not be erased or replaced after the load.
  std::map<std::string, KitTheme, std::less<>> themes;
  bool loaded = false;
};

Registry& registry() {
  static Registry r;
  return r;
}

// The kit's own themes, for a name that is not registered: neutral greys.
const KitTheme& default_theme(bool dark) {
  static const KitTheme light = [] {
    KitTheme t;
    t.name = "Default Light";
    t.colors = {{"background", "#FFFFFF"},           {"foreground", "#171717"},
                {"muted.foreground", "#737373"},     {"border", "#E5E5E5"},
                {"input.border", "#D4D4D4"},         {"primary.background", "#171717"},
                {"primary.foreground", "#FAFAFA"},   {"popover.background", "#FFFFFF"},
                {"popover.foreground", "#171717"},   {"secondary.background", "#F5F5F5"},
                {"secondary.foreground", "#171717"}, {"list.background", "#FFFFFF"},
                {"table.background", "#FFFFFF"},     {"link.foreground", "#2563EB"},
                {"danger.background", "#DC2626"},    {"success.background", "#16A34A"}};
    return t;
  }();
  static const KitTheme dark_theme = [] {
    KitTheme t;
    t.name = "Default Dark";
    t.dark = true;
    t.colors = {{"background", "#0A0A0A"},           {"foreground", "#FAFAFA"},
                {"muted.foreground", "#A3A3A3"},     {"border", "#262626"},
                {"input.border", "#404040"},         {"primary.background", "#FAFAFA"},
                {"primary.foreground", "#171717"},   {"popover.background", "#171717"},
                {"popover.foreground", "#FAFAFA"},   {"secondary.background", "#262626"},
                {"secondary.foreground", "#FAFAFA"}, {"list.background", "#0A0A0A"},
                {"table.background", "#171717"},     {"link.foreground", "#60A5FA"},
                {"danger.background", "#F87171"},    {"success.background", "#4ADE80"}};
    return t;
  }();
  return dark ? dark_theme : light;
}

// Returns the pointer by reference, so the setter can assign through it. It is null until a theme
// is set.
const KitTheme*& current() {
  static const KitTheme* c = nullptr;
  return c;
}

}  // namespace

void register_kit_themes() {
  Registry& r = registry();
  if (r.loaded) return;
  // Set before the reading, so a failed load is neither tried nor logged again by the lookups that
  // follow.
  r.loaded = true;
  auto themes = read_kit_themes(kit_themes_json());
  if (!themes) {
    log_message(LogLevel::Error, kThemesLogTarget,
                fmt::format("themes/kit-themes.json doesn't load: {}", themes.error()));
    return;
  }
  for (KitTheme& t : *themes) {
    std::string name = t.name;
    // Should two themes share a name, the later one replaces the earlier.
    r.themes[name] = std::move(t);
  }
}

const KitTheme& kit_theme(std::string_view family, bool dark) {
  // Views that paint before start-up registered the themes (tests of a
  // single page) still get the family's own colours.
  register_kit_themes();
  // "Forest" with dark set looks up "Forest Dark"; the match is exact, case included.
  std::string name = fmt::format("{} {}", family, dark ? "Dark" : "Light");
  auto it = registry().themes.find(name);
  if (it != registry().themes.end()) return it->second;
  return default_theme(dark);
}

const KitTheme& current_kit_theme() {
  if (current()) return *current();
  return kit_theme(current_family(current_prefs().theme).name, false);
}

bool theme_is_dark() { return current_kit_theme().dark; }

// Only the address is kept, so the theme must live as long as it is in effect. What kit_theme
// returns qualifies, since it has static storage; a local copy does not. Nothing is repainted from
// here.
void set_current_kit_theme(const KitTheme& theme) { current() = &theme; }

QColor kit_color(const KitTheme& theme, std::string_view key) {
  // The key's value is resolved first and then parsed; either step can come back empty, and the
  // result is then transparent rather than an error.
  auto value = resolve_palette_colour(theme.color(key));
  if (!value) return QColor(Qt::transparent);
  auto c = parse_colour(*value);
  if (!c) return QColor(Qt::transparent);
  return to_qcolor(*c);
}

QColor kit_color(std::string_view key) { return kit_color(current_kit_theme(), key); }

QColor to_qcolor(const Colour& c) { return QColor(c.red(), c.green(), c.blue(), c.alpha()); }

}  // namespace velmora
