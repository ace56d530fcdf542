/*
 * Paints the document as a narrow strip of bars and turns pointer positions on it into scroll
 * positions of the body. frame() works out the scale and the shown part from the body's current
 * position, and both painting and dragging start from it. planFor() keeps the bars' rectangles for
 * a size, while the match layer and the frame are made anew at each paint. The scroll position
 * itself stays in the body; a drag only remembers where in the frame it took hold.
 */
#include "library/minimap_view.h"

#include <QApplication>
#include <QMouseEvent>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "library/reader_body.h"
#include "library/reader_display.h"
#include "ui/pieces.h"

namespace velmora {

namespace {

// Scales the alpha the colour already has: a colour at 0.45 with factor 0.5 ends at 0.225.
QColor alpha(QColor c, double factor) {
  c.setAlphaF(std::clamp(c.alphaF() * factor, 0.0, 1.0));
  return c;
}

QColor hsla(const QColor& base, double lightness, double a) {
  // Qt reports a hue of -1 for greys, which fromHslF() does not accept, so they take hue 0.
  const float h = base.hslHueF() < 0 ? 0.f : base.hslHueF();
  const float s = std::max(base.hslSaturationF(), 0.8f);
  return QColor::fromHslF(h, s, static_cast<float>(lightness), static_cast<float>(a));
}

}  // namespace

MinimapView::MinimapView(ReaderBody* body, QWidget* parent) : QWidget(parent), body_(body) {
  setObjectName("minimap");
  setFixedWidth(90);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
  setMouseTracking(true);
}

void MinimapView::setModel(std::shared_ptr<const readerview::MinimapModel> model) {
  model_ = std::move(model);
  // planFor() compares only size and device scale, so a plan built from the former model's bars
  // has to be dropped here.
  plan_ = Plan{};
  update();
}

void MinimapView::setCurrentMatch(std::optional<std::size_t> current) {
  // The plan stays valid, because the current match is passed to match_layer() at paint time and
  // is no part of it.
  current_ = current;
  update();
}

MinimapView::Frame MinimapView::frame() const {
  Frame f;
  const double bh = height(), bw = width();
  // The defaults leave scale 0 and total 1, so the division by total in paintEvent() still works,
  // and scrollFromPointer() tests the scale itself.
  if (!model_ || model_->rows.empty()) return f;
  const auto& rows = model_->rows;
  f.total = std::max<double>(rows.back(), 1.0);
  f.inner_y = 8;
  // The 16 px are a margin of 8 above the bars, which is inner_y, and 8 below them.
  f.scale = readerview::minimap_scale(bh - 16, f.total);
  if (body_) {
    ReaderBody* b = body_;
    auto [top, bottom] = readerview::visible_rows(rows, b->topItem(), b->topOffset(), b->viewport()->height(),
                                                  [b](std::size_t i) { return b->itemBox(i); });
    f.top = top;
    f.bottom = bottom;
  }
  const double yt = f.inner_y + f.top * f.scale, yb = f.inner_y + f.bottom * f.scale;
  // A small part gets a frame of 10 px so that it can be seen and grabbed. A part 100 px high gets
  // 104, which is 2 px over at each end.
  const double fh = yb - yt > 6 ? yb - yt + 4 : 10;
  f.frame = QRectF(3, yt - 2, bw - 6, fh);
  return f;
}

void MinimapView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QPalette pal = QApplication::palette();
  const QColor fg = pal.color(QPalette::WindowText);
  const QColor border = pal.color(QPalette::Mid);
  p.fillRect(QRectF(0, 0, 1, height()), border);
  if (!model_) return;
  const Frame f = frame();
  visible_ = {f.top / f.total, f.bottom / f.total};
  const double ix = 10, iy = f.inner_y, iw = width() - 20;
  const double s = f.scale;
  const Plan& plan = planFor(f);
  const QColor title = alpha(fg, 0.5);
  const QColor line = alpha(ui::muted_color(), 0.45);
  const QColor bucket_line = alpha(line, 0.55);
  p.setRenderHint(QPainter::Antialiasing, false);
  for (const auto& [r, kind] : plan.lines)
    p.fillRect(r, kind == LineKind::Title ? title : kind == LineKind::Line ? line : bucket_line);
  p.setRenderHint(QPainter::Antialiasing, true);
  // The text's bars come before the matches.
  for (std::size_t i = 0; i < plan.matches.first_match; ++i) {
    const auto& b = model_->bars[i];
    if (b.kind != readerview::BarKind::HeaderBox) continue;
    p.setPen(QPen(border, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(ix + b.x0 * iw + 0.5, iy + b.y * s + 0.5, std::max((b.x1 - b.x0) * iw, 1.0) - 1,
                             std::max(b.height * s, 2.0) - 1),
                      3, 3);
  }
  const ReaderColors colors = reader_colors();
  const double light = palette_is_dark() ? 0.62 : 0.5;
  const QColor mark = hsla(colors.mark_current, light, 1.0), band = hsla(colors.mark_current, light, 0.4);
  const QColor band_current = hsla(colors.mark_current, light, 0.9);
  p.setRenderHint(QPainter::Antialiasing, false);
  auto rgba = [](const QColor& c, float(&out)[4]) {
    out[0] = static_cast<float>(c.redF());
    out[1] = static_cast<float>(c.greenF());
    out[2] = static_cast<float>(c.blueF());
    out[3] = static_cast<float>(c.alphaF());
  };
  readerview::MatchColors mc{};
  rgba(band, mc.band);
  rgba(mark, mc.mark);
  rgba(band_current, mc.band_current);
  rgba(fg, mc.mark_current);
  const auto layer = readerview::match_layer(model_->bars, plan.matches, plan.geometry, current_, mc);
  if (layer.width > 0 && layer.height > 0) {
    // QImage only wraps these pixels without copying them, so layer has to outlive the drawImage()
    // call.
    QImage img(reinterpret_cast<const uchar*>(layer.pixels.data()), layer.width, layer.height, layer.width * 4,
               QImage::Format_ARGB32_Premultiplied);
    // Makes the image count in device pixels: at scale 2, 180 of them cover 90 px of the strip.
    img.setDevicePixelRatio(plan.geometry.device_scale);
    p.drawImage(QPointF(0, 0), img);
  }
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(QPen(alpha(fg, 0.3), 1));
  p.setBrush(alpha(fg, dragging_ || hovered_ ? 0.12 : 0.07));
  p.drawRoundedRect(f.frame.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
}

const MinimapView::Plan& MinimapView::planFor(const Frame& f) {
  // The frame need not be compared: the parts of it used here, inner_y and scale, follow from the
  // height and the model. The model must be set, since it is read without a test below.
  if (plan_.valid && plan_.size == size() && plan_.geometry.device_scale == devicePixelRatioF()) return plan_;
  plan_ = Plan{};
  plan_.valid = true;
  plan_.size = size();
  const double ix = 10, iy = f.inner_y, iw = width() - 20, ih = height() - 16;
  const double s = f.scale;
  if (s < 1) {
    // More rows than pixels: one bar per pixel row, as long as the rows'
    // lines are on average.
    const std::size_t buckets = static_cast<std::size_t>(std::ceil(std::max(ih, 0.0))) + 1;
    // One bucket per pixel row plus one, so that at a height of 600 a bar falling exactly on 600
    // still has a place.
    std::vector<double> sum(buckets, 0);
    std::vector<int> count(buckets, 0);
    std::vector<char> is_title(buckets, 0);
    for (const auto& b : model_->bars) {
      if (b.kind != readerview::BarKind::Title && b.kind != readerview::BarKind::Line) continue;
      // At a scale of 0.5, rows 10 and 11 both land in bucket 5.
      const auto k = static_cast<std::size_t>(std::max(0.0, std::floor(b.y * s)));
      if (k >= buckets) continue;
      // Sums the right ends. With two lines ending at 0.4 and 0.8 and a usable width of 70 px, the
      // bar becomes 0.6 * 70 = 42 px long.
      sum[k] += b.x1;
      ++count[k];
      // A single title is enough to colour the whole bucket as one, so headings don't vanish among
      // the lines around them.
      if (b.kind == readerview::BarKind::Title) is_title[k] = 1;
    }
    for (std::size_t k = 0; k < buckets; ++k) {
      if (!count[k]) continue;
      const double w = std::max(sum[k] / count[k] * iw, 1.0);
      plan_.lines.emplace_back(QRectF(ix, iy + static_cast<double>(k), w, 0.6),
                               is_title[k] ? LineKind::Title : LineKind::Bucket);
    }
  } else {
    for (const auto& b : model_->bars) {
      if (b.kind != readerview::BarKind::Title && b.kind != readerview::BarKind::Line) continue;
      plan_.lines.emplace_back(
          QRectF(ix + b.x0 * iw, iy + b.y * s, std::max((b.x1 - b.x0) * iw, 1.0), std::max(b.height * s, 1.0)),
          b.kind == readerview::BarKind::Title ? LineKind::Title : LineKind::Line);
    }
  }
  plan_.geometry = {static_cast<double>(width()), static_cast<double>(height()), ix, iy, iw, s, devicePixelRatioF()};
  plan_.matches = readerview::match_rows(model_->bars, plan_.geometry);
  return plan_;
}

void MinimapView::scrollToRow(double row) {
  if (!body_ || !model_) return;
  ReaderBody* b = body_;
  // Items the body has not measured return no height, and estimate_ stands in for them.
  auto pos = readerview::scroll_to_row(model_->rows, row, estimate_, b->itemCount(),
                                       [b](std::size_t i) { return b->laidOutHeight(i); });
  b->scrollToItem(pos.item, pos.offset);
  update();
}

void MinimapView::scrollFromPointer(double y) {
  const Frame f = frame();
  // Inverts frame(), whose rectangle starts 2 px above the top row. With scale 0.5, inner_y 8,
  // grab_ 10 and y 66 this is (66 - 10 + 2 - 8) / 0.5 = row 100.
  scrollToRow(f.scale > 0 ? (y - grab_ + 2 - f.inner_y) / f.scale : 0);
}

void MinimapView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  const Frame f = frame();
  const double y = event->position().y();
  // Inside the frame the grabbed point stays under the pointer, so the press alone doesn't make it
  // jump. Elsewhere the frame is centred on the pointer.
  grab_ = f.frame.contains(event->position()) ? y - f.frame.top() : f.frame.height() * 0.5;
  dragging_ = true;
  scrollFromPointer(y);
  event->accept();
}

void MinimapView::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_) return;
  // Mouse tracking also delivers moves with no button held; one of those during a drag means the
  // release was missed, and it ends the drag.
  if (event->buttons() & Qt::LeftButton)
    scrollFromPointer(event->position().y());
  else
    dragging_ = false;
  update();
}

void MinimapView::mouseReleaseEvent(QMouseEvent*) {
  if (dragging_) {
    dragging_ = false;
    update();
  }
}

void MinimapView::wheelEvent(QWheelEvent* event) {
  if (!body_) return;
  // Pixel deltas from touchpads are used as they are. A wheel notch is 120 units and gives 3 * 20
  // = 60 px. Positive deltas mean up, hence the minus below.
  const double dy =
      !event->pixelDelta().isNull() ? event->pixelDelta().y() : event->angleDelta().y() / 120.0 * 3 * 20.0;
  body_->scrollByPixels(-dy);
  update();
  event->accept();
}

void MinimapView::enterEvent(QEnterEvent*) {
  hovered_ = true;
  update();
}

void MinimapView::leaveEvent(QEvent*) {
  hovered_ = false;
  update();
}

}  // namespace velmora
