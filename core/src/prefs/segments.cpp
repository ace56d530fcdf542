/*
 * Reads a theme's colour keys into finished colour texts for a two-part switch, and measures the
 * contrast of two colours by the WCAG formula.
 */
#include "prefs/segments.h"

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

// A key that gives no colour becomes fully transparent, so callers get a usable colour text.
std::string resolved(const KitTheme& theme, std::string_view key) {
  auto value = resolve_palette_colour(theme.color(key));
  return value ? *value : std::string("#00000000");
}

// Undoes the sRGB curve, 0 to 0 and 255 to 1; bytes up to 10 take the straight part.
double linear(std::uint8_t byte) {
  double c = byte / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

}  // namespace

// The open segment takes the accent: a raised surface alone differs too
// little from the track in the dark themes.
SegmentColours segment_colours(const KitTheme& theme) {
  SegmentColours s;
  s.track = resolved(theme, "tab_bar.segmented.background");
  s.selected_bg = resolved(theme, "primary.background");
  s.selected_fg = resolved(theme, "primary.foreground");
  s.selected_hover_bg = resolved(theme, "primary.hover.background");
  s.other_bg = s.track;
  s.other_fg = resolved(theme, "foreground");
  s.other_hover_bg = resolved(theme, "secondary.hover.background");
  s.border = resolved(theme, "border");
  return s;
}

double relative_luminance(const Colour& c) {
  return 0.2126 * linear(c.red()) + 0.7152 * linear(c.green()) + 0.0722 * linear(c.blue());
}

double contrast_ratio(const Colour& a, const Colour& b) {
  double la = relative_luminance(a), lb = relative_luminance(b);
  // The 0.05 keeps the divisor above zero: white on black gives 1.05 / 0.05 = 21.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace velmora
