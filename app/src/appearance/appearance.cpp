#include "appearance/appearance.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QPointer>
#include <QStyleFactory>
#include <QWidget>

#include <cstdlib>
#include <vector>

#include "base/prefs_store.h"
#include "prefs/segments.h"
#include "themes/kit_themes.h"

namespace velmora {

namespace {

constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kPortalSettings = "org.freedesktop.portal.Settings";
constexpr const char* kAppearanceNamespace = "org.freedesktop.appearance";
constexpr const char* kColorScheme = "color-scheme";

// 1 is "prefer dark"; 0 (no preference) and 2 (prefer light) are light.
std::optional<bool> scheme_is_dark(const QVariant& value) {
  QVariant v = value;
  while (v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>())
    v = v.value<QDBusVariant>().variant();
  bool ok = false;
  uint scheme = v.toUInt(&ok);
  if (!ok) return std::nullopt;
  return scheme == 1;
}

}  // namespace

// Listens to the portal's SettingChanged so that System follows a switch
// of the desktop while the program runs.
class DesktopPortal : public QObject {
  Q_OBJECT
 public:
  DesktopPortal(std::function<void()> changed, QObject* parent) : QObject(parent), changed_(std::move(changed)) {}

  std::optional<bool> dark;
  bool asked = false;

  // Asks once a session bus is there; without one, light, without a word.
  void start() {
    if (asked) return;
    // Checking the address first keeps Qt from trying to start a bus.
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    asked = true;
    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPortalSettings, "Read");
    call << QString(kAppearanceNamespace) << QString(kColorScheme);
    QDBusMessage reply = bus.call(call, QDBus::Block, 800);
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
      dark = scheme_is_dark(reply.arguments().first());
    bus.connect(kPortalService, kPortalPath, kPortalSettings, "SettingChanged", this,
                SLOT(settingChanged(QString, QString, QDBusVariant)));
  }

 public slots:
  void settingChanged(const QString& ns, const QString& key, const QDBusVariant& value) {
    if (ns != kAppearanceNamespace || key != kColorScheme) return;
    dark = scheme_is_dark(value.variant());
    changed_();
  }

 private:
  std::function<void()> changed_;
};

namespace {

QString css(const KitTheme& t, std::string_view key) {
  QColor c = kit_color(t, key);
  if (c.alpha() == 255) return c.name(QColor::HexRgb);
  return QString("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF(), 0, 'f', 3);
}

// Whether a style sheet may have set colours of the widget: the classes
// the application's sheet styles, or any sheet on it or above it.
bool sheet_may_colour(const QWidget* w) {
  for (const char* type :
       {"QToolTip", "QMenu", "QLineEdit", "QPlainTextEdit", "QTextEdit", "QAbstractSpinBox", "QScrollBar", "QMenuBar"})
    if (w->inherits(type)) return true;
  for (const QWidget* p = w; p; p = p->parentWidget())
    if (!p->styleSheet().isEmpty()) return true;
  if (const QWidget* p = w->parentWidget(); p && p->objectName() == QLatin1String("page-switch")) return true;
  return false;
}

// A new application style sheet re-polishes every widget, and the style
// sheet style then puts back the font and palette each widget had when it
// was polished before: a title enlarged or a status coloured since would
// lose it. What the widgets set themselves is kept across the change
// (colours a sheet set are the sheet's to redo).
void restyle(const QString& sheet) {
  struct Own {
    QPointer<QWidget> widget;
    std::optional<QPalette> palette;
    std::optional<QFont> font;
  };
  std::vector<Own> own;
  for (QWidget* w : QApplication::allWidgets()) {
    const bool pal = w->testAttribute(Qt::WA_SetPalette) && !sheet_may_colour(w);
    const bool font = w->testAttribute(Qt::WA_SetFont);
    if (!pal && !font) continue;
    Own o{w, std::nullopt, std::nullopt};
    if (pal) o.palette = w->palette();
    if (font) o.font = w->font();
    own.push_back(std::move(o));
  }
  qApp->setStyleSheet(sheet);
  for (const Own& o : own) {
    if (!o.widget) continue;
    if (o.palette && o.widget->palette() != *o.palette) o.widget->setPalette(*o.palette);
    if (o.font && o.widget->font() != *o.font) o.widget->setFont(*o.font);
  }
}

}  // namespace

LiveAppearance::LiveAppearance(DarkSource desktop, QObject* parent) : QObject(parent), desktop_(std::move(desktop)) {}

LiveAppearance::~LiveAppearance() = default;

bool LiveAppearance::systemPrefersDark() {
  if (desktop_) return desktop_().value_or(false);
  if (!portal_) portal_ = new DesktopPortal([this] { apply(); }, this);
  portal_->start();
  return portal_->dark.value_or(false);
}

QPalette palette_for(const KitTheme& t) {
  QPalette p;
  auto set = [&](QPalette::ColorRole role, std::string_view key) { p.setColor(role, kit_color(t, key)); };
  set(QPalette::Window, "background");
  set(QPalette::WindowText, "foreground");
  set(QPalette::Base, "table.background");
  set(QPalette::AlternateBase, "list.even.background");
  set(QPalette::Text, "foreground");
  set(QPalette::PlaceholderText, "muted.foreground");
  set(QPalette::Button, "secondary.background");
  set(QPalette::ButtonText, "secondary.foreground");
  set(QPalette::Highlight, "primary.background");
  set(QPalette::HighlightedText, "primary.foreground");
  set(QPalette::ToolTipBase, "popover.background");
  set(QPalette::ToolTipText, "popover.foreground");
  set(QPalette::Link, "link.foreground");
  set(QPalette::LinkVisited, "link.foreground");
  set(QPalette::BrightText, "danger.background");
  set(QPalette::Light, "popover.background");
  set(QPalette::Midlight, "border");
  set(QPalette::Mid, "input.border");
  set(QPalette::Dark, "input.border");
  set(QPalette::Shadow, "border");
  QColor faint = kit_color(t, "muted.foreground");
  faint.setAlphaF(0.6f);
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    p.setColor(QPalette::Disabled, role, faint);
  p.setColor(QPalette::Disabled, QPalette::Highlight, kit_color(t, "secondary.active.background"));
  return p;
}

// The page switch: the open page's segment in the accent, the other one
// showing the track, so the two differ in every theme (Fusion's checked
// button is all but the same colour in the dark ones).
static QString page_switch_sheet(const KitTheme& t) {
  SegmentColours s = segment_colours(t);
  auto q = [](const std::string& text) { return QString::fromStdString(text); };
  return QString(
             "QWidget#page-switch { background: %1; border: 1px solid %2; border-radius: 7px; }\n"
             "QWidget#page-switch > QToolButton { background: transparent; color: %3;"
             " border: 1px solid transparent; border-radius: 5px; margin: 2px; padding: 2px 3px; }\n"
             "QWidget#page-switch > QToolButton:hover { background: %4; }\n"
             "QWidget#page-switch > QToolButton:checked { background: %5; color: %6; }\n"
             "QWidget#page-switch > QToolButton:checked:hover { background: %7; }\n"
             // The sheet takes the style's focus frame away: a ring that shows on both segments.
             "QWidget#page-switch > QToolButton:focus { border-color: %5; }\n"
             "QWidget#page-switch > QToolButton:checked:focus { border-color: %6; }\n")
      .arg(q(s.track), q(s.border), q(s.other_fg), q(s.other_hover_bg), q(s.selected_bg), q(s.selected_fg),
           q(s.selected_hover_bg));
}

// The classes styled here are those sheet_may_colour() names (and the
// page switch's buttons).
QString style_sheet_for(const KitTheme& t) {
  auto c = [&](std::string_view key) { return css(t, key); };
  return QString(
             "QToolTip { color: %1; background: %2; border: 1px solid %3; padding: 3px 6px; }\n"
             "QMenu { background: %2; color: %1; border: 1px solid %3; padding: 4px; }\n"
             "QMenu::item { padding: 4px 18px 4px 22px; border-radius: 4px; }\n"
             "QMenu::item:selected { background: %4; }\n"
             "QMenu::item:disabled { color: %5; }\n"
             "QMenu::separator { height: 1px; background: %3; margin: 4px 6px; }\n"
             "QLineEdit, QPlainTextEdit, QTextEdit, QSpinBox { background: %6; color: %1; border: 1px solid %7;"
             " border-radius: 6px; padding: 3px 6px; selection-background-color: %8; selection-color: %1; }\n"
             "QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus { border: 1px solid %9; }\n"
             "QScrollBar:vertical { background: transparent; width: 10px; margin: 0; }\n"
             "QScrollBar:horizontal { background: transparent; height: 10px; margin: 0; }\n"
             "QScrollBar::handle { background: %10; border-radius: 4px; min-height: 24px; min-width: 24px; }\n"
             "QScrollBar::handle:hover { background: %11; }\n"
             "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }\n"
             "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }\n"
             "QMenuBar { background: %12; color: %13; }\n"
             "QMenuBar::item { background: transparent; padding: 3px 8px; }\n"
             "QMenuBar::item:selected { background: %4; border-radius: 4px; }\n")
             .arg(c("popover.foreground"), c("popover.background"), c("border"), c("secondary.hover.background"),
                  c("muted.foreground"), c("background"), c("input.border"), c("selection.background"), c("ring"))
             .arg(c("scrollbar.thumb.background"), c("scrollbar.thumb.hover.background"), c("title_bar.background"),
                  c("foreground")) +
         page_switch_sheet(t);
}

void LiveAppearance::apply(bool force) {
  if (!following_prefs_) {
    following_prefs_ = true;
    connect(&PrefsStore::instance(), &PrefsStore::changed, this, [this] { apply(); });
  }
  const Prefs& prefs = current_prefs();
  const Family& family = current_family(prefs.theme);
  const KitTheme& light = kit_theme(family.name, false);
  const KitTheme& dark_theme = kit_theme(family.name, true);
  bool dark = false;
  if (auto forced = appearance_override()) {
    dark = *forced;
  } else {
    switch (prefs.appearance) {
      case Appearance::Light: dark = false; break;
      case Appearance::Dark: dark = true; break;
      case Appearance::System: dark = systemPrefersDark(); break;
    }
  }
  if (!force && applied_ && family_ == family.name && dark_ == dark) return;
  family_ = family.name;
  dark_ = dark;
  applied_ = true;
  const KitTheme& theme = dark ? dark_theme : light;
  set_current_kit_theme(theme);
  if (qApp) {
    QApplication::setPalette(palette_for(theme));
    restyle(style_sheet_for(theme));
  }
  emit AppearanceNotifier::instance().sheetsChanged();
  emit AppearanceNotifier::instance().changed();
}

void install_themes() {
  if (QStyle* fusion = QStyleFactory::create("Fusion")) QApplication::setStyle(fusion);
  register_kit_themes();
}

}  // namespace velmora

#include "appearance.moc"
