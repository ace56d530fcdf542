#pragma once

#include <QCheckBox>

namespace velmora::ui {

// An on/off switch: a pill with a knob, on at the right in the accent
// colour, with an optional label after it. A check box underneath, so it
// takes the keyboard (Space) and reads like one to assistive tools.
class Switch : public QCheckBox {
 public:
  explicit Switch(const QString& label = {}, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
  void paintEvent(QPaintEvent*) override;
};

}  // namespace velmora::ui
