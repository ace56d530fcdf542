#pragma once

// The Preferences pages' own controls: texts, the label-and-value column,
// switches, selects, outline buttons, badges and status marks, the button
// whose label gives way and the page list's items.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QString>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QStyledItemDelegate>
#include <QWidget>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/pieces.h"

namespace velmora::prefs_ui {

QString qs(std::string_view s);
// A menu item's text with its ampersands kept.
QString menu_text(QString s);
// A menu of choices named `name` that deletes itself once closed; its
// entries are checkable, the current one checked.
QMenu* choice_menu(QWidget* parent, const QString& name);
QAction* add_choice(QMenu* menu, const QString& text, bool checked);
// Opens the menu under the button that asked for it.
void popup_under(QMenu* menu, QWidget* button);

QLabel* text(const QString& t, double rem, int weight = 400, QWidget* parent = nullptr);

QLabel* muted_text(const QString& t, QWidget* parent = nullptr);
// Sets a label made by text() or muted_text() to another text.
void set_text(QLabel* label, const QString& t);

// The label-and-value column that custom rows start with.
QWidget* text_column(const QString& label, const QString& value, bool cut);

// A button whose label gives way when the row is narrower than it: drawn
// cut in the middle (a model's path keeps its file name), whole in the
// tooltip. text() stays the whole label.
class ElidingButton : public QPushButton {
 public:
  explicit ElidingButton(const QString& label, QWidget* parent = nullptr) : QPushButton(label, parent) {}
  // Another label in place; the tooltip follows it as after a resize.
  void setLabel(const QString& label) {
    if (label == text()) return;
    setText(label);
    showWholeInTip();
  }
  QSize minimumSizeHint() const override {
    QSize s = QPushButton::minimumSizeHint();
    const int full = fontMetrics().horizontalAdvance(text());
    const int least = std::min(full, fontMetrics().horizontalAdvance(QStringLiteral("\u2026")) * 8);
    return {std::max(0, s.width() - full + least), s.height()};
  }

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QPushButton::resizeEvent(e);
    showWholeInTip();
  }
  void paintEvent(QPaintEvent*) override {
    QStylePainter p(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text = shownText();
    p.drawControl(QStyle::CE_PushButton, option);
  }

 private:
  void showWholeInTip() {
    const QString shown = shownText();
    setToolTip(shown == text() ? QString() : ui::plain_tip(text()));
  }
  // The width the label has: the button's less what its frame and padding take.
  QString shownText() const {
    const int full = fontMetrics().horizontalAdvance(text());
    const int room = width() - (sizeHint().width() - full);
    return room >= full ? text() : fontMetrics().elidedText(text(), Qt::ElideMiddle, std::max(0, room));
  }
};

// The page list's items; in compact form only their icons show (the
// title stays the item's text and becomes its tooltip).
class PageDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  bool icons_only = false;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    if (!icons_only) return;
    option->text.clear();
    option->features &= ~QStyleOptionViewItem::HasDisplay;
    option->decorationAlignment = Qt::AlignCenter;
  }
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    if (icons_only) return {30, 28};
    return QStyledItemDelegate::sizeHint(option, index);
  }
};

QCheckBox* make_switch(const QString& id, bool checked, bool enabled = true);

QComboBox* make_select(const QString& id, const std::vector<std::pair<std::string, std::string>>& options,
                       const std::string& current);

QPushButton* outline_button(const QString& id, const QString& label, const QString& icon_name = {});

QString page_icon(const char* name);

// A status mark drawn in a role colour: a check or a cross in a circle.
QPixmap status_mark(bool ok, int size);

QLabel* badge(const QString& label, const QString& kind);
// Sets a badge to another label and kind (its colours come with the kind).
void set_badge(QLabel* badge, const QString& label, const QString& kind);

// Puts `added`, a control added to a shown page, right after `before` in
// the Tab order, where a page made anew has it (else it would come last).
void tab_after(QWidget* before, QWidget* added);

}  // namespace velmora::prefs_ui
