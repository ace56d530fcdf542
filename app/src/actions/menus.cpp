/*
 * Turns the menu tables into Qt menus whose items run their actions through dispatch_action. An
 * item's text is its escaped label, then a tab and the bound key if there is one. Menu bar items
 * that mirror a preference also get a check mark, which is read from the preferences each time
 * instead of being left to Qt's toggling.
 */
#include "actions/menus.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

#include "actions/dispatch.h"
#include "actions/key_filter.h"
#include "base/prefs_store.h"
#include "ui/icons.h"
#include "workspace/menus.h"

namespace velmora {

QString menu_escape(const QString& title) {
  QString out = title;
  out.replace("&", "&&");
  return out;
}

namespace {

QString item_text(std::string_view label, workspace::ActionId action) {
  QString text = menu_escape(QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size())));
  QString keys = workspace_shortcut_label(action);
  // workspace_shortcut_label looks only in the "Workspace" context, so the copy key's text is
  // fixed here and doesn't follow the keymap.
  if (action == workspace::ActionId::InputCopy) keys = "Ctrl+C";
  if (!keys.isEmpty()) text += "\t" + keys;
  return text;
}

}  // namespace

namespace {

// A toggling item's check mark is the preference's value: set again after
// every change of the preferences and when its menu opens, so that a key or
// the reader's own button that flipped it is shown too.
void sync_check(QAction* a, workspace::ActionId id) {
  if (std::optional<bool> on = workspace::menu_item_checked(id, current_prefs())) a->setChecked(*on);
}

}  // namespace

void build_menu_bar(QMenuBar* bar) {
  for (const workspace::Menu& m : workspace::menu_bar()) {
    QMenu* menu = bar->addMenu(menu_escape(QString::fromUtf8(m.title.data(), m.title.size())));
    for (const workspace::MenuItem& item : m.items) {
      if (item.separator()) {
        menu->addSeparator();
        continue;
      }
      QAction* a = menu->addAction(item_text(item.label, *item.action));
      a->setObjectName(QString::fromUtf8(workspace::action_name(*item.action).data()));
      workspace::ActionId id = *item.action;
      // Qt flips a checkable action before it emits triggered. Syncing after the dispatch puts the
      // mark back to the preference's value when the action left that unchanged.
      QObject::connect(a, &QAction::triggered, bar, [a, id] {
        dispatch_action(id);
        sync_check(a, id);
      });
      // This tests whether the item has a preference at all, not whether it is on: a contained
      // false still makes the item checkable.
      if (workspace::menu_item_checked(id, current_prefs())) {
        a->setCheckable(true);
        sync_check(a, id);
        QObject::connect(&PrefsStore::instance(), &PrefsStore::changed, a, [a, id] { sync_check(a, id); });
        QObject::connect(menu, &QMenu::aboutToShow, a, [a, id] { sync_check(a, id); });
      }
    }
  }
}

void build_app_menu(QMenu* menu, QWidget* from, const std::function<void(QMenu*)>& fill_theme) {
  QPointer<QWidget> origin(from);
  for (const workspace::AppMenuItem& item : workspace::app_menu()) {
    if (item.separator) {
      menu->addSeparator();
      continue;
    }
    QString label = menu_escape(QString::fromUtf8(item.label.data(), item.label.size()));
    QIcon icon = item.icon.empty() ? QIcon() : ui::icon(QString::fromUtf8(item.icon.data(), item.icon.size()));
    if (item.theme_submenu) {
      QMenu* sub = menu->addMenu(icon, label);
      sub->setObjectName("theme-menu");
      if (fill_theme) fill_theme(sub);
      continue;
    }
    QAction* a = menu->addAction(icon, item_text(item.label, *item.action));
    workspace::ActionId id = *item.action;
    // The QPointer turns null if the starting widget is deleted while the menu lives on;
    // dispatch_action then falls back to the focus widget.
    QObject::connect(a, &QAction::triggered, menu, [id, origin] { dispatch_action(id, origin); });
  }
}

}  // namespace velmora
