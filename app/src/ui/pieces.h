#pragma once

// Small view pieces shared by the frame, the dialogs and the pages.

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QString>
#include <QWidget>

#include <functional>
#include <initializer_list>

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

// A label for outside text: plain text only, never rich text.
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

// A label that elides its text to its width (status line texts).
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
