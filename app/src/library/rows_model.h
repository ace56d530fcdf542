#pragma once

// The Library list as a model and a delegate: the plain list (entries or
// search hits) and the grouped list (32 px headers and 74 px rows) are two
// instances of one model, painted by one delegate at fixed heights, so a
// list of 20,000 transcripts lays out without measuring anything.

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>

#include <cstdint>
#include <optional>
#include <vector>

#include "protocol/records.h"
#include "library/library_row.h"
#include "library/groups.h"

namespace velmora {

inline constexpr int kEntryRowHeight = 74;  // 62 px of content and its padding
inline constexpr int kHitRowHeight = 116;   // 104 px of content and its padding
inline constexpr int kGroupHeaderHeight = 32;

class LibraryRowsModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role { IsHeaderRole = Qt::UserRole + 1, IdRole, ElementIdRole };
  // The search status shown by an empty list.
  enum class Status { None, NothingFound, Failed };

  explicit LibraryRowsModel(QObject* parent = nullptr);

  // Replaces the rows; the same ids in the same order only change in place
  // (no reset: the view keeps its place).
  void setPlain(std::vector<LibraryRow> rows, std::vector<TermView> terms);
  // Adds rows after the plain ones.
  void appendPlain(std::vector<LibraryRow> rows);
  void setGrouped(std::vector<LibraryRow> rows, GroupedLibrary grouped);
  void setSelected(std::optional<std::int64_t> id);
  void setStatus(Status status, bool hint);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;

  // What the delegate paints.
  bool isHeader(int row) const;
  const LibraryRow* rowAt(int row) const;
  const LibraryGroup* groupAt(int row) const;
  int groupIndexAt(int row) const;
  int indexOfId(std::int64_t id) const;
  const std::vector<TermView>& terms() const { return terms_; }
  std::optional<std::int64_t> selected() const { return selected_; }
  Status status() const { return status_; }
  bool hint() const { return hint_; }
  bool grouped() const { return grouped_; }
  const std::vector<LibraryRow>& rows() const { return rows_; }
  const GroupedLibrary& groups() const { return groups_; }

 private:
  bool grouped_ = false;
  std::vector<LibraryRow> rows_;
  std::vector<TermView> terms_;
  GroupedLibrary groups_;
  std::optional<std::int64_t> selected_;
  Status status_ = Status::None;
  bool hint_ = false;
};

class LibraryRowDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  explicit LibraryRowDelegate(QObject* parent = nullptr);
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  void paintRow(QPainter* p, const QRect& rect, const LibraryRow& row, const LibraryRowsModel& model,
                const QStyleOptionViewItem& option) const;
  void paintHeader(QPainter* p, const QRect& rect, const LibraryGroup& group, int group_index,
                   const QStyleOptionViewItem& option) const;
};

// The list view: fixed heights, the empty text, and clicks reported by id.
class LibraryListView : public QListView {
  Q_OBJECT
 public:
  explicit LibraryListView(QWidget* parent = nullptr);
  LibraryRowsModel* rowsModel() const;
  void scrollToId(std::int64_t id);
  void setModel(QAbstractItemModel* model) override;

 signals:
  void rowClicked(std::int64_t id);
  void rowActivated(std::int64_t id);
  void headerClicked(int group_index);
  void nearEnd();
  // Escape in the list.
  void cancelled();

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  // The row at the top and how far it is scrolled, kept across a reset so
  // that new rows never move the view by themselves.
  std::optional<std::int64_t> top_id_;
  int top_offset_ = 0;
};

// The highlight colour of marked text, for light and dark palettes.
QColor mark_color(const QPalette& palette);

}  // namespace velmora
