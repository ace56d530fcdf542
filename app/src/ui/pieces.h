#pragma once

// Small view pieces shared by the frame, the dialogs and the pages.

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QString>
#include <QWidget>

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "text/display.h"

namespace velmora::ui {

// A keystroke in binding notation drawn as key caps ("secondary-k" as
// Ctrl and K); a text that does not parse is shown unchanged.
class KeyHint : public QWidget {
  Q_OBJECT
 public:
  explicit KeyHint(const QString& keystroke, QWidget* parent = nullptr);
  const QString& keystroke() const { return keystroke_; }
  // The caps shown, "Ctrl", "K"; the text itself when it doesn't parse.
  QStringList caps() const;

 private:
  QString keystroke_;
};

// Outside text (titles, sources, folders, errors, model names) as it may be
// shown: direction controls, stray controls and stacks of marks removed.
// `shown` is for one-line places (line breaks become spaces), `shown_text`
// keeps line breaks.
QString shown(std::string_view text);
QString shown(const QString& text);
QString shown_text(std::string_view text);
QString shown_text(const QString& text);
// Outside text with marks on it (search hits: `start`, `length` in UTF-16
// units), the marks moved onto the shown text.
template <class Range>
QString shown_marked(std::string_view text, std::vector<Range>& marks, bool one_line = true) {
  std::vector<int> map;
  const std::string out = one_line ? velmora::display_line(text, &map) : velmora::display_text(text, &map);
  velmora::move_ranges(map, marks);
  return QString::fromStdString(out);
}
// A tooltip (or What's This text) for outside text: Qt reads a tooltip as
// rich text when it looks like markup, so such a text is escaped into a
// span that shows it literally.
QString plain_tip(const QString& text);
QString plain_tip(std::string_view text);
// Sets a widget's tooltip through plain_tip.
void set_plain_tip(QWidget* w, const QString& text);

// A label for outside text: plain text only, never rich text. The pieces
// below all take their text through it.
QLabel* plain_label(const QString& text, QWidget* parent = nullptr);
// Muted text at 0.875 rem in the muted foreground colour.
QLabel* muted(const QString& text, QWidget* parent = nullptr);
// A muted caption line, wrapped, at 0.75 rem.
QLabel* caption(const QString& text, QWidget* parent = nullptr);
// A titled section: the title over its children.
QWidget* section(const QString& title, std::initializer_list<QWidget*> children, QWidget* parent = nullptr);
// A heading at the given rem size and weight.
QLabel* heading(const QString& text, double rem, int weight = 600, QWidget* parent = nullptr);

// Muted foreground of the current palette.
QColor muted_color();
// Runs `apply` now and again after every theme or appearance switch, while
// `owner` lives: for colours a widget took from the palette of the moment.
void follow_appearance(QObject* owner, std::function<void()> apply);
// The same for a style sheet of the widget's own: run before the palette
// followers of a switch, so that its re-polish doesn't undo them.
void follow_appearance_sheet(QObject* owner, std::function<void()> apply);
// Sets a widget's text colour to the muted foreground, now and after every
// switch.
void keep_muted(QWidget* w);
// Shows an icon as the label's picture in the colour `color` gives, now
// and after every switch.
void keep_icon(QLabel* label, const QString& name, int size, std::function<QColor()> color);
// The interface font's pixel size for a rem value.
int rem_px(double rem);
// Sets the widget's font to `rem` (and `weight`, when given).
void set_font_rem(QWidget* w, double rem, int weight = -1);
// A one-pixel horizontal rule in the muted colour.
QFrame* rule(QWidget* parent = nullptr);

// A label that elides its text to its width (status line texts, paths);
// the whole text is its tooltip, as plain text.
class ElidedLabel : public QLabel {
  Q_OBJECT
 public:
  explicit ElidedLabel(QWidget* parent = nullptr);
  void setFullText(const QString& text);
  const QString& fullText() const { return full_; }
  QSize minimumSizeHint() const override;
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  void relayout();
  QString full_;
};

// The palette's input and its footer line (three key hints and their words).
QLineEdit* palette_input(QWidget* parent = nullptr);
QWidget* palette_footer(QWidget* parent = nullptr);

}  // namespace velmora::ui

namespace velmora::ui {

// The single-line input for a custom context length: starts with the
// current value read as a whole number (65536 when it isn't one), placed in
// `parent` and focused.
QLineEdit* custom_context_input(const QString& current, QWidget* parent);

}  // namespace velmora::ui
