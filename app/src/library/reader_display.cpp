/*
 * Supplies the reader's size, switches and colours through one static table of functions, filled
 * from the preferences store on first use. The free functions look up their entry at each call, so
 * a replaced entry counts from the next call on, and an empty one gives a default. The hub passes
 * the store's change signal on as its own.
 */
#include "library/reader_display.h"

#include <QApplication>
#include <QPalette>

#include <cmath>

#include "base/prefs_store.h"
#include "prefs/themes.h"
#include "themes/kit_themes.h"

namespace velmora {

namespace {

ReaderColors default_colors(bool dark) {
  const Tokens& t = current_family(current_prefs().theme).tokens(dark);
  return {to_qcolor(t.paper), to_qcolor(t.rail), to_qcolor(t.mark), to_qcolor(t.mark_current), to_qcolor(t.tick)};
}

ReaderDisplay make_default() {
  ReaderDisplay d;
  d.reader_size = [] { return static_cast<double>(current_prefs().reader_size); };
  d.timestamps = [] { return current_prefs().timestamps; };
  d.minimap = [] { return current_prefs().minimap; };
  d.set_timestamps = [](bool on) { PrefsStore::instance().set_timestamps(on); };
  d.toggle_timestamps = [] { PrefsStore::instance().toggle_timestamps(); };
  d.toggle_minimap = [] { PrefsStore::instance().toggle_minimap(); };
  d.colors = default_colors;
  return d;
}

}  // namespace

ReaderDisplay& reader_display() {
  static ReaderDisplay d = make_default();
  return d;
}

ReaderDisplayHub* ReaderDisplayHub::instance() {
  // Built on the first call and never deleted; the store's changes are passed on only from then
  // on.
  static ReaderDisplayHub* hub = [] {
    auto* h = new ReaderDisplayHub;
    QObject::connect(&PrefsStore::instance(), &PrefsStore::changed, h, &ReaderDisplayHub::notify);
    return h;
  }();
  return hub;
}

double reader_text_size() {
  // A size that is not finite or lies outside 8 to 64 becomes 18 rather than the nearest bound: 7
  // gives 18, not 8.
  const double s = reader_display().reader_size ? reader_display().reader_size() : 18.0;
  return std::isfinite(s) && s >= 8 && s <= 64 ? s : 18.0;
}

bool reader_timestamps() { return reader_display().timestamps ? reader_display().timestamps() : true; }
bool reader_minimap() { return reader_display().minimap ? reader_display().minimap() : true; }

bool palette_is_dark() { return theme_is_dark(); }

ReaderColors reader_colors() {
  const bool dark = palette_is_dark();
  return reader_display().colors ? reader_display().colors(dark) : default_colors(dark);
}

}  // namespace velmora
