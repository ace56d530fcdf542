#pragma once

// Small pieces of the Transcribe page: the focus ring drawn over its
// controls, a label that always wraps, and the tab order in reading order.

#include <QLabel>

#include <vector>

class QWidget;

namespace velmora::transcribe {

// Draws the theme's focus ring over `w` while it has the keyboard focus, so
// that flat and icon-only controls show where the focus is as clearly as
// inputs do.
void show_focus_ring(QWidget* w);
bool shows_focus_ring(const QWidget* w);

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
};

// Makes Tab visit the widgets in the given order (null entries skipped).
void chain_tab_order(const std::vector<QWidget*>& widgets);

}  // namespace velmora::transcribe
