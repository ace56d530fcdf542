#pragma once

// What the reader reads of the interface preferences and the colour
// family: its text size, timestamps and minimap switches, and the family
// tokens it paints with. By default they come from the preferences store
// and the current family; tests may put other functions in place.

#include <QColor>
#include <QObject>

#include <functional>

namespace velmora {

struct ReaderColors {
  QColor paper, rail, mark, mark_current, tick;
};

struct ReaderDisplay {
  std::function<double()> reader_size;
  std::function<bool()> timestamps;
  std::function<bool()> minimap;
  std::function<void(bool on)> set_timestamps;
  std::function<void()> toggle_timestamps;
  std::function<void()> toggle_minimap;
  // The family tokens of the light or the dark set.
  std::function<ReaderColors(bool dark)> colors;
};

ReaderDisplay& reader_display();

// Emits changed() so that every reader redraws.
class ReaderDisplayHub : public QObject {
  Q_OBJECT
 public:
  static ReaderDisplayHub* instance();
  void notify() { emit changed(); }
 signals:
  void changed();
};

// Readers of the current values.
double reader_text_size();
bool reader_timestamps();
bool reader_minimap();
// Whether the kit's palette is dark now.
bool palette_is_dark();
ReaderColors reader_colors();

}  // namespace velmora
