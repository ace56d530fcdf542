// The colours of a segmented switch (the main window's Transcribe | Library
// switch) in a widget theme, and the contrast measure that keeps its open
// segment apart from the other one in every theme.
#pragma once

#include <string>

#include "prefs/themes.h"

namespace velmora {

// Colour texts ("#RRGGBB"), resolved from the theme's colour keys.
struct SegmentColours {
  std::string track;        // behind both segments
  std::string selected_bg;  // the open page's segment
  std::string selected_fg;
  std::string selected_hover_bg;
  std::string other_bg;  // the other segment: the track shows through
  std::string other_fg;
  std::string other_hover_bg;
  std::string border;
};
SegmentColours segment_colours(const KitTheme& theme);

// WCAG relative luminance of a colour's red, green and blue (alpha is not
// looked at), and the contrast ratio of two colours, 1 to 21.
double relative_luminance(const Colour& c);
double contrast_ratio(const Colour& a, const Colour& b);

// The least contrast the switch keeps: between its two segments (the
// non-text contrast asked of controls) and of each label on its segment.
inline constexpr double kSegmentContrast = 3.0;
inline constexpr double kSegmentTextContrast = 4.5;

}  // namespace velmora
