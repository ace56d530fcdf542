// How the Preferences and Keyboard Shortcuts cards arrange themselves in a
// narrow or short window, decided from sizes alone.
#pragma once

namespace velmora {

// Below this dialog width a 150 px page list leaves the settings too little
// room: the pages become a row of icons above the settings.
inline constexpr int kPreferencesCompactBelow = 520;
bool preferences_compact(int dialog_width);

// The body height the card uses: the framed height, lowered when the room the
// window leaves for the card cannot also hold its title and buttons
// (`chrome`), but never below kBodyFloor.
inline constexpr int kBodyFloor = 160;
int fitted_body_height(int framed_height, int room, int chrome);

// Whether a settings row puts its control under its text instead of beside
// it: beside the control the text must keep its one-line minimum
// (`text_min`) and kRowTextMin px, or its natural width when that is less.
inline constexpr int kRowTextMin = 160;
bool row_stacks(int row_width, int text_min, int text_natural, int control_width, int gap);

// Columns of a grid of cards at least `min_card` wide with `gap` between
// them, at most `most`, at least one.
int card_columns(int width, int min_card, int gap, int most);

}  // namespace velmora
