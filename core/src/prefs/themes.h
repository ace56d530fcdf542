// The six colour families, each with a light and a dark set of tokens, and
// the twelve widget themes derived from them. Two documents are compiled
// in: "themes/tokens.json" (the families) and "themes/kit-themes.json" (the
// widget themes, generated from the tokens by the rule table in themes.cpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "protocol/result.h"

namespace velmora {

inline constexpr std::string_view kThemesLogTarget = "velmora_gui::themes";

// Hue (a fraction of a turn, 0 up to 1), saturation, lightness and alpha,
// each 0..1; `rgba` keeps the bytes the colour was read from (0xRRGGBBAA).
struct Colour {
  float h = 0, s = 0, l = 0, a = 1;
  std::uint32_t rgba = 0x000000FF;
  std::uint8_t red() const { return std::uint8_t(rgba >> 24); }
  std::uint8_t green() const { return std::uint8_t(rgba >> 16); }
  std::uint8_t blue() const { return std::uint8_t(rgba >> 8); }
  std::uint8_t alpha() const { return std::uint8_t(rgba); }
  friend bool operator==(const Colour&, const Colour&) = default;
};

// "#RRGGBB" or "#RRGGBBAA", either case; otherwise "bad colour {text}".
Result<Colour> parse_colour(std::string_view text);
// Channels in 0..1 to hue, saturation, lightness (alpha carried over).
Colour rgb_to_hsl(float r, float g, float b, float a);

struct Tokens {
  Colour bg, surface, text, text_muted, accent, mark, mark_current, wave_dim, paper, rail, tick;
  friend bool operator==(const Tokens&, const Tokens&) = default;
};

struct Family {
  std::string name;
  std::string description;
  Tokens light;
  Tokens dark;
  const Tokens& tokens(bool dark_mode) const { return dark_mode ? dark : light; }
};

// The compiled-in documents; copies are kept in prefs/themes/ and a test
// checks that they match.
std::string_view tokens_json();
// Generated once from tokens_json() by the rule table.
const std::string& kit_themes_json();

// Reads a tokens document: the root's "families" array; in each family the
// four keys are required and others skipped; the eleven token keys are
// required, the others skipped; every token goes through parse_colour.
Result<std::vector<Family>> read_families(std::string_view json);

// The family list, read from tokens_json() once; on a fault it is empty
// and "themes/tokens.json doesn't read: {}" is logged as an error.
const std::vector<Family>& families();

// The family whose name equals `name` without regard to ASCII case; else
// the one named exactly "Velmora"; else the first. The list must not be empty.
const Family& family_by_name(const std::vector<Family>& list, std::string_view name);
const Family& family_by_name(std::string_view name);

// VELMORA_THEME when it is set, valid UTF-8 and not empty; else the
// preference's theme name; both through family_by_name.
const Family& current_family(std::string_view preferred_theme);
// VELMORA_APPEARANCE: true for exactly "dark", false for exactly "light",
// none otherwise. Read anew at every call.
std::optional<bool> appearance_override();

// One widget theme: "Forest Dark", its mode and its colour keys in
// alphabetical order, each value a colour text or a palette name
// ("blue-600", "neutral-200/60").
struct KitTheme {
  std::string name;
  bool dark = false;
  std::vector<std::pair<std::string, std::string>> colors;
  // The value of a colour key, or empty when the theme has none.
  std::string_view color(std::string_view key) const;
};

// The twelve themes from a tokens document, for each family its light then
// its dark theme.
Result<std::vector<KitTheme>> generate_kit_themes(std::string_view tokens_document);
// The document text of the themes (two-space indentation, final newline).
std::string render_kit_themes(const std::vector<KitTheme>& themes);
Result<std::vector<KitTheme>> read_kit_themes(std::string_view json);

// The kit's palette names to colour texts ("blue-600" → "#2563EB",
// "neutral-200/60" → "#E5E5E599"); a colour text comes back unchanged;
// none for an unknown name.
std::optional<std::string> resolve_palette_colour(std::string_view value);

}  // namespace velmora
