// The workspace's theme commands: the families of the "Theme" submenu and
// "Switch Light and Dark".
#include "workspace/theme_commands.h"

#include <QAction>
#include <QMenu>

#include "base/prefs_store.h"
#include "themes/kit_themes.h"

namespace velmora {
namespace {

QString escape_ampersands(QString text) { return text.replace('&', "&&"); }

}  // namespace

void toggle_dark_mode() { PrefsStore::instance().switch_light_dark(theme_is_dark()); }

void fill_theme_families(QMenu* menu) {
  const std::string current = current_family(current_prefs().theme).name;
  for (const Family& family : families()) {
    QAction* a = menu->addAction(escape_ampersands(QString::fromStdString(family.name)));
    a->setCheckable(true);
    a->setChecked(family.name == current);
    std::string name = family.name;
    QObject::connect(a, &QAction::triggered, menu, [name] { PrefsStore::instance().set_theme(name); });
  }
}
}  // namespace velmora
