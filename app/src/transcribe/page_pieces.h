#pragma once

// Small pieces of the Transcribe page: the focus ring drawn over its
// controls, a label that always wraps, and the tab order in reading order.

#include <QLabel>
#include <QLayout>
#include <QList>

#include <array>
#include <utility>
#include <vector>

class QWidget;

namespace velmora::transcribe {

// Draws the theme's focus ring over `w` while it has the keyboard focus, so
// that flat and icon-only controls show where the focus is as clearly as
// inputs do.
void show_focus_ring(QWidget* w);
bool shows_focus_ring(const QWidget* w);
// The ring a few pixels outside `control`, drawn by the nearest ancestor
// with room for it: for a control that fills itself with the ring's colour
// (a switch that is on), where a ring of its own would not show.
void show_focus_halo(QWidget* control);

// A plain-text label that wraps at word boundaries and, for a word longer
// than its width (a path, a long link), inside the word; its height follows
// its width, so nothing it says is cut.
class WrapLabel : public QLabel {
  Q_OBJECT
 public:
  explicit WrapLabel(QWidget* parent = nullptr);
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  // The number of lines the text takes at the label's present width.
  int lineCount() const;

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  // Layouts ask for the same few widths many times over a long queue (a
  // scroll bar comes and goes): the text's one-line size and the heights
  // of the last widths asked are kept until the text or font changes.
  void check_cache() const;
  mutable QString cached_text_;
  mutable QFont cached_font_;
  mutable bool cached_ = false;
  mutable int natural_width_ = 0;
  mutable int one_line_height_ = 0;
  mutable std::array<std::pair<int, int>, 4> heights_{};
  mutable std::size_t next_slot_ = 0;
};

// Lays its items out left to right and starts a new line where the next
// one would not fit (the running card's steps in a narrow window).
class FlowLayout : public QLayout {
 public:
  FlowLayout(QWidget* parent, int hspacing, int vspacing);
  ~FlowLayout() override;
  void addItem(QLayoutItem* item) override { items_.append(item); }
  int count() const override { return static_cast<int>(items_.size()); }
  QLayoutItem* itemAt(int index) const override { return items_.value(index); }
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
  void setGeometry(const QRect& rect) override;
  QSize sizeHint() const override;
  QSize minimumSize() const override;

 private:
  int arrange(const QRect& rect, bool apply) const;
  QList<QLayoutItem*> items_;
  int hspacing_;
  int vspacing_;
};

// Makes Tab visit the widgets in the given order (null entries skipped).
void chain_tab_order(const std::vector<QWidget*>& widgets);

}  // namespace velmora::transcribe
