/*
 * Turns pixel sizes into layout choices with small functions that keep no state.
 */
#include "prefs/card_layout.h"

#include <algorithm>

namespace velmora {

bool preferences_compact(int dialog_width) { return dialog_width < kPreferencesCompactBelow; }

int fitted_body_height(int framed_height, int room, int chrome) {
  return std::max(kBodyFloor, std::min(framed_height, room - chrome));
}

bool row_stacks(int row_width, int text_min, int text_natural, int control_width, int gap) {
  if (control_width <= 0) return false;
  const int beside = row_width - control_width - gap;
  return beside < std::max(text_min, std::min(text_natural, kRowTextMin));
}

int card_columns(int width, int min_card, int gap, int most) {
  if (min_card <= 0) return std::max(1, most);
  // One gap is added to the width because n cards have only n - 1 gaps between them: 620 px with
  // 200 px cards and a 10 px gap gives 630 / 210 = 3.
  int n = (width + gap) / (min_card + gap);
  return std::clamp(n, 1, std::max(1, most));
}

}  // namespace velmora
