/*
 * Shows a header widget and a long run of paragraphs in one scroll area, laying out only the text
 * near the screen. Item 0 is the header and item i is paragraph i - 1. The position is an anchor,
 * the item top_ and the pixels offset_ scrolled into it; the scroll bar is derived from it.
 * heights_ begins as estimates that measure() and layNear() replace. Code that moves the anchor or
 * drops heights then calls layoutVisible(), which settles both. When the number of paragraphs
 * changes, resetItems() must follow setContent().
 */
#include "library/reader_body.h"

#include <QApplication>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLayout>
#include <QPainter>
#include <QScrollBar>
#include <QTextLine>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "reader/timecode.h"
#include "ui/pieces.h"

namespace velmora {

namespace {

// Pixels measured ahead above and below the screen, so that short scrolls meet heights that are
// already known.
constexpr double kOverdraw = 800;

double rem(double r) { return ui::rem_px(r); }

QColor muted_fg() { return ui::muted_color(); }

}  // namespace

// A paragraph is laid out in pieces of at most kPiece characters, cut after
// a space where there is one: line breaking costs grow with the length of a
// run without spaces, and a piece is laid out only once it comes near the
// screen. Until then its height is estimated.
constexpr int kPiece = 2048;
// How far back from a cut a space is looked for; without one in that range the text is cut inside
// the run.
constexpr int kCutWindow = 256;

// Positions count UTF-16 units of Laid::text. The pieces follow each other without gaps and cover
// the whole text, and height is an estimate until layout is set.
struct ReaderBody::Piece {
  int start = 0, length = 0;
  std::unique_ptr<QTextLayout> layout;  // null until laid out
  double height = 0;
};

// The cached text and pieces of one paragraph. sum() has to run after a piece's height changes, or
// height goes stale.
struct ReaderBody::Laid {
  QString text;
  std::vector<Piece> pieces;
  double height = 0;  // the text's, without the paragraph's bottom padding
  void sum() {
    height = 0;
    for (const Piece& p : pieces) height += p.height;
  }
};

ReaderBody::ReaderBody(QWidget* parent) : QAbstractScrollArea(parent) {
  setObjectName("transcript-text");
  setFrameShape(QFrame::NoFrame);
  setFocusPolicy(Qt::StrongFocus);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  viewport()->setMouseTracking(true);
  viewport()->setAutoFillBackground(false);
  setContextMenuPolicy(Qt::CustomContextMenu);
  serif_ = QFont(QStringLiteral("Noto Serif"));
  serif_.setStyleHint(QFont::Serif);
  mono_ = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  verticalScrollBar()->setSingleStep(40);
}

ReaderBody::~ReaderBody() = default;

void ReaderBody::setHeader(QWidget* header) {
  header_ = header;
  if (header_) {
    // The viewport becomes the header's Qt parent, so it deletes the header with itself and the
    // header's coordinates are the screen's.
    header_->setParent(viewport());
    header_->show();
  }
}

void ReaderBody::setContent(DocumentHandle doc, const BodyStyle& style) {
  // Only these two style fields affect line breaks or the column; colours and the current match
  // need no more than a repaint. Both tests read the old doc_ and style_, so they come before the
  // assignments.
  const bool relayout = style.size != style_.size || style.timecodes != style_.timecodes;
  const bool new_text = !doc_ || !doc || doc_->transcript != doc->transcript;
  doc_ = std::move(doc);
  style_ = style;
  if (relayout || new_text) {
    // The item count and the scroll position stay; resetItems changes them.
    dropLayouts();
    reestimate();
  }
  layoutVisible();
  viewport()->update();
}

void ReaderBody::resetItems() {
  // One more than the paragraphs, for the header. Without a transcript there are no items at all,
  // and layoutVisible() hides the header too.
  const std::size_t n = doc_ && doc_->transcript ? doc_->transcript->paragraphs.size() + 1 : 0;
  dropLayouts();
  heights_.assign(n, 0);
  measured_.assign(n, 0);
  reestimate();
  top_ = 0;
  offset_ = 0;
  // The selection names paragraphs by index, which would point into other text after a change of
  // document.
  sel_anchor_.reset();
  sel_head_.reset();
  layoutVisible();
  viewport()->update();
}

void ReaderBody::remeasureHeader() {
  if (measured_.empty()) return;
  measured_[0] = 0;
  layoutVisible();
  viewport()->update();
}

void ReaderBody::dropLayouts() {
  layouts_.clear();
  // No column has this width, so the next laid() call takes the current one.
  laid_width_ = -1;
}

ReaderColumn ReaderBody::geometry() const { return reader_column(viewport()->width(), rem(1.5), style_.timecodes); }

// Rounded so that lines sit on whole pixels: size 18 gives 29.7, hence 30.
double ReaderBody::lineHeight() const { return std::round(style_.size * 1.65); }

// Guesses a height from the text's length, taking a character as half the font size wide. Size 18,
// a width of 630 and 1000 bytes give 70 characters a line, 970 / 70 rounded up to 14 lines, and 14
// * 30 + 16.2 = 436.2 px. The size counts UTF-8 bytes, so text outside ASCII is guessed too high.
double ReaderBody::estimate(std::size_t item, double text_w) const {
  if (item == 0) return 240;
  if (!doc_ || !doc_->transcript || item > doc_->transcript->paragraphs.size()) return 0;
  const auto& text = doc_->transcript->paragraphs[item - 1].text;
  const double char_w = style_.size * 0.5;
  const double per_line = std::max(1.0, text_w / char_w);
  const double lines = std::max(1.0, std::ceil(static_cast<double>(text.size()) * 0.97 / per_line));
  return lines * lineHeight() + 0.9 * style_.size;
}

void ReaderBody::reestimate() {
  // The anchor is left alone, so the same item stays at the top while the heights around it are
  // worked out again.
  std::fill(measured_.begin(), measured_.end(), 0);
  const double text_w = geometry().text_w;
  for (std::size_t i = 0; i < heights_.size(); ++i) heights_[i] = estimate(i, text_w);
  prefix_dirty_ = true;
}

// Returns the paragraph's cache entry, making it if needed. The map holds pointers, so the
// reference survives the adding of other entries, but not a change of width or the trimming below.
ReaderBody::Laid& ReaderBody::laid(std::size_t p) {
  const ReaderColumn g = geometry();
  if (laid_width_ != g.text_w) {
    layouts_.clear();
    laid_width_ = g.text_w;
  }
  auto it = layouts_.find(p);
  if (it != layouts_.end()) return *it->second;
  if (layouts_.size() > 600) {
    // Keep the cache near what is on screen.
    for (auto i = layouts_.begin(); i != layouts_.end();) {
      // Keys are paragraphs, hence the + 1. With top_ at 1000, items 800 to 1400 stay. The 200 is
      // added on the left because top_ - 200 would wrap around near the start.
      const std::size_t item = i->first + 1;
      if (item + 200 < top_ || item > top_ + 400)
        i = layouts_.erase(i);
      else
        ++i;
    }
  }
  auto l = std::make_unique<Laid>();
  if (doc_ && doc_->transcript && p < doc_->transcript->paragraphs.size())
    l->text = QString::fromStdString(doc_->transcript->paragraphs[p].text);
  const int n = static_cast<int>(l->text.size());
  // The second condition gives an empty paragraph one piece of length 0, so that it still takes up
  // a line.
  for (int start = 0; start < n || (n == 0 && l->pieces.empty());) {
    int end = std::min(n, start + kPiece);
    if (end < n) {
      // The space stays with the piece before the cut: with end at 2048 and the last space at
      // index 2040, the next piece starts at 2041.
      int cut = end;
      while (cut > end - kCutWindow && l->text[cut - 1] != QLatin1Char(' ')) --cut;
      // With no space in the window the cut stays at end, or one earlier where it would part the
      // two halves of a surrogate pair, which can't be drawn separately.
      if (cut > end - kCutWindow)
        end = cut;
      else if (l->text[end].isLowSurrogate())
        --end;
    }
    Piece piece;
    piece.start = start;
    piece.length = end - start;
    l->pieces.push_back(std::move(piece));
    if (n == 0) break;
    start = end;
  }
  const double lh = lineHeight();
  const double per_line = std::max(1.0, g.text_w / (style_.size * 0.5));
  // A piece begins on a new line, so each is rounded up to whole lines by itself.
  for (Piece& piece : l->pieces) piece.height = std::max(1.0, std::ceil(piece.length * 0.97 / per_line)) * lh;
  // A paragraph of one piece is laid out at once, so its height is exact.
  if (l->pieces.size() == 1) layPiece(*l, 0);
  l->sum();
  auto& ref = *l;
  layouts_.emplace(p, std::move(l));
  return ref;
}

// Lays out one piece and returns by how much its height changed, or 0 if that was done before. It
// updates the paragraph's sum but not heights_, which is left to the caller.
double ReaderBody::layPiece(Laid& l, std::size_t k) {
  Piece& piece = l.pieces[k];
  if (piece.layout) return 0;
  const ReaderColumn g = geometry();
  QFont f = serif_;
  // QFont refuses a pixel size of 0 or less.
  f.setPixelSize(std::max(1, static_cast<int>(std::lround(style_.size))));
  piece.layout = std::make_unique<QTextLayout>(l.text.mid(piece.start, piece.length), f);
  QTextOption opt;
  opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  piece.layout->setTextOption(opt);
  piece.layout->setCacheEnabled(true);
  const double lh = lineHeight();
  double y = 0;
  piece.layout->beginLayout();
  for (;;) {
    QTextLine line = piece.layout->createLine();
    if (!line.isValid()) break;
    line.setLineWidth(g.text_w);
    // Centres the line in a slot of fixed height: a line of 24 in a slot of 30 starts 3 px down.
    // hitText() relies on line n beginning at n * lineHeight().
    line.setPosition(QPointF(0, y + (lh - line.height()) / 2));
    y += lh;
  }
  piece.layout->endLayout();
  const double before = piece.height;
  // Keeps at least one line's height even if the layout gave no line.
  piece.height = std::max(y, lh);
  l.sum();
  return piece.height - before;
}

// Lays out the pieces of a long paragraph that lie within kOverdraw of the screen. item_top is the
// item's top relative to the screen's. The result is the growth of pieces above the screen's top,
// which the caller adds to the offset to keep the visible text still.
double ReaderBody::layNear(std::size_t item, double item_top) {
  if (item == 0 || item >= heights_.size()) return 0;
  Laid& l = laid(item - 1);
  if (l.pieces.size() < 2) return 0;
  // In the item's own coordinates: the screen starts at -item_top.
  const double screen_top = -item_top, from = screen_top - kOverdraw,
               to = screen_top + viewport()->height() + kOverdraw;
  double above = 0, y = 0;
  for (std::size_t k = 0; k < l.pieces.size() && y < to; ++k) {
    // The old height decides where the piece lay before its layout. A piece guessed at 600 px that
    // comes out at 630 and lay wholly above the screen adds 30 to the result.
    const double h = l.pieces[k].height;
    if (y + h > from) {
      const double d = layPiece(l, k);
      if (y + h <= screen_top) above += d;
    }
    y += l.pieces[k].height;
  }
  const double h = l.height + 0.9 * style_.size;
  if (h != heights_[item]) {
    // Needed even when measured_ is already set, because measure() returns early then and would
    // keep the estimate.
    heights_[item] = h;
    prefix_dirty_ = true;
  }
  return above;
}

void ReaderBody::measure(std::size_t item) {
  if (item >= heights_.size() || measured_[item]) return;
  double h;
  if (item == 0) {
    const ReaderColumn g = geometry();
    // Nested layouts cache their height for a width; the header's content
    // may have changed below them.
    if (header_) {
      for (QLayout* l : header_->findChildren<QLayout*>()) l->invalidate();
      if (header_->layout()) header_->layout()->invalidate();
    }
    h = header_ ? (header_->hasHeightForWidth() ? header_->heightForWidth(static_cast<int>(g.text_w))
                                                : header_->sizeHint().height())
                : 0;
    // A header that has not laid out yet keeps its estimate.
    if (h <= 0) return;
  } else {
    h = laid(item - 1).height + 0.9 * style_.size;
  }
  // The prefix sums are only marked here and rebuilt when next read, so measuring many items in a
  // row costs one pass.
  if (h != heights_[item]) prefix_dirty_ = true;
  heights_[item] = h;
  // Also set for a paragraph of several pieces, whose height may still contain estimates;
  // layNear() corrects those as they come near the screen.
  measured_[item] = 1;
}

// prefix_[i] is the top of item i and the last entry is the total: heights 240, 436 and 90 give 0,
// 240, 676 and 766.
void ReaderBody::refreshPrefix() {
  if (!prefix_dirty_ && prefix_.size() == heights_.size() + 1) return;
  prefix_.assign(heights_.size() + 1, 0);
  for (std::size_t i = 0; i < heights_.size(); ++i) prefix_[i + 1] = prefix_[i] + heights_[i];
  prefix_dirty_ = false;
}

double ReaderBody::itemTopAbsolute(std::size_t item) {
  refreshPrefix();
  return prefix_[std::min(item, heights_.size())];
}

// Turns whatever anchor the callers left into a valid one and measures around it. The order
// matters: the anchor has to be settled, including the clamp at the end, before the header is
// placed and the scroll bar set from it.
void ReaderBody::layoutVisible() {
  const std::size_t n = heights_.size();
  const double vh = viewport()->height();
  const double bottom_pad = rem(3);
  if (n == 0) {
    if (header_) header_->hide();
    syncScrollBar();
    return;
  }
  if (top_ >= n) {
    top_ = n - 1;
    offset_ = 0;
  }
  measure(top_);
  // Normalise the anchor into its item.
  while (offset_ < 0 && top_ > 0) {
    // An offset of -50 in item 5 becomes 150 in item 4 when that one is 200 px high.
    --top_;
    measure(top_);
    offset_ += heights_[top_];
  }
  if (offset_ < 0) offset_ = 0;
  // The last item is not left, so the offset may still exceed its height after this loop; the
  // clamp at the list's end brings it back.
  while (top_ + 1 < n && offset_ > 0 && offset_ >= heights_[top_]) {
    offset_ -= heights_[top_];
    ++top_;
    measure(top_);
  }
  // Measure down to the screen's end and beyond; clamp at the list's end.
  // Pieces of a long paragraph are laid out where they come near the
  // screen; what they add above the screen's top moves the anchor with it.
  double acc = 0;
  std::size_t i = top_;
  // acc counts from the top of item top_, not from the screen's top, which is why offset_ is part
  // of the limit.
  for (; i < n && acc < vh + offset_ + kOverdraw; ++i) {
    measure(i);
    const double shift = layNear(i, acc - offset_);
    // Only the anchor's item reaches above the screen's top, so only its shift moves the offset.
    if (i == top_) offset_ += shift;
    acc += heights_[i];
  }
  if (i == n && acc - offset_ + bottom_pad < vh) {
    // With a screen of 800, text ending at 700 and a padding of 40, the view goes back by 60, and
    // the text then ends 40 px above the bottom.
    double deficit = vh - (acc - offset_ + bottom_pad);
    offset_ -= deficit;
    while (offset_ < 0 && top_ > 0) {
      --top_;
      measure(top_);
      offset_ += heights_[top_];
    }
    // Everything together is shorter than the screen, so it starts at the top.
    if (offset_ < 0) offset_ = 0;
  }
  // And 800 px above.
  double above = 0;
  // Changed heights up here don't move the visible text, as the anchor is relative to its own
  // item; only the scroll bar's value shifts.
  for (std::size_t k = top_; k > 0 && above < kOverdraw;) {
    --k;
    measure(k);
    above += heights_[k];
  }
  if (header_) {
    const ReaderColumn g = geometry();
    const double y0 = top_ == 0 ? -offset_ : -(itemTopAbsolute(top_) - itemTopAbsolute(0)) - offset_;
    const double h0 = heights_[0];
    if (y0 + h0 > 0 && y0 < vh) {
      header_->setGeometry(static_cast<int>(g.text_x), static_cast<int>(std::floor(y0)), static_cast<int>(g.text_w),
                           static_cast<int>(std::ceil(h0)));
      header_->show();
    } else {
      header_->hide();
    }
  }
  syncScrollBar();
}

void ReaderBody::syncScrollBar() {
  refreshPrefix();
  const double total = prefix_.back() + (heights_.empty() ? 0 : rem(3));
  const double vh = viewport()->height();
  // Changing the bar's range or value can call scrollContentsBy(). Without this flag that would
  // take the bar's rounded value as a new anchor and run the layout again from inside itself.
  syncing_ = true;
  QScrollBar* bar = verticalScrollBar();
  bar->setPageStep(static_cast<int>(vh));
  bar->setRange(0, static_cast<int>(std::max(0.0, total - vh)));
  const double value = heights_.empty() ? 0 : prefix_[top_] + offset_;
  bar->setValue(static_cast<int>(std::lround(value)));
  syncing_ = false;
  emit scrolled();
}

void ReaderBody::scrollContentsBy(int, int) {
  if (syncing_) return;
  // The user moved the scroll bar: find the item at its value.
  refreshPrefix();
  const double v = verticalScrollBar()->value();
  // Finds the last item whose top is at or above the value; the total at the end of prefix_ is
  // left out since it is no item's top. With tops 0, 240 and 676, a value of 300 gives item 1 and
  // offset 60.
  auto it = std::upper_bound(prefix_.begin(), prefix_.end() - 1, v);
  top_ = it == prefix_.begin() ? 0 : static_cast<std::size_t>(it - prefix_.begin() - 1);
  offset_ = v - prefix_[top_];
  layoutVisible();
  viewport()->update();
}

void ReaderBody::scrollToItem(std::size_t item, double offset) {
  if (heights_.empty()) return;
  top_ = std::min(item, heights_.size() - 1);
  // An item past the end means the end of the list: the last item's full height as offset, which
  // layoutVisible() clamps.
  offset_ = item >= heights_.size() ? heights_.back() : offset;
  layoutVisible();
  viewport()->update();
}

// Scrolls as little as needed to show the item, and not at all if it is fully visible.
void ReaderBody::revealItem(std::size_t item) {
  if (item >= heights_.size()) return;
  const double vh = viewport()->height();
  // The item is above the screen or cut off by its top edge, so its top goes to the screen's top.
  if (item < top_ || (item == top_ && offset_ > 0)) {
    scrollToItem(item, 0);
    return;
  }
  // Is it already inside the screen?
  double y = -offset_;
  // Stops once the screen is full, as the item then lies below it and its exact distance doesn't
  // matter.
  for (std::size_t k = top_; k < item && y < vh; ++k) {
    measure(k);
    y += heights_[k];
  }
  measure(item);
  if (y < vh && y + heights_[item] <= vh) return;
  // Bring it up from below until it is visible: its bottom at the screen's
  // bottom, or its top at the top when it is taller than the screen.
  top_ = item;
  offset_ = 0;
  // Negative on purpose: for an item of 200 on a screen of 800 it is -600, and layoutVisible()
  // walks back over the items above until that much of them precedes it.
  if (heights_[item] < vh) offset_ = -(vh - heights_[item]);
  layoutVisible();
  viewport()->update();
}

void ReaderBody::scrollByPixels(double dy) {
  if (heights_.empty()) return;
  // May leave the offset below 0 or past the item; layoutVisible() moves the anchor on.
  offset_ += dy;
  layoutVisible();
  viewport()->update();
}

std::optional<double> ReaderBody::laidOutHeight(std::size_t item) const {
  if (item >= heights_.size() || !measured_[item]) return std::nullopt;
  return heights_[item];
}

// Gives the item's place relative to the screen's top. Items above the anchor have none, nor do
// those with an unmeasured item before them, since their position would be a guess.
std::optional<readerview::ItemBox> ReaderBody::itemBox(std::size_t item) const {
  if (item >= heights_.size() || !measured_[item] || item < top_) return std::nullopt;
  double y = -offset_;
  for (std::size_t k = top_; k < item; ++k) {
    if (!measured_[k]) return std::nullopt;
    y += heights_[k];
  }
  return readerview::ItemBox{y, heights_[item]};
}

std::optional<QRect> ReaderBody::itemRect(std::size_t item) const {
  auto box = itemBox(item);
  if (!box || box->top >= viewport()->height() || box->top + box->height <= 0) return std::nullopt;
  return QRect(0, static_cast<int>(box->top), viewport()->width(), static_cast<int>(box->height));
}

std::pair<std::size_t, std::size_t> ReaderBody::piecesLaid(std::size_t p) const {
  auto it = layouts_.find(p);
  if (it == layouts_.end()) return {0, 0};
  std::size_t laid = 0;
  for (const Piece& piece : it->second->pieces) laid += piece.layout != nullptr;
  return {laid, it->second->pieces.size()};
}

QString ReaderBody::paragraphText(std::size_t p) const {
  auto it = layouts_.find(p);
  // Both ways yield the same UTF-16 text, so cursor positions fit whether or not the paragraph is
  // cached.
  if (it != layouts_.end()) return it->second->text;
  if (doc_ && doc_->transcript && p < doc_->transcript->paragraphs.size())
    return QString::fromStdString(doc_->transcript->paragraphs[p].text);
  return {};
}

void ReaderBody::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  // Another width breaks lines elsewhere, so the measured heights no longer hold. The layouts need
  // no call here: laid() drops them when it sees the new width.
  reestimate();
  layoutVisible();
}

// Collects the coloured ranges in the paragraph's own positions; paintEvent() cuts them to the
// pieces. When all is selected, the matches are left uncoloured.
QVector<QTextLayout::FormatRange> ReaderBody::rangesFor(std::size_t p, const Laid& l) const {
  QVector<QTextLayout::FormatRange> out;
  if (style_.all_selected) {
    QTextLayout::FormatRange r;
    r.start = 0;
    r.length = static_cast<int>(l.text.size());
    r.format.setBackground(QApplication::palette().color(QPalette::Highlight));
    r.format.setForeground(QApplication::palette().color(QPalette::HighlightedText));
    out.push_back(r);
    return out;
  }
  if (doc_ && p < doc_->paragraph_segments.size()) {
    int pos = 0;
    for (const Segment& s : doc_->paragraph_segments[p]) {
      // Converted before counting, because a letter such as é has two bytes but one position.
      // Segments without a match advance pos too, or later matches would be marked too early.
      const int len = static_cast<int>(QString::fromStdString(s.text).size());
      if (s.match_index) {
        QTextLayout::FormatRange r;
        r.start = pos;
        r.length = len;
        const bool current = style_.current && *style_.current == *s.match_index;
        r.format.setBackground(current ? style_.colors.mark_current : style_.colors.mark);
        out.push_back(r);
      }
      pos += len;
    }
  }
  if (sel_anchor_ && sel_head_ && !(*sel_anchor_ == *sel_head_)) {
    Pos a = *sel_anchor_, b = *sel_head_;
    // Dragging upwards puts the head before the anchor, so the ends are sorted first.
    if (b.para < a.para || (b.para == a.para && b.cursor < a.cursor)) std::swap(a, b);
    if (p >= a.para && p <= b.para) {
      // A selection from position 10 of paragraph 2 to position 5 of paragraph 4 covers the rest
      // of 2, all of 3 and the first 5 of 4.
      const int s = p == a.para ? a.cursor : 0;
      const int e = p == b.para ? b.cursor : static_cast<int>(l.text.size());
      if (e > s) {
        QTextLayout::FormatRange r;
        r.start = s;
        r.length = e - s;
        r.format.setBackground(QApplication::palette().color(QPalette::Highlight));
        r.format.setForeground(QApplication::palette().color(QPalette::HighlightedText));
        out.push_back(r);
      }
    }
  }
  return out;
}

void ReaderBody::paintEvent(QPaintEvent*) {
  QPainter p(viewport());
  const std::size_t n = heights_.size();
  if (n == 0) return;
  const ReaderColumn g = geometry();
  const double vh = viewport()->height();
  const QColor fg = QApplication::palette().color(QPalette::WindowText);
  const QColor link = QApplication::palette().color(QPalette::Link);
  QFont mono = mono_;
  mono.setPixelSize(std::max(11, ui::rem_px(0.75)));
  const double mono_h = QFontMetricsF(mono).height();
  double y = -offset_;
  for (std::size_t i = top_; i < n && y < vh; ++i) {
    if (!measured_[i]) measure(i);
    const double h = heights_[i];
    if (i > 0 && y + h > 0) {
      const std::size_t para = i - 1;
      Laid& l = laid(para);
      p.setPen(fg);
      const auto ranges = rangesFor(para, l);
      double py = y;
      for (std::size_t k = 0; k < l.pieces.size() && py < vh; ++k) {
        Piece& piece = l.pieces[k];
        if (py + piece.height > 0) {
          layPiece(l, k);
          QVector<QTextLayout::FormatRange> local;
          for (const auto& r : ranges) {
            // A match from 2040 to 2060 across a cut at 2048 becomes 2040 to 2048 in the first
            // piece and 0 to 12 in the second.
            const int a = std::max(r.start, piece.start), b = std::min(r.start + r.length, piece.start + piece.length);
            if (b <= a) continue;
            QTextLayout::FormatRange lr = r;
            lr.start = a - piece.start;
            lr.length = b - a;
            local.push_back(lr);
          }
          piece.layout->draw(&p, QPointF(g.text_x, py), local);
        }
        py += piece.height;
      }
      if (style_.timecodes && doc_ && doc_->transcript && para < doc_->transcript->paragraphs.size()) {
        const double start = doc_->transcript->paragraphs[para].startS;
        const QString t = QString::fromStdString(readerview::timecode_text(start, style_.duration));
        p.setFont(mono);
        p.setPen(style_.clickable ? link : muted_fg());
        // Centred on the paragraph's first line.
        const QRectF r(g.col_x, y + (lineHeight() - mono_h) / 2, 62, mono_h + 2);
        p.drawText(r, Qt::AlignRight | Qt::AlignTop, t);
      }
    }
    y += h;
  }
}

// Maps a point on the screen to a text position. Without clamp, the header, the side margins and
// the padding under a paragraph give none. With clamp, a point in the header gives the very start
// and one below all items lands in the last paragraph, so that a drag keeps a valid end.
std::optional<ReaderBody::Pos> ReaderBody::hitText(const QPointF& pt, bool clamp) {
  const std::size_t n = heights_.size();
  const ReaderColumn g = geometry();
  double y = -offset_;
  for (std::size_t i = top_; i < n; ++i) {
    measure(i);
    const double h = heights_[i];
    const bool inside = pt.y() >= y && pt.y() < y + h;
    if (inside || (clamp && i + 1 == n)) {
      if (i == 0) return clamp ? std::optional<Pos>(Pos{0, 0}) : std::nullopt;
      Laid& l = laid(i - 1);
      // Puts a point in the bottom padding on the paragraph's last line.
      const double ly = std::clamp(pt.y() - y, 0.0, l.height - 1);
      const double lx = pt.x() - g.text_x;
      if (!clamp && (lx < 0 || lx > g.text_w || pt.y() - y > l.height)) return std::nullopt;
      double py = 0;
      for (std::size_t k = 0; k < l.pieces.size(); ++k) {
        Piece& piece = l.pieces[k];
        if (ly < py + piece.height) {
          layPiece(l, k);
          for (int line_no = 0; line_no < piece.layout->lineCount(); ++line_no) {
            QTextLine line = piece.layout->lineAt(line_no);
            // Uses the fixed line slots of layPiece(). The cursor found is relative to the piece,
            // so its start is added.
            const double top = py + line_no * lineHeight();
            if (ly >= top && ly < top + lineHeight()) return Pos{i - 1, piece.start + line.xToCursor(lx)};
          }
          return Pos{i - 1, piece.start + piece.length};
        }
        py += piece.height;
      }
      return Pos{i - 1, static_cast<int>(l.text.size())};
    }
    y += h;
    if (y > viewport()->height() && !clamp) break;
  }
  return std::nullopt;
}

std::optional<double> ReaderBody::hitTimecode(const QPointF& pt) {
  if (!style_.timecodes || !style_.clickable || !doc_ || !doc_->transcript) return std::nullopt;
  const ReaderColumn g = geometry();
  // The 62 px are the width paintEvent() draws the timecode in, and the two must agree.
  if (pt.x() < g.col_x || pt.x() > g.col_x + 62) return std::nullopt;
  double y = -offset_;
  for (std::size_t i = top_; i < heights_.size() && y < viewport()->height(); ++i) {
    const double h = heights_[i];
    if (i > 0) {
      // Only the height of the first line answers, since the timecode is drawn beside that line.
      if (pt.y() >= y && pt.y() < y + lineHeight()) return doc_->transcript->paragraphs[i - 1].startS;
    }
    y += h;
  }
  return std::nullopt;
}

void ReaderBody::wheelEvent(QWheelEvent* event) {
  double dy = 0;
  if (!event->pixelDelta().isNull())
    dy = -event->pixelDelta().y();
  else
    dy = -event->angleDelta().y() / 120.0 * 60.0;
  scrollByPixels(dy);
  event->accept();
}

void ReaderBody::keyPressEvent(QKeyEvent* event) {
  const double vh = viewport()->height();
  switch (event->key()) {
    case Qt::Key_Down: scrollByPixels(40); break;
    case Qt::Key_Up: scrollByPixels(-40); break;
    case Qt::Key_PageDown:
    case Qt::Key_Space: scrollByPixels(vh * 0.9); break;
    case Qt::Key_PageUp: scrollByPixels(-vh * 0.9); break;
    case Qt::Key_Home: scrollToItem(0, 0); break;
    case Qt::Key_End:
      // An offset far beyond the item; layoutVisible() pulls it back so that the text's end and
      // its padding sit at the screen's bottom.
      if (!heights_.empty()) scrollToItem(heights_.size() - 1, 1e9);
      break;
    default: QAbstractScrollArea::keyPressEvent(event); return;
  }
  event->accept();
}

void ReaderBody::mousePressEvent(QMouseEvent* event) {
  setFocus(Qt::MouseFocusReason);
  if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
  // Tested before the text, so a click on a timecode leaves the selection as it is.
  if (auto t = hitTimecode(event->position())) {
    emit timecodeClicked(*t);
    return;
  }
  sel_anchor_ = hitText(event->position(), false);
  // Equal ends count as no selection, so a plain click clears the former one, and a click outside
  // the text resets both ends.
  sel_head_ = sel_anchor_;
  selecting_ = sel_anchor_.has_value();
  emit selectionChanged();
  viewport()->update();
}

void ReaderBody::mouseMoveEvent(QMouseEvent* event) {
  if (selecting_ && (event->buttons() & Qt::LeftButton)) {
    // Dragging past an edge scrolls that way.
    const double y = event->position().y(), vh = viewport()->height();
    // Limited to 60 px per event. No timer drives this, so the scrolling goes on only while move
    // events arrive.
    if (y < 0) scrollByPixels(std::max(y, -60.0));
    if (y > vh) scrollByPixels(std::min(y - vh, 60.0));
    // Runs after the scrolling, so the head is taken from the text now at the edge.
    if (auto pos = hitText(QPointF(event->position().x(), std::clamp(y, 0.0, vh - 1)), true)) {
      sel_head_ = pos;
      emit selectionChanged();
      viewport()->update();
    }
    return;
  }
  if (hitTimecode(event->position()))
    viewport()->setCursor(Qt::PointingHandCursor);
  else if (hitText(event->position(), false))
    viewport()->setCursor(Qt::IBeamCursor);
  else
    viewport()->unsetCursor();
}

void ReaderBody::mouseReleaseEvent(QMouseEvent* event) {
  selecting_ = false;
  QAbstractScrollArea::mouseReleaseEvent(event);
}

void ReaderBody::mouseDoubleClickEvent(QMouseEvent* event) {
  // A double click selects the word under the pointer.
  auto pos = hitText(event->position(), false);
  if (!pos) return;
  const QString text = paragraphText(pos->para);
  // Both ends grow outwards from the cursor. Between two characters that are neither letters nor
  // digits they stay equal, which leaves nothing selected.
  int a = pos->cursor, b = pos->cursor;
  while (a > 0 && text[a - 1].isLetterOrNumber()) --a;
  while (b < text.size() && text[b].isLetterOrNumber()) ++b;
  sel_anchor_ = Pos{pos->para, a};
  sel_head_ = Pos{pos->para, b};
  emit selectionChanged();
  viewport()->update();
}

bool ReaderBody::hasSelection() const { return sel_anchor_ && sel_head_ && !(*sel_anchor_ == *sel_head_); }

QString ReaderBody::selectedText() const {
  if (!hasSelection()) return {};
  Pos a = *sel_anchor_, b = *sel_head_;
  if (b.para < a.para || (b.para == a.para && b.cursor < a.cursor)) std::swap(a, b);
  QStringList parts;
  for (std::size_t p = a.para; p <= b.para; ++p) {
    // Works for paragraphs that were never laid out, so a selection reaching far off the screen is
    // still copied whole.
    const QString t = paragraphText(p);
    const int s = p == a.para ? a.cursor : 0;
    const int e = p == b.para ? b.cursor : static_cast<int>(t.size());
    parts << t.mid(s, e - s);
  }
  return parts.join(QStringLiteral("\n\n"));
}

void ReaderBody::clearSelection() {
  // Returns early so that selectionChanged() isn't sent when there was nothing to clear.
  if (!sel_anchor_ && !sel_head_) return;
  sel_anchor_.reset();
  sel_head_.reset();
  emit selectionChanged();
  viewport()->update();
}

}  // namespace velmora
