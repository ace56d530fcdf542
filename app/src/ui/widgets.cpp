/*
 * Paints the loading placeholders and arranges a text beside its control. The spinner and the bars
 * only paint. ControlRow keeps one box layout and flips its direction: a resize, a new control or
 * a call to rearrange() leads to arrange(), which measures both sides and changes the layout only
 * if the answer differs from the present arrangement.
 */
#include "ui/widgets.h"

#include <QApplication>
#include <QBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QTimer>

#include <algorithm>

#include "prefs/card_layout.h"
#include "ui/pieces.h"

namespace velmora::ui {

Spinner::Spinner(QWidget* parent) : QWidget(parent), timer_(new QTimer(this)) {
  setFixedSize(14, 14);
  timer_->setInterval(40);
  connect(timer_, &QTimer::timeout, this, [this] {
    angle_ = (angle_ + 18) % 360;  // 360° per 800 ms at 40 ms a step
    update();
  });
}

// A running timer is left alone, since starting it again would restart its interval and repeated
// calls could hold the arc still.
void Spinner::setSpinning(bool on) {
  setVisible(on);
  if (on && !timer_->isActive()) timer_->start();
  if (!on) timer_->stop();
}

void Spinner::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(muted_color(), 1.8, Qt::SolidLine, Qt::RoundCap));
  // Qt counts arcs in sixteenths of a degree, counter-clockwise, so the negated start angle turns
  // the arc clockwise. It spans 270 degrees, leaving a quarter open.
  p.drawArc(QRectF(2, 2, 10, 10), -angle_ * 16, 270 * 16);
}

SkeletonBar::SkeletonBar(double height_rem, double share, double radius_rem, double alpha, QWidget* parent)
    : QWidget(parent), share_(share), radius_(rem_px(radius_rem)), alpha_(alpha) {
  setFixedHeight(rem_px(height_rem));
}

void SkeletonBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  QColor c = QApplication::palette().color(QPalette::Mid);
  c.setAlphaF(alpha_);
  p.setBrush(c);
  p.drawRoundedRect(QRectF(0, 0, width() * share_, height()), radius_, radius_);
}

// `left` must not be null, as the measuring methods use it unchecked; `control` may be.
ControlRow::ControlRow(QWidget* left, QWidget* control, Qt::Alignment beside, int gap)
    : left_(left), control_(control), beside_(Qt::AlignRight | beside) {
  box_ = new QBoxLayout(QBoxLayout::LeftToRight, this);
  box_->setContentsMargins(0, 0, 0, 0);
  box_->setSpacing(gap);
  box_->addWidget(left, 1);
  if (control) box_->addWidget(control, 0, beside_);
}

bool ControlRow::stacked() const { return box_->direction() == QBoxLayout::TopToBottom; }

// The old control is deleted at once, so pointers to it are dead after this call. The direction
// goes back to side by side first, because the new control is added with the alignment for that
// arrangement; rearrange() then stacks it if needed.
void ControlRow::setControl(QWidget* control) {
  if (control == control_) return;
  if (control_) {
    box_->removeWidget(control_);
    control_->hide();
    delete control_;
  }
  control_ = control;
  box_->setDirection(QBoxLayout::LeftToRight);
  if (!control_) return;
  box_->addWidget(control_, 0, beside_);
  rearrange();
}

// The wider of the two sides, not their sum, because stacked they share the width. The height
// still comes from the layout.
QSize ControlRow::minimumSizeHint() const {
  QSize s = QWidget::minimumSizeHint();
  int w = left_->minimumSizeHint().width();
  if (control_) w = std::max({w, control_->minimumSizeHint().width(), control_->minimumWidth()});
  return {w, s.height()};
}

void ControlRow::resizeEvent(QResizeEvent* e) {
  arrange(width());
  QWidget::resizeEvent(e);
}

// Before the row has been given a size, width() is only Qt's default and would lead to a wrong
// choice.
void ControlRow::rearrange() {
  if (testAttribute(Qt::WA_Resized)) arrange(width());
}

bool ControlRow::stacksAt(int w) const {
  return row_stacks(w, left_->minimumSizeHint().width(), naturalWidth(), controlWidth(), box_->spacing());
}

// The check for a control also protects controlWidth(), which uses control_ unchecked. Returning
// when nothing changes keeps a resize from invalidating the layout each time.
void ControlRow::arrange(int w) {
  if (!control_ || w <= 0) return;
  bool stack = stacksAt(w);
  if (stack == stacked()) return;
  box_->setDirection(stack ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
  box_->setAlignment(control_, stack ? Qt::AlignLeft | Qt::AlignVCenter : beside_);
}

int ControlRow::controlWidth() const { return std::max(control_->sizeHint().width(), control_->minimumWidth()); }

// The widest single label counts. An ElidedLabel is asked for its full text, since text() may
// already be shortened; with no label text at all the size hint decides.
int ControlRow::naturalWidth() const {
  int w = 0;
  for (QLabel* l : left_->findChildren<QLabel*>()) {
    auto* e = dynamic_cast<ElidedLabel*>(l);
    w = std::max(w, l->fontMetrics().horizontalAdvance(e ? e->fullText() : l->text()));
  }
  return w > 0 ? w : left_->sizeHint().width();
}

QWidget* control_row(QWidget* left, QWidget* control) { return new ControlRow(left, control); }

}  // namespace velmora::ui
