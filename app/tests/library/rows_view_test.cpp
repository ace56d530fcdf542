// The list view over many rows: more rows, or the same listing again, never
// move what the user is looking at.
#include <QApplication>
#include <QScrollBar>

#include <gtest/gtest.h>

#include "library/rows_model.h"

namespace velmora {
namespace {

std::vector<LibraryRow> rows(std::int64_t from, std::int64_t to) {
  std::vector<LibraryRow> out;
  for (std::int64_t id = from; id < to; ++id) {
    SummaryView s;
    s.id = id;
    s.title = "Row " + std::to_string(id);
    out.push_back(LibraryRow::from_recent(s));
  }
  return out;
}

std::int64_t top_id(LibraryListView& view) {
  QModelIndex i = view.indexAt(QPoint(4, 1));
  const LibraryRow* row = view.rowsModel()->rowAt(i.row());
  return row ? row->summary.id : -1;
}

TEST(LibraryRowsView, MoreRowsOrANewListingKeepTheTopRow) {
  LibraryListView view;
  auto* model = new LibraryRowsModel(&view);
  view.setModel(model);
  view.setUniformItemSizes(true);
  view.resize(360, 500);
  view.show();
  model->setPlain(rows(100, 300), {});
  QApplication::processEvents();
  view.verticalScrollBar()->setValue(40 * kEntryRowHeight + 10);
  QApplication::processEvents();
  const std::int64_t top = top_id(view);
  ASSERT_EQ(top, 140);
  const int value = view.verticalScrollBar()->value();

  // A page more, at the end.
  model->appendPlain(rows(300, 350));
  QApplication::processEvents();
  EXPECT_EQ(view.verticalScrollBar()->value(), value);
  EXPECT_EQ(model->rowCount(), 250);

  // The same listing again (a title changed): changed in place.
  std::vector<LibraryRow> again = rows(100, 350);
  again[45].summary.title = "Renamed";
  model->setPlain(again, {});
  QApplication::processEvents();
  EXPECT_EQ(view.verticalScrollBar()->value(), value);
  EXPECT_EQ(model->rowAt(45)->summary.title, "Renamed");

  // A new transcript above and one gone below: the top row stays in place.
  std::vector<LibraryRow> changed = rows(99, 350);
  changed.erase(changed.begin() + 100);
  model->setPlain(changed, {});
  QApplication::processEvents();
  EXPECT_EQ(top_id(view), top);
  EXPECT_EQ(view.visualRect(model->index(model->indexOfId(top))).top(), -10);
}

}  // namespace
}  // namespace velmora
