#pragma once

// The reader's body: a virtual list whose item 0 is the header (a real
// widget placed in the viewport) and whose item i + 1 is paragraph i,
// painted from a cached text layout. Only items on screen and 800 px
// beyond are laid out; the others carry an estimated height. The scroll
// position is an item and a pixel offset into it, so that measuring items
// never moves what is on screen.

#include <QAbstractScrollArea>
#include <QPointer>
#include <QTextLayout>

#include <cstddef>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "library/reader_display.h"
#include "reader/document.h"
#include "reader/column.h"
#include "reader/minimap_model.h"

namespace velmora {

struct BodyStyle {
  double size = 18;        // the reader's text size in px
  bool timecodes = false;  // timestamps on and the transcript timed
  bool clickable = false;  // timecodes open or copy the source's moment
  double duration = 0;
  bool all_selected = false;
  std::optional<std::size_t> current;
  ReaderColors colors;
};

class ReaderBody : public QAbstractScrollArea {
  Q_OBJECT
 public:
  explicit ReaderBody(QWidget* parent = nullptr);
  ~ReaderBody() override;

  // Item 0's widget; it becomes a child of the viewport.
  void setHeader(QWidget* header);
  // The active document (its paragraph segments and matches) and the look.
  // A change of size or timecodes lays everything out again.
  void setContent(DocumentHandle doc, const BodyStyle& style);
  // (paragraphs + 1) items, at the top, every measurement dropped.
  void resetItems();
  void remeasureHeader();

  std::size_t itemCount() const { return heights_.size(); }
  std::size_t topItem() const { return top_; }
  double topOffset() const { return offset_; }
  void scrollToItem(std::size_t item, double offset);
  // Scrolls just enough to show the item.
  void revealItem(std::size_t item);
  void scrollByPixels(double dy);
  std::optional<double> laidOutHeight(std::size_t item) const;
  // Top (relative to the viewport) and height of a laid-out item.
  std::optional<readerview::ItemBox> itemBox(std::size_t item) const;
  // The item's rectangle in viewport coordinates when it is on screen.
  std::optional<QRect> itemRect(std::size_t item) const;
  // The paragraph's text as laid out (tests and grabs).
  QString paragraphText(std::size_t paragraph) const;
  // How many paragraph layouts are held (tests check the list is virtual).
  std::size_t layoutCount() const { return layouts_.size(); }
  // How many pieces of the paragraph are laid out, of how many.
  std::pair<std::size_t, std::size_t> piecesLaid(std::size_t paragraph) const;

  bool hasSelection() const;
  QString selectedText() const;
  void clearSelection();

 signals:
  void scrolled();
  void timecodeClicked(double start);
  void selectionChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  struct Laid;
  struct Piece;
  struct Pos {
    std::size_t para = 0;
    int cursor = 0;
    bool operator==(const Pos&) const = default;
  };
  ReaderColumn geometry() const;
  double lineHeight() const;
  // `text_w` is the column's text width (geometry().text_w).
  double estimate(std::size_t item, double text_w) const;
  // Every item back to its estimate, none measured.
  void reestimate();
  void measure(std::size_t item);
  Laid& laid(std::size_t paragraph);
  // Lays out piece k of a paragraph; gives how much its height changed.
  double layPiece(Laid& l, std::size_t k);
  // Lays out the pieces of a long paragraph's item (its top at `item_top`
  // in the viewport) that lie on screen or within the overdraw, and takes
  // its new height; gives how much the part above the screen grew.
  double layNear(std::size_t item, double item_top);
  void dropLayouts();
  void refreshPrefix();
  double itemTopAbsolute(std::size_t item);
  // Measures what is on screen (and 800 px beyond), clamps the end, places
  // the header and the scroll bar.
  void layoutVisible();
  void syncScrollBar();
  std::optional<Pos> hitText(const QPointF& p, bool clamp);
  std::optional<double> hitTimecode(const QPointF& p);
  QVector<QTextLayout::FormatRange> rangesFor(std::size_t paragraph, const Laid& l) const;

  QPointer<QWidget> header_;
  DocumentHandle doc_;
  BodyStyle style_;
  QFont serif_, mono_;
  std::vector<double> heights_;
  std::vector<char> measured_;
  std::vector<double> prefix_;
  bool prefix_dirty_ = true;
  std::size_t top_ = 0;
  double offset_ = 0;
  bool syncing_ = false;
  double laid_width_ = -1;
  std::unordered_map<std::size_t, std::unique_ptr<Laid>> layouts_;
  std::optional<Pos> sel_anchor_, sel_head_;
  bool selecting_ = false;
};

}  // namespace velmora
