#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "prefs/prefs.h"
#include "workspace/actions.h"

namespace velmora::workspace {

// One menu item; an item without an action is a separator.
struct MenuItem {
  std::string_view label;
  std::optional<ActionId> action;
  bool separator() const { return !action; }
};

struct Menu {
  std::string_view title;
  std::vector<MenuItem> items;
};

// The menu bar, five menus in order.
const std::vector<Menu>& menu_bar();

// The check mark of a menu item that turns something on and off, read from
// the interface preferences; none for an item that doesn't toggle.
std::optional<bool> menu_item_checked(ActionId action, const Prefs& prefs);

// The application menu of the title bar's "main-menu" button. The "Theme"
// entry is a submenu the workspace fills; it carries no action.
struct AppMenuItem {
  std::string_view label;
  std::string_view icon;  // icon name, empty for none
  std::optional<ActionId> action;
  bool separator = false;
  bool theme_submenu = false;
};
const std::vector<AppMenuItem>& app_menu();

}  // namespace velmora::workspace
