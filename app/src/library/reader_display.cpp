#include "library/reader_display.h"

#include <QApplication>
#include <QPalette>

#include <cmath>

namespace velmora {

namespace {

struct Memory {
  double size = 18.0;
  bool timestamps = true;
  bool minimap = true;
};

Memory& memory() {
  static Memory m;
  return m;
}

ReaderColors default_colors(bool dark) {
  if (dark) return {QColor("#1b1d21"), QColor("#2a2d33"), QColor(250, 204, 21, 90), QColor("#f59e0b"), QColor("#a8a29e")};
  return {QColor("#fdfcf9"), QColor("#ecebe6"), QColor(250, 204, 21, 110), QColor("#f59e0b"), QColor("#a8a29e")};
}

ReaderDisplay make_default() {
  ReaderDisplay d;
  d.reader_size = [] { return memory().size; };
  d.timestamps = [] { return memory().timestamps; };
  d.minimap = [] { return memory().minimap; };
  d.set_timestamps = [](bool on) {
    memory().timestamps = on;
    ReaderDisplayHub::instance()->notify();
  };
  d.toggle_timestamps = [] {
    memory().timestamps = !memory().timestamps;
    ReaderDisplayHub::instance()->notify();
  };
  d.toggle_minimap = [] {
    memory().minimap = !memory().minimap;
    ReaderDisplayHub::instance()->notify();
  };
  d.colors = default_colors;
  return d;
}

}  // namespace

ReaderDisplay& reader_display() {
  static ReaderDisplay d = make_default();
  return d;
}

ReaderDisplayHub* ReaderDisplayHub::instance() {
  static auto* hub = new ReaderDisplayHub;
  return hub;
}

double reader_text_size() {
  const double s = reader_display().reader_size ? reader_display().reader_size() : 18.0;
  return std::isfinite(s) && s >= 8 && s <= 64 ? s : 18.0;
}

bool reader_timestamps() { return reader_display().timestamps ? reader_display().timestamps() : true; }
bool reader_minimap() { return reader_display().minimap ? reader_display().minimap() : true; }

bool palette_is_dark() {
  const QPalette pal = QApplication::palette();
  return pal.color(QPalette::Window).lightness() < pal.color(QPalette::WindowText).lightness();
}

ReaderColors reader_colors() {
  const bool dark = palette_is_dark();
  return reader_display().colors ? reader_display().colors(dark) : default_colors(dark);
}

}  // namespace velmora
