/*
 * Draws focus rings through event filters, wraps and measures label text, and lays items out in
 * wrapping lines. The ring and the halo both let the widget paint itself and then draw over the
 * result. Label height, line count and painting share one text routine, so the space reserved
 * matches what is drawn. The flow layout likewise uses one routine for measuring and for placing.
 */
#include "transcribe/page_pieces.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QTextLayout>
#include <QWidget>

#include <algorithm>
#include <cmath>

#include "themes/kit_themes.h"

namespace velmora::transcribe {
namespace {

// Marks a widget that already has a ring or a halo. Both kinds share the mark, so a widget gets
// whichever was asked for first and further calls do nothing.
constexpr const char* kRingProperty = "velmora-focus-ring";

void draw_ring(QWidget* on, const QRectF& r, qreal radius) {
  QPainter p(on);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(kit_color("ring"), 2));
  p.drawRoundedRect(r, radius, radius);
}

// Holds nothing about single widgets, so one object serves all the controls that show a ring.
class FocusRing : public QObject {
 public:
  using QObject::QObject;

  static FocusRing* instance() {
    // The application owns the ring and deletes it at its own end; the QPointer then turns null,
    // and a later application gets a new ring instead of a dangling pointer.
    static QPointer<FocusRing> ring;
    if (!ring) ring = new FocusRing(qApp);
    return ring;
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Paint) return false;
    auto* w = static_cast<QWidget*>(watched);
    if (!w->hasFocus()) return false;
    // The control paints itself first; the ring goes over it.
    static_cast<QObject*>(w)->event(event);
    // Small controls get a smaller radius: at 10 by 10 it is 4, half the side of the inset
    // rectangle; from 14 pixels up it stays at 6.
    const qreal radius = std::min<qreal>(6, std::min(w->width(), w->height()) / 2.0 - 1);
    // The pen is 2 wide and centred on its path, so an inset of 1 keeps the whole stroke inside
    // the widget.
    draw_ring(w, QRectF(w->rect()).adjusted(1, 1, -1, -1), radius);
    // The control has handled the event by now; returning true keeps Qt from delivering it again
    // and painting over the ring. Calling event() directly bypasses event filters, so this one is
    // not entered again.
    return true;
  }
};

// One per control and owned by it. It filters two widgets: the control, to learn when the halo
// changes, and the host, an ancestor on which the halo is painted.
class FocusHalo : public QObject {
 public:
  static constexpr int kGap = 3;

  explicit FocusHalo(QWidget* control) : QObject(control), control_(control) { control->installEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == control_) {
      switch (event->type()) {
        case QEvent::FocusIn:
        case QEvent::FocusOut:
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Hide: follow(); break;
        default: break;
      }
      // The control's own events are only observed and go on to it unchanged.
      return false;
    }
    if (watched == host_ && event->type() == QEvent::Paint) {
      static_cast<QObject*>(host_.data())->event(event);
      if (control_->hasFocus() && control_->isVisible()) {
        const QRectF r = QRectF(halo()).adjusted(1, 1, -1, -1);
        draw_ring(host_, r, r.height() / 2);
      }
      return true;
    }
    return false;
  }

 private:
  QRect halo() const {
    // The halo reaches 5 pixels out on each side: a gap of 3 and the 2-wide stroke. A 40 by 20
    // control gets a 50 by 30 rectangle, and the stroke's centre line is 1 inside that.
    return QRect(control_->mapTo(host_, QPoint()), control_->size()).adjusted(-kGap - 2, -kGap - 2, kGap + 2, kGap + 2);
  }

  // The host is found again whenever the control moves: layouts change.
  void follow() {
    // Climbs until an ancestor contains the halo, moving r into each next parent's coordinates. A
    // 40 by 20 control at (2, 4) needs a rectangle from (-3, -1), which its parent can't hold; if
    // that parent sits at (10, 10), the next one is tried from (7, 9). A widget without a parent
    // is taken even when it lacks the room.
    QWidget* host = control_->parentWidget();
    QRect r = control_->geometry().adjusted(-kGap - 2, -kGap - 2, kGap + 2, kGap + 2);
    while (host && host->parentWidget() && !host->rect().contains(r)) {
      r.translate(host->pos());
      host = host->parentWidget();
    }
    if (host != host_) {
      // The former host is repainted to clear the halo it still shows.
      if (host_) {
        host_->removeEventFilter(this);
        host_->update();
      }
      host_ = host;
      if (host_) host_->installEventFilter(this);
    }
    if (host_) host_->update(halo());
  }

  QWidget* control_;
  QPointer<QWidget> host_;
};

QTextOption wrap_option() {
  QTextOption o;
  o.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  return o;
}

// Lays `text` out at `width` and returns its height; `draw_at` paints it.
int layout_text(const QString& text, const QFont& font, int width, QPainter* draw_at = nullptr, QPointF origin = {},
                int* lines = nullptr) {
  QTextLayout layout(text, font);
  layout.setTextOption(wrap_option());
  layout.setCacheEnabled(draw_at != nullptr);
  const QFontMetricsF fm(font);
  qreal y = 0;
  int n = 0;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    // A zero or negative width is laid out as 1 pixel, so the text still breaks into lines.
    line.setLineWidth(std::max(1, width));
    line.setPosition(QPointF(0, y));
    y += line.height();
    ++n;
  }
  layout.endLayout();
  if (draw_at) layout.draw(draw_at, origin);
  if (lines) *lines = n;
  // Rounded up so the last line isn't clipped, and no less than the font's height, so empty text
  // keeps the room of a line.
  return std::max(static_cast<int>(std::ceil(y)), static_cast<int>(std::ceil(fm.height())));
}

}  // namespace

void show_focus_ring(QWidget* w) {
  if (!w || w->property(kRingProperty).toBool()) return;
  w->setProperty(kRingProperty, true);
  w->installEventFilter(FocusRing::instance());
}

bool shows_focus_ring(const QWidget* w) { return w && w->property(kRingProperty).toBool(); }

void show_focus_halo(QWidget* control) {
  if (!control || control->property(kRingProperty).toBool()) return;
  control->setProperty(kRingProperty, true);
  new FocusHalo(control);
}

WrapLabel::WrapLabel(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setWordWrap(true);
  // Ignored lets a layout make the label narrower than its size hint; the text then wraps and the
  // height follows.
  QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void WrapLabel::check_cache() const {
  if (cached_ && text() == cached_text_ && font() == cached_font_) return;
  cached_ = true;
  cached_text_ = text();
  cached_font_ = font();
  natural_width_ = QFontMetrics(font()).horizontalAdvance(text());
  // The 2 spare pixels keep rounding from wrapping text that fits. heightForWidth and sizeHint use
  // the same allowance and must change with it.
  one_line_height_ = layout_text(text(), font(), natural_width_ + 2);
  // A width of -1 marks an empty slot.
  heights_.fill({-1, 0});
  next_slot_ = 0;
}

int WrapLabel::heightForWidth(int width) const {
  check_cache();
  const QMargins m = contentsMargins();
  const int extra = m.top() + m.bottom() + 2 * margin();
  const int inner = width - m.left() - m.right() - 2 * margin();
  // Most lines fit on one line: no layout needed.
  if (inner >= natural_width_ + 2) return one_line_height_ + extra;
  for (const auto& [w, h] : heights_)
    if (w == width) return h;
  const int h = layout_text(text(), font(), inner) + extra;
  heights_[next_slot_] = {width, h};
  // The slots are reused in turn: after 300, 320, 340 and 360, a request for 380 overwrites the
  // entry for 300.
  next_slot_ = (next_slot_ + 1) % heights_.size();
  return h;
}

QSize WrapLabel::sizeHint() const {
  check_cache();
  const QMargins m = contentsMargins();
  // With a natural width of 100 and no margins this gives 102, just what heightForWidth accepts as
  // one line.
  const int w = natural_width_ + m.left() + m.right() + 2 * margin() + 2;
  return {w, heightForWidth(w)};
}

QSize WrapLabel::minimumSizeHint() const {
  const QMargins m = contentsMargins();
  return {0, fontMetrics().height() + m.top() + m.bottom() + 2 * margin()};
}

int WrapLabel::lineCount() const {
  int lines = 0;
  const QRect r = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
  layout_text(text(), font(), r.width(), nullptr, {}, &lines);
  return lines;
}

void WrapLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(palette().color(isEnabled() ? QPalette::Normal : QPalette::Disabled, foregroundRole()));
  const QRect r = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
  layout_text(text(), font(), r.width(), &p, r.topLeft());
}

FlowLayout::FlowLayout(QWidget* parent, int hspacing, int vspacing)
    : QLayout(parent), hspacing_(hspacing), vspacing_(vspacing) {}

FlowLayout::~FlowLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

QLayoutItem* FlowLayout::takeAt(int index) {
  if (index < 0 || index >= items_.size()) return nullptr;
  return items_.takeAt(index);
}

void FlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  arrange(rect, true);
}

QSize FlowLayout::sizeHint() const {
  int w = 0, h = 0, shown = 0;
  for (QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    const QSize s = item->sizeHint();
    // Spacing is added from the second shown item on: widths 40 and 60 with a spacing of 14 make
    // 114.
    w += s.width() + (shown++ ? hspacing_ : 0);
    h = std::max(h, s.height());
  }
  const QMargins m = contentsMargins();
  return {w + m.left() + m.right(), h + m.top() + m.bottom()};
}

QSize FlowLayout::minimumSize() const {
  QSize s;
  for (QLayoutItem* item : items_)
    if (!item->isEmpty()) s = s.expandedTo(item->minimumSize());
  const QMargins m = contentsMargins();
  return s + QSize(m.left() + m.right(), m.top() + m.bottom());
}

// Places the items when apply is set and returns the height needed, margins included. At width 200
// with spacings 14 and 4 and no margins, items 90, 80 and 60 wide and 20 high put two on the first
// line (90 + 14 + 80 = 184); the third would end at 258, so it starts a line at y 24, and the
// result is 44.
int FlowLayout::arrange(const QRect& rect, bool apply) const {
  const QMargins m = contentsMargins();
  const QRect area = rect.marginsRemoved(m);
  int x = area.x(), y = area.y(), line_height = 0;
  for (QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    QSize s = item->sizeHint();
    // An item wider than the line (a long model name) gets the line and
    // elides itself; it never pushes the card wider.
    s.setWidth(std::min(s.width(), std::max(0, area.width())));
    // The first item of a line doesn't wrap, whatever its width. QRect::right() is the last pixel
    // inside, hence the + 1.
    if (x > area.x() && x + s.width() > area.right() + 1) {
      x = area.x();
      y += line_height + vspacing_;
      line_height = 0;
    }
    if (apply) item->setGeometry(QRect(QPoint(x, y), s));
    x += s.width() + hspacing_;
    line_height = std::max(line_height, s.height());
  }
  return y + line_height - rect.y() + m.bottom();
}

void chain_tab_order(const std::vector<QWidget*>& widgets) {
  QWidget* prev = nullptr;
  for (QWidget* w : widgets) {
    if (!w) continue;
    if (prev) QWidget::setTabOrder(prev, w);
    prev = w;
  }
}

}  // namespace velmora::transcribe
