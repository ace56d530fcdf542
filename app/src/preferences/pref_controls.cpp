/*
 * Makes the small widgets the Preferences pages are put together from. Their look hangs on object
 * names and dynamic properties such as "muted", "outline" and "badge", which the card's style
 * sheet selects on. set_text() and set_badge() change a label in place, so a row can follow the
 * state without new widgets.
 */
#include "preferences/pref_controls.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QVBoxLayout>

#include "themes/kit_themes.h"
#include "ui/icons.h"
#include "ui/switch.h"

namespace velmora::prefs_ui {

// Uses the view's own length, so the bytes need no terminating null.
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }
// Qt takes a single ampersand as the mark of a shortcut letter: "R&D" becomes "R&&D" and shows as
// "R&D".
QString menu_text(QString s) { return s.replace('&', "&&"); }

QMenu* choice_menu(QWidget* parent, const QString& name) {
  auto* menu = new QMenu(parent);
  menu->setObjectName(name);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  return menu;
}

// Escapes the text itself, so callers pass it raw; escaping it twice would show doubled
// ampersands.
QAction* add_choice(QMenu* menu, const QString& text, bool checked) {
  QAction* a = menu->addAction(menu_text(text));
  a->setCheckable(true);
  a->setChecked(checked);
  return a;
}

// popup() returns at once, while the menu is still open, so the menu must not depend on the
// caller's locals.
void popup_under(QMenu* menu, QWidget* button) { menu->popup(button->mapToGlobal(QPoint(0, button->height()))); }

QLabel* text(const QString& t, double rem, int weight, QWidget* parent) {
  auto* l = ui::plain_label(t, parent);
  ui::set_font_rem(l, rem, weight);
  return l;
}

QLabel* muted_text(const QString& t, QWidget* parent) {
  QLabel* l = text(t, 0.875, 400, parent);
  l->setProperty("muted", true);
  l->setWordWrap(true);
  return l;
}

void set_text(QLabel* label, const QString& t) { label->setText(ui::shown_text(t)); }

// Both kinds of value widget are named "value", which is how a row finds the one to update. With
// `cut` it is an elided single label, otherwise a wrapping one.
QWidget* text_column(const QString& label, const QString& value, bool cut) {
  auto* w = new QWidget;
  auto* v = new QVBoxLayout(w);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(2);
  v->addWidget(text(label, 0.875));
  if (cut) {
    auto* e = new ui::ElidedLabel;
    e->setFullText(value);
    ui::set_font_rem(e, 0.875);
    e->setProperty("muted", true);
    e->setObjectName("value");
    v->addWidget(e);
  } else {
    QLabel* m = muted_text(value);
    m->setObjectName("value");
    v->addWidget(m);
  }
  w->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  w->setMinimumWidth(0);
  return w;
}

QCheckBox* make_switch(const QString& id, bool checked, bool enabled) {
  auto* s = new ui::Switch;
  s->setObjectName(id);
  s->setChecked(checked);
  s->setEnabled(enabled);
  s->setProperty("switch", true);
  return s;
}

QComboBox* make_select(const QString& id, const std::vector<std::pair<std::string, std::string>>& options,
                       const std::string& current) {
  auto* c = new QComboBox;
  c->setObjectName(id);
  for (const auto& [value, label] : options) c->addItem(qs(label), qs(value));
  // A `current` that is not among the options gives index -1, and the select then shows no choice.
  c->setCurrentIndex(c->findData(qs(current)));
  c->setMinimumWidth(150);
  return c;
}

QPushButton* outline_button(const QString& id, const QString& label, const QString& icon_name) {
  auto* b = new QPushButton(label);
  b->setObjectName(id);
  b->setProperty("outline", true);
  // A name without an icon leaves the button with its label alone.
  if (!icon_name.isEmpty() && !ui::icon_path(icon_name).isEmpty()) b->setIcon(ui::icon(icon_name, 14));
  return b;
}

QString page_icon(const char* name) {
  QString n = name;
  // Only "folder" has a substitute; other names come back unchanged.
  if (ui::icon_path(n).isEmpty() && n == "folder") n = "folder-open";
  return n;
}

QPixmap status_mark(bool ok, int size) {
  qreal dpr = qApp ? qApp->devicePixelRatio() : 1.0;
  // At a ratio of 2 a 16 px mark has 32 by 32 pixels, while the drawing below still counts in 16.
  QPixmap pm(QSize(size, size) * dpr);
  pm.setDevicePixelRatio(dpr);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  QColor c = kit_color(ok ? "success.background" : "danger.background");
  p.setPen(QPen(c, 1.6));
  // The inset keeps the outer half of the 1.6 px pen, 0.8 px, inside the pixmap.
  QRectF r(1, 1, size - 2, size - 2);
  p.drawEllipse(r);
  // The strokes scale with the size: at 20 px the check runs from (6, 10.4) through (9, 13.4) to
  // (14.4, 7.6).
  qreal s = size;
  if (ok) {
    QPainterPath path;
    path.moveTo(s * 0.30, s * 0.52);
    path.lineTo(s * 0.45, s * 0.67);
    path.lineTo(s * 0.72, s * 0.38);
    p.drawPath(path);
  } else {
    p.drawLine(QPointF(s * 0.35, s * 0.35), QPointF(s * 0.65, s * 0.65));
    p.drawLine(QPointF(s * 0.65, s * 0.35), QPointF(s * 0.35, s * 0.65));
  }
  return pm;
}

QLabel* badge(const QString& label, const QString& kind) {
  QLabel* b = text(label, 0.75, 500);
  b->setObjectName("badge");
  b->setProperty("badge", kind);
  return b;
}

void set_badge(QLabel* b, const QString& label, const QString& kind) {
  set_text(b, label);
  if (b->property("badge").toString() == kind) return;
  // Qt does not match property selectors again when a property changes, so the style is taken off
  // and applied anew.
  b->setProperty("badge", kind);
  // The card's style sheet picks the colours by the property.
  b->style()->unpolish(b);
  b->style()->polish(b);
  b->update();
}

void tab_after(QWidget* before, QWidget* added) {
  if (before && added) QWidget::setTabOrder(before, added);
}

}  // namespace velmora::prefs_ui
