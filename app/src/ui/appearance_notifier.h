#pragma once

#include <QObject>

namespace velmora {

// Emits changed() after the theme in effect changed (views that paint
// tokens repaint). Just before it, sheetsChanged() is for widgets that
// redo style sheets of their own: setting a sheet re-polishes the widget
// and its children, which would undo palettes set earlier in the switch.
// Here, below the widgets that follow it; the appearance module emits it.
class AppearanceNotifier : public QObject {
  Q_OBJECT
 public:
  static AppearanceNotifier& instance();
 signals:
  void sheetsChanged();
  void changed();
};

}  // namespace velmora
