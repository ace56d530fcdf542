/*
 * Paints colour families as clickable cards and lays them out in equal columns. FamilyGrid's
 * placement() works out every rectangle from a width and the cards' heightFor(); both the height
 * reported to the layout and the geometry set on a resize come from it, so they agree. heightFor()
 * and paintEvent() use the same fonts and distances separately, and a change to one has to be made
 * in the other. A click only calls the card's callback; the current mark changes through
 * setCurrent().
 */
#pragma once

// The Appearance page's theme families: one card per family, drawn in the
// family's own colours, in a grid whose height follows its width.

#include <QFont>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPen>
#include <QResizeEvent>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "preferences/pref_controls.h"
#include "prefs/card_layout.h"
#include "prefs/themes.h"
#include "themes/kit_themes.h"
#include "ui/pieces.h"

namespace velmora::prefs_ui {

// One colour family: four swatches, the name and the description, drawn in
// the family's own tokens.
class FamilyCard : public QWidget {
 public:
  FamilyCard(const Family& family, bool current, std::function<void()> chosen)
      : family_(family), current_(current), chosen_(std::move(chosen)) {
    setObjectName(qs("family-" + family.name));
    setCursor(Qt::PointingHandCursor);
    setToolTip(ui::plain_tip(family.description));
  }
  const Family& family() const { return family_; }
  bool isCurrent() const { return current_; }
  void setCurrent(bool current) {
    if (current == current_) return;
    current_ = current;
    update();
  }
  // Four swatches and the padding.
  static int minimumCardWidth() { return 4 * 18 + 3 * ui::rem_px(0.25) + 2 * ui::rem_px(0.75) + 12; }
  // Tall enough for the whole description at that width.
  int heightFor(int w) const {
    // The sum follows paintEvent() from top to bottom. With a pad of 12 and a gap of 6 it is 12 +
    // 18 + 6 + 6 + 12 = 54 pixels plus the heights of the name and the wrapped description.
    const int pad = ui::rem_px(0.75);
    const int gap = ui::rem_px(0.375);
    QFont name_font = font();
    name_font.setPixelSize(ui::rem_px(0.875));
    name_font.setWeight(QFont::DemiBold);
    QFont desc_font = font();
    desc_font.setPixelSize(ui::rem_px(0.75));
    // The height of 100000 is just a bound no description should reach, so the text wraps at the
    // width and is measured whole. The width is kept at 1 or more for cards narrower than their
    // padding.
    QRect desc =
        QFontMetrics(desc_font).boundingRect(QRect(0, 0, std::max(1, w - 2 * pad), 100000),
                                             Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, qs(family_.description));
    return pad + 18 + gap + QFontMetrics(name_font).height() + gap + desc.height() + pad;
  }
  QSize sizeHint() const override { return QSize(170, heightFor(170)); }

 protected:
  void mouseReleaseEvent(QMouseEvent* e) override {
    // The release counts only inside the card, so a press can be called off by dragging out before
    // letting go.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && chosen_) {
      // The call goes through a copy, so the function stays alive while it runs even if the card's
      // own is replaced or destroyed meanwhile.
      auto fn = chosen_;
      fn();  // may rebuild the page, which deletes this card later
    }
  }
  void paintEvent(QPaintEvent*) override {
    // The tokens are looked up at each paint, so a switch between light and dark shows with the
    // next repaint.
    const Tokens& t = family_.tokens(theme_is_dark());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half pixel puts the centre of a one-pixel pen in the middle of the edge pixels, which
    // keeps that outline sharp and inside the widget.
    QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setBrush(to_qcolor(t.bg));
    p.setPen(QPen(current_ ? kit_color("primary.background") : kit_color("border"), current_ ? 2 : 1));
    p.drawRoundedRect(r, 8, 8);
    int pad = ui::rem_px(0.75);
    int gap = ui::rem_px(0.375);
    int x = pad, y = pad;
    const Colour* swatches[] = {&t.bg, &t.surface, &t.accent, &t.mark_current};
    for (const Colour* c : swatches) {
      p.setBrush(to_qcolor(*c));
      p.setPen(QPen(kit_color("border"), 1));
      // A 17 pixel circle with a one-pixel outline covers 18 pixels, the size that the step to the
      // next swatch, heightFor() and minimumCardWidth() count with.
      p.drawEllipse(QRectF(x + 0.5, y + 0.5, 17, 17));
      x += 18 + ui::rem_px(0.25);
    }
    y += 18 + gap;
    QFont name_font = font();
    name_font.setPixelSize(ui::rem_px(0.875));
    name_font.setWeight(QFont::DemiBold);
    p.setFont(name_font);
    p.setPen(to_qcolor(t.text));
    QFontMetrics nm(name_font);
    QString name = qs(family_.name);
    p.drawText(QPoint(pad, y + nm.ascent()), name);
    if (current_) {
      // The tick starts 6 pixels after the name: a short stroke down to the right by 3.5, then a
      // longer one up to 3.5 above the start.
      int cx = pad + nm.horizontalAdvance(name) + 6;
      int cy = y + nm.ascent() / 2 + 1;
      p.setPen(QPen(to_qcolor(t.accent), 1.8));
      p.drawLine(QPointF(cx, cy), QPointF(cx + 3.5, cy + 3.5));
      p.drawLine(QPointF(cx + 3.5, cy + 3.5), QPointF(cx + 10, cy - 3.5));
    }
    y += nm.height() + gap;
    QFont desc_font = font();
    desc_font.setPixelSize(ui::rem_px(0.75));
    p.setFont(desc_font);
    p.setPen(to_qcolor(t.text_muted));
    // The rectangle leaves only half the padding at the bottom, where heightFor() counts all of
    // it, so the description has a little room to spare.
    QRect desc(pad, y, width() - 2 * pad, height() - y - pad / 2);
    p.drawText(desc, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, qs(family_.description));
  }

 private:
  // A reference, not a copy: the family has to outlive the card, which reads it for each paint and
  // each measurement.
  const Family& family_;
  bool current_;
  std::function<void()> chosen_;
};

// The family cards in rows of up to three, fewer where the cards would be
// narrower than their swatches.
class FamilyGrid : public QWidget {
 public:
  FamilyGrid() {
    setObjectName("family-cards");
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  }
  void add(FamilyCard* card) {
    // The grid owns the card as its parent; cards_ holds plain pointers and gives the order of
    // placement.
    card->setParent(this);
    cards_.push_back(card);
  }
  const std::vector<FamilyCard*>& cards() const { return cards_; }
  QSize sizeHint() const override {
    const int w = 3 * 170 + 2 * gap();
    return {w, heightForWidth(w)};
  }
  // The height follows the width (heightForWidth); a minimum height taken
  // at the narrowest width would hold the page far too tall.
  QSize minimumSizeHint() const override { return {FamilyCard::minimumCardWidth(), 0}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int w) const override {
    int total = 0;
    for (const QList<QRect>& row : placement(w)) {
      // The gap goes before each row but the first, so none is left over below the last one.
      if (total > 0) total += gap();
      total += row.isEmpty() ? 0 : row.front().height();
    }
    return total;
  }

 protected:
  void resizeEvent(QResizeEvent*) override {
    // placement() gives one rectangle per card in the order of cards_, so a running index is
    // enough. For a width of 0 it gives none and the cards stay as they are.
    std::size_t i = 0;
    for (const QList<QRect>& row : placement(width()))
      for (const QRect& r : row) cards_[i++]->setGeometry(r);
  }

 private:
  static int gap() { return ui::rem_px(0.5); }
  QList<QList<QRect>> placement(int w) const {
    QList<QList<QRect>> rows;
    if (cards_.empty() || w <= 0) return rows;
    const int cols = card_columns(w, FamilyCard::minimumCardWidth(), gap(), 3);
    // The gaps between the columns come off first. At 526 pixels with gaps of 8 and three columns,
    // a card gets (526 - 16) / 3 = 170. Pixels left by the division stay free at the right.
    const int card_w = std::max(1, (w - (cols - 1) * gap()) / cols);
    int y = 0;
    // Seven cards in three columns start rows at 0, 3 and 6. The last row then holds one card,
    // which keeps the common width and is not stretched.
    for (std::size_t start = 0; start < cards_.size(); start += cols) {
      // All cards of a row get the height of the tallest, so their lower edges line up.
      int h = 0;
      for (std::size_t i = start; i < std::min(cards_.size(), start + cols); ++i)
        h = std::max(h, cards_[i]->heightFor(card_w));
      QList<QRect> row;
      for (std::size_t i = start; i < std::min(cards_.size(), start + cols); ++i)
        row.push_back(QRect(int(i - start) * (card_w + gap()), y, card_w, h));
      rows.push_back(row);
      y += h + gap();
    }
    return rows;
  }
  std::vector<FamilyCard*> cards_;
};

}  // namespace velmora::prefs_ui
