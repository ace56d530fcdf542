#pragma once

// Making the current family and light or dark take effect: the theme in
// effect becomes the application's QPalette plus a style sheet built from
// its colour keys. "System" follows the desktop's colour scheme, read from
// the desktop portal over D-Bus (light when there is none).

#include <QObject>
#include <QPalette>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

#include "prefs/themes.h"
#include "ui/appearance_notifier.h"

namespace velmora {

class DesktopPortal;

// Whether the desktop prefers dark now; none when it can't tell (light).
using DarkSource = std::function<std::optional<bool>()>;

// The appearance in effect: the current family and mode made the
// application's. Start-up makes the program's one; a test makes its own,
// with a desktop of its own. From its first apply() on it applies again on
// each change of the preferences, and of the desktop's colour scheme when
// it asks the portal.
class LiveAppearance : public QObject {
  Q_OBJECT
 public:
  // Without a source, the desktop portal is asked once and then followed
  // by its change signal.
  explicit LiveAppearance(DarkSource desktop = {}, QObject* parent = nullptr);
  ~LiveAppearance() override;

  // Applies the current family and mode. Reads VELMORA_THEME and
  // VELMORA_APPEARANCE anew each time. Nothing is re-applied while the
  // theme in effect stays the same, unless `force`.
  void apply(bool force = false);
  // Whether the desktop prefers dark now.
  bool systemPrefersDark();

 private:
  DarkSource desktop_;
  DesktopPortal* portal_ = nullptr;
  bool following_prefs_ = false;
  // The theme last applied.
  std::string family_;
  bool dark_ = false;
  bool applied_ = false;
};

// The Fusion style and the kit themes, once at start-up before the first
// appearance is applied.
void install_themes();

// The palette and the style sheet of one theme.
QPalette palette_for(const KitTheme& theme);
QString style_sheet_for(const KitTheme& theme);

}  // namespace velmora
