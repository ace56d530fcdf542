#pragma once

// Small widgets the pages share: the loading spinner, the skeleton bars of
// a loading placeholder, and the row of a settings card (text at the left,
// its control at the right).

#include <QWidget>

#include "ui/pieces.h"

class QBoxLayout;
class QTimer;

namespace velmora::ui {

// The "loader": an arc that turns once every 0.8 s while shown.
class Spinner : public QWidget {
 public:
  explicit Spinner(QWidget* parent);
  // Shows it turning, or hides it.
  void setSpinning(bool on);

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  QTimer* timer_;
  int angle_ = 0;
};

// A bar of a loading placeholder: `height_rem` high, `share` of the width,
// rounded by `radius_rem`, in the palette's mid colour at `alpha`.
class SkeletonBar : public QWidget {
 public:
  SkeletonBar(double height_rem, double share, double radius_rem, double alpha, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  double share_, radius_, alpha_;
};

// Text at the left, the control at the right; when the row is too narrow
// for both on one line, the control goes under the text.
class ControlRow : public QWidget {
 public:
  ControlRow(QWidget* left, QWidget* control, Qt::Alignment beside = Qt::AlignVCenter, int gap = rem_px(0.75));
  bool stacked() const;
  // Puts `control` (or none) where the control goes, as if the row were
  // made with it; the control it had is deleted.
  void setControl(QWidget* control);
  // Arranges the row again at the width it has, after its texts changed in
  // place (a new width arranges it anyway).
  void rearrange();
  // Narrow enough to stack, so the row never holds the page wider than
  // its viewport.
  QSize minimumSizeHint() const override;

 protected:
  // The layout answers the height for the arrangement it has; a changed
  // arrangement asks the page for another pass.
  void resizeEvent(QResizeEvent* e) override;

 private:
  bool stacksAt(int w) const;
  void arrange(int w);
  // What the layout gives the control (a drop-down keeps its minimum width).
  int controlWidth() const;
  // The width the text takes on one line; a wrapped label's size hint is
  // narrower than that.
  int naturalWidth() const;
  QWidget* left_;
  QWidget* control_;
  Qt::Alignment beside_;
  QBoxLayout* box_;
};

// A ControlRow with the usual alignment and gap.
QWidget* control_row(QWidget* left, QWidget* control);

}  // namespace velmora::ui
