/*
 * Draws a check box as a sliding switch while QCheckBox keeps the state, the keyboard and the
 * signals. The size hint and the painting share the same track and gap constants, so the label
 * starts where the hint left room for it. Colours come from the kit theme on each paint.
 */
#include "ui/switch.h"

#include <QPainter>

#include "themes/kit_themes.h"

namespace velmora::ui {

namespace {
constexpr int kTrackW = 34;
constexpr int kTrackH = 20;
constexpr int kGap = 8;
}  // namespace

Switch::Switch(const QString& label, QWidget* parent) : QCheckBox(label, parent) {
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// A label 40 px wide gives 34 + 8 + 40 + 2 = 84; without a label there is no gap either.
QSize Switch::sizeHint() const {
  if (text().isEmpty()) return QSize(kTrackW, kTrackH);
  const QFontMetrics fm(font());
  return QSize(kTrackW + kGap + fm.horizontalAdvance(text()) + 2, std::max(kTrackH, fm.height()));
}

void Switch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Colours are read at paint time so a theme switch shows at once.
  QRectF track(1, (height() - kTrackH) / 2.0 + 2, kTrackW - 2, kTrackH - 4);
  QColor fill = isChecked() ? kit_color("primary.background") : kit_color("switch.background");
  if (!isEnabled()) fill.setAlphaF(fill.alphaF() * 0.45);
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
  // The track is 32 by 16 starting at x = 1, so the knob is 12 across with 2 px around it: its
  // left edge is at 3 when off and at 33 - 2 - 12 = 19 when on.
  const qreal d = track.height() - 4;
  const qreal x = isChecked() ? track.right() - 2 - d : track.left() + 2;
  QColor knob = isChecked() ? kit_color("primary.foreground") : kit_color("background");
  if (!isEnabled()) knob.setAlphaF(0.8);
  p.setBrush(knob);
  p.drawEllipse(QRectF(x, track.top() + 2, d, d));
  // The ring lies one pixel outside the track, and its corner radius grows by the same pixel to
  // stay parallel.
  if (hasFocus()) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kit_color("ring"), 2));
    p.drawRoundedRect(track.adjusted(-1, -1, 1, 1), track.height() / 2 + 1, track.height() / 2 + 1);
  }
  if (!text().isEmpty()) {
    QColor fg = kit_color("foreground");
    if (!isEnabled()) fg = kit_color("muted.foreground");
    p.setPen(fg);
    p.setFont(font());
    p.drawText(QRectF(kTrackW + kGap, 0, width() - kTrackW - kGap, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
  }
}

}  // namespace velmora::ui
