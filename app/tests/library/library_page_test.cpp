#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QToolButton>

#include "library_support.h"
#include "ui/layers.h"

namespace velmora {
namespace {

using test::LibraryWindow;
using testing::wait_until;

TEST(LibraryPage, ListsTheDemoLibraryNewestFirst) {
  LibraryWindow w;
  ASSERT_TRUE(w.open());
  auto* list = w.find<QWidget>("library-list");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->property("keyContext").toString(), "LibraryList");
  EXPECT_EQ(w.summary(), "9 transcripts · Newest first");
  EXPECT_EQ(w.rows()->rowsModel()->rowCount(), 9);
  EXPECT_TRUE(w.find<QWidget>("library-split")->isVisible());
  EXPECT_EQ(w.find<QLineEdit>("library-search")->placeholderText(), "Search titles and every word");
  test::save_grab(w.window.get(), "library");
}

}  // namespace
}  // namespace velmora
