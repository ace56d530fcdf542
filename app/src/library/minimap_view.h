#pragma once

// The 90 px strip at the reader's right edge: the whole document in
// miniature from its row model, the matches, and a frame over the part the
// body shows. Clicking, dragging and the wheel scroll the body.

#include <QPointer>
#include <QRectF>
#include <QSize>
#include <QWidget>

#include <memory>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "reader/minimap_model.h"

namespace velmora {

class ReaderBody;

class MinimapView : public QWidget {
  Q_OBJECT
 public:
  explicit MinimapView(ReaderBody* body, QWidget* parent = nullptr);

  void setModel(std::shared_ptr<const readerview::MinimapModel> model);
  const readerview::MinimapModel* model() const { return model_.get(); }
  void setCurrentMatch(std::optional<std::size_t> current);
  // Pixels assumed for one row of an item not laid out yet.
  void setEstimate(double estimate) { estimate_ = estimate; }
  // The shown part as fractions of the total rows (top, bottom), as of the
  // last paint.
  std::pair<double, double> visibleFraction() const { return visible_; }
  bool dragging() const { return dragging_; }
  // Scrolls the body so that `row` is at its top.
  void scrollToRow(double row);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  struct Frame {
    double inner_y = 0, scale = 0, total = 1, top = 0, bottom = 0;
    QRectF frame;
  };
  Frame frame() const;
  // What the model paints at a size, apart from the current match's
  // colours and the frame: kept until either changes, so scrolling and stepping
  // through matches don't walk every bar again.
  enum class LineKind : std::uint8_t { Title, Line, Bucket };
  struct Plan {
    bool valid = false;  // for model_ (a new model drops it)
    QSize size;
    std::vector<std::pair<QRectF, LineKind>> lines;
    readerview::StripGeometry geometry;
    readerview::MatchRows matches;
  };
  const Plan& planFor(const Frame& f);
  void scrollFromPointer(double y);

  QPointer<ReaderBody> body_;
  std::shared_ptr<const readerview::MinimapModel> model_;
  Plan plan_;
  std::optional<std::size_t> current_;
  double estimate_ = 18 * 1.65;
  std::pair<double, double> visible_{0, 0};
  bool dragging_ = false;
  bool hovered_ = false;
  double grab_ = 0;
};

}  // namespace velmora
