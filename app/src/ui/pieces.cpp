/*
 * Builds the small labels, hints and inputs that larger views are put together from. Text passes
 * through the cleaning helpers before a label or tooltip gets it, sizes come from the application
 * font through rem_px, and colours come from the application palette. Since a widget keeps the
 * colour it was given, the coloured pieces register a callback with AppearanceNotifier that runs
 * once at creation and again on each switch. Style sheets listen to one signal and palette changes
 * to another, so a new piece has to pick the matching helper.
 */
#include "ui/pieces.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QResizeEvent>
#include <QTextDocument>
#include <QVBoxLayout>

#include "text/display.h"
#include "ui/appearance_notifier.h"
#include "ui/icons.h"
#include "workspace/keymap.h"

namespace velmora::ui {

// A font set in points reports a pixel size of -1, so the point size is converted at 96 dpi (12 pt
// gives 16 px), with 16 as the last resort. With a base of 16, 0.6875 rem gives 11. The result is
// never below 1, even for 0 rem.
int rem_px(double rem) {
  int base = QApplication::font().pixelSize();
  if (base <= 0) base = qRound(QApplication::font().pointSizeF() * 4.0 / 3.0);
  if (base <= 0) base = 16;
  return qMax(1, qRound(base * rem));
}

// Six parts text colour to four parts window colour, per channel: black text (0) on a white window
// (255) gives 1020 / 10 = 102. It reads the application palette, so a widget's own palette has no
// influence.
QColor muted_color() {
  QPalette pal = QApplication::palette();
  QColor fg = pal.color(QPalette::WindowText), bg = pal.color(QPalette::Window);
  return QColor((fg.red() * 6 + bg.red() * 4) / 10, (fg.green() * 6 + bg.green() * 4) / 10,
                (fg.blue() * 6 + bg.blue() * 4) / 10);
}

// The first run has to come before the connect, which moves `apply` away and leaves nothing to
// call here. `owner` is the connection's context object, so Qt drops the callback when the owner
// is destroyed; that is what lets callers capture the owner as a raw pointer.
void follow_appearance(QObject* owner, std::function<void()> apply) {
  apply();
  QObject::connect(&AppearanceNotifier::instance(), &AppearanceNotifier::changed, owner, std::move(apply));
}

void follow_appearance_sheet(QObject* owner, std::function<void()> apply) {
  apply();
  QObject::connect(&AppearanceNotifier::instance(), &AppearanceNotifier::sheetsChanged, owner, std::move(apply));
}

void keep_muted(QWidget* w) {
  follow_appearance(w, [w] {
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, muted_color());
    w->setPalette(pal);
  });
}

// `color` is called again on each switch, so it should look its colour up when called; a callback
// returning a stored colour would redraw the old one.
void keep_icon(QLabel* label, const QString& name, int size, std::function<QColor()> color) {
  follow_appearance(
      label, [label, name, size, color = std::move(color)] { label->setPixmap(icon_pixmap(name, size, color())); });
}

QString shown(std::string_view text) { return QString::fromStdString(velmora::display_line(text)); }
QString shown(const QString& text) { return shown(text.toStdString()); }
QString shown_text(std::string_view text) { return QString::fromStdString(velmora::display_text(text)); }
QString shown_text(const QString& text) { return shown_text(text.toStdString()); }

// The check runs on the cleaned text, the same text the tooltip gets. Escaping comes before the
// line breaks are replaced, or the inserted tags would be escaped too: "<b>a</b>", a line break
// and "c" become one span with &lt;b&gt;a&lt;/b&gt;<br>c inside.
QString plain_tip(const QString& text) {
  const QString t = shown_text(text);
  if (!Qt::mightBeRichText(t)) return t;
  QString escaped = t.toHtmlEscaped();
  escaped.replace('\n', "<br>");
  return "<span>" + escaped + "</span>";
}

// The length is passed along because a string_view need not end in a null character.
QString plain_tip(std::string_view text) { return plain_tip(QString::fromUtf8(text.data(), qsizetype(text.size()))); }

void set_plain_tip(QWidget* w, const QString& text) { w->setToolTip(plain_tip(text)); }

// The format is set before the text, so QLabel never gets to guess whether the text is markup.
QLabel* plain_label(const QString& text, QWidget* parent) {
  auto* l = new QLabel(parent);
  l->setTextFormat(Qt::PlainText);
  l->setText(shown_text(text));
  return l;
}

// A weight of zero or less keeps the weight the widget's font already has.
void set_font_rem(QWidget* w, double rem, int weight) {
  QFont f = w->font();
  f.setPixelSize(rem_px(rem));
  if (weight > 0) f.setWeight(static_cast<QFont::Weight>(weight));
  w->setFont(f);
}

// A plain HLine frame is drawn in the foreground colour, which the sheet sets here, hence the
// sheet variant of the follower.
QFrame* rule(QWidget* parent) {
  auto* r = new QFrame(parent);
  r->setFrameShape(QFrame::HLine);
  r->setFrameShadow(QFrame::Plain);
  follow_appearance_sheet(r, [r] { r->setStyleSheet(QString("color: %1;").arg(muted_color().name())); });
  r->setFixedHeight(1);
  return r;
}

QLabel* muted(const QString& text, QWidget* parent) {
  QLabel* l = plain_label(text, parent);
  set_font_rem(l, 0.875);
  keep_muted(l);
  return l;
}

// The second font call replaces the 0.875 rem that muted() set. The colour follower touches only
// the palette, so the smaller size survives a switch.
QLabel* caption(const QString& text, QWidget* parent) {
  QLabel* l = muted(text, parent);
  set_font_rem(l, 0.75);
  l->setWordWrap(true);
  return l;
}

QLabel* heading(const QString& text, double rem, int weight, QWidget* parent) {
  QLabel* l = plain_label(text, parent);
  set_font_rem(l, rem, weight);
  return l;
}

// The layout belongs to `w`, so adding the heading and the children makes `w` their parent and
// owner, whatever parent they had before.
QWidget* section(const QString& title, std::initializer_list<QWidget*> children, QWidget* parent) {
  auto* w = new QWidget(parent);
  auto* v = new QVBoxLayout(w);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(rem_px(0.25));
  v->addWidget(heading(title, 0.875, 600));
  for (QWidget* c : children) v->addWidget(c);
  return w;
}

// A keystroke that doesn't parse becomes one ordinary label without the key-cap name, so it gets
// no border. Otherwise there is one label per entry of caps(), which can be called here because
// keystroke_ is already initialised.
KeyHint::KeyHint(const QString& keystroke, QWidget* parent) : QWidget(parent), keystroke_(keystroke) {
  auto* h = new QHBoxLayout(this);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(3);
  std::optional<workspace::Keystroke> k = workspace::parse_keystroke(keystroke.toStdString());
  if (!k) {
    h->addWidget(plain_label(keystroke, this));
    return;
  }
  for (const QString& cap : caps()) {
    QLabel* l = plain_label(cap, this);
    l->setObjectName("key-cap");
    l->setAlignment(Qt::AlignCenter);
    set_font_rem(l, 0.6875, 500);
    l->setMinimumWidth(rem_px(1.125));
    // Room for the text plus 8 px: with a 16 px base that is 11 + 8 = 19.
    l->setFixedHeight(rem_px(0.6875) + 8);
    follow_appearance_sheet(l, [l] {
      l->setStyleSheet(
          QString("QLabel#key-cap { border: 1px solid %1; border-radius: 4px; padding: 0px 3px; color: %2; }")
              .arg(muted_color().name(), QApplication::palette().color(QPalette::WindowText).name()));
    });
    h->addWidget(l);
  }
}

QStringList KeyHint::caps() const {
  std::optional<workspace::Keystroke> k = workspace::parse_keystroke(keystroke_.toStdString());
  if (!k) return {keystroke_};
  QStringList out;
  for (const std::string& c : workspace::keystroke_caps(*k)) out << QString::fromStdString(c);
  return out;
}

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

// full_ holds the cleaned one-line text, so the comparison is made on cleaned text too. An
// unchanged text is skipped only if something is visible; a label elided down to nothing is laid
// out again.
void ElidedLabel::setFullText(const QString& text) {
  if (shown(text) == full_ && !this->text().isEmpty()) return;
  full_ = shown(text);
  setToolTip(plain_tip(full_));
  relayout();
  updateGeometry();
}

// Capped at four ellipses' width, so a layout can squeeze the label far below the text it shows at
// the moment.
QSize ElidedLabel::minimumSizeHint() const {
  QSize s = QLabel::minimumSizeHint();
  return {qMin(s.width(), fontMetrics().horizontalAdvance("…") * 4), s.height()};
}

// Measured on the full text, not the elided one; otherwise a label that was once squeezed would
// never ask for its room back.
QSize ElidedLabel::sizeHint() const {
  QMargins m = contentsMargins();
  return {fontMetrics().horizontalAdvance(full_) + m.left() + m.right() + 2, QLabel::sizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* e) {
  QLabel::resizeEvent(e);
  relayout();
}

// Writes the shortened text through QLabel and leaves full_ alone, so each resize elides from the
// whole text again.
void ElidedLabel::relayout() { QLabel::setText(fontMetrics().elidedText(full_, Qt::ElideRight, qMax(0, width()))); }

QLineEdit* palette_input(QWidget* parent) {
  auto* e = new QLineEdit(parent);
  e->setObjectName("palette-input");
  e->setPlaceholderText(QString::fromUtf8("Type a command, a transcript's title, or paste links…"));
  return e;
}

QWidget* palette_footer(QWidget* parent) {
  auto* w = new QWidget(parent);
  w->setObjectName("palette-footer");
  auto* h = new QHBoxLayout(w);
  h->setContentsMargins(8, 4, 8, 4);
  h->setSpacing(6);
  h->addWidget(new KeyHint("up", w));
  h->addWidget(new KeyHint("down", w));
  h->addWidget(muted("to move", w));
  h->addSpacing(10);
  h->addWidget(new KeyHint("enter", w));
  h->addWidget(muted("to run", w));
  h->addSpacing(10);
  h->addWidget(new KeyHint("escape", w));
  h->addWidget(muted("to close", w));
  h->addStretch(1);
  return w;
}

}  // namespace velmora::ui

#include "workspace/context_input.h"

namespace velmora::ui {

// A child created under a parent that is already visible stays hidden until shown, so show() comes
// before the focus request.
QLineEdit* custom_context_input(const QString& current, QWidget* parent) {
  auto* e = new QLineEdit(parent);
  e->setObjectName("custom-context");
  e->setText(QString::fromStdString(workspace::custom_context_text(current.toStdString())));
  e->show();
  e->setFocus(Qt::OtherFocusReason);
  return e;
}

}  // namespace velmora::ui
