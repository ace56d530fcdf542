#pragma once

#include <QString>

#include <functional>

class QMenu;
class QMenuBar;
class QWidget;

namespace velmora {

// "&" in a title would mark a mnemonic; shown titles keep it as written.
QString menu_escape(const QString& title);

// Fills the menu bar from the table; items dispatch their actions from the
// focus widget. The shortcut text beside an item is display only.
void build_menu_bar(QMenuBar* bar);

// Fills the title bar's application menu. `fill_theme` builds the "Theme"
// submenu (theme families and appearance items); `from` is where the
// dispatch starts.
void build_app_menu(QMenu* menu, QWidget* from, const std::function<void(QMenu*)>& fill_theme);

}  // namespace velmora
