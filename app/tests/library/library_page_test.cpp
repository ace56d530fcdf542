/*
 * Drives the Library page in a real workspace window against the demo engine: keys, clicks and
 * direct calls go in, and page state, row models, summary text, toasts and preferences are read
 * back. Each test opens its window, acts, then waits, because replies arrive through the event
 * loop. Preferences belong to the whole process, so the fixture replaces them before each test.
 * Tests that press keys in the list first need an active window and the focus there. The purge
 * tests use manual timers to pass the grace time without waiting.
 */
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QPushButton>
#include <QSplitter>
#include <QSplitterHandle>
#include <QToolButton>

#include "library/library_prefs.h"
#include "library_support.h"
#include "manual_timers.h"
#include "base/prefs_store.h"
#include "ui/layers.h"

namespace velmora {
namespace {

using test::LibraryWindow;
using testing::wait_until;

class LibraryPageTest : public ::testing::Test {
 protected:
  // Starts each test from in-memory preferences, so list width, grouping and folded groups neither
  // carry over nor touch the user's own file.
  void SetUp() override { set_library_prefs(std::make_unique<MemoryLibraryPrefs>()); }
};

// Focus can be given only in an active window, so this waits for that first. A failed ASSERT
// leaves just this helper: the failure is recorded, but the calling test goes on.
void focus_list(LibraryWindow& w) {
  w.window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(w.window.get()));
  w.page()->focusList();
  QApplication::processEvents();
}

// Types the query into the search box and presses Enter; gives the box.
QLineEdit* search_and_enter(LibraryWindow& w, const char* query) {
  // Called for the active window it brings about; without that, setFocus on the box wouldn't make
  // it the application's focus widget.
  focus_list(w);
  auto* box = w.find<QLineEdit>("library-search");
  box->setFocus();
  QTest::keyClicks(box, query);
  QTest::keyClick(box, Qt::Key_Return);
  return box;
}

TEST_F(LibraryPageTest, ListsTheDemoLibraryNewestFirst) {
  LibraryWindow w;
  ASSERT_TRUE(w.open());
  auto* list = w.find<QWidget>("library-list");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->property("keyContext").toString(), "LibraryList");
  EXPECT_EQ(w.summary(), "9 transcripts · Newest first");
  EXPECT_EQ(w.rows()->rowsModel()->rowCount(), 9);
  EXPECT_TRUE(w.find<QWidget>("library-split")->isVisible());
  EXPECT_EQ(w.find<QLineEdit>("library-search")->placeholderText(), "Search titles and every word");
  // The first row is selected and handed to the reader.
  EXPECT_EQ(w.page()->state().selected, w.row_ids().front());
  // The selection is set with the listing, but the transcript's text comes in a reply of its own,
  // so it has to be waited for.
  EXPECT_TRUE(wait_until([&] { return w.page()->reader()->hasTranscript(); }));
  ASSERT_TRUE(w.settle());
  test::save_grab(w.window.get(), "library");
}

TEST_F(LibraryPageTest, SearchShowsHitsWithCountsAndSnippets) {
  LibraryWindow w;
  ASSERT_TRUE(w.open());
  w.page()->setSearchText("cache");
  ASSERT_TRUE(w.settle());
  EXPECT_EQ(w.text("library-summary"), "3 of 9 mention “cache”");
  // The list keeps this model when its contents change, so the same pointer is read again after
  // the second search.
  LibraryRowsModel* m = w.rows()->rowsModel();
  ASSERT_EQ(m->rowCount(), 3);
  for (int i = 0; i < 3; ++i) {
    const LibraryRow* row = m->rowAt(i);
    // Ends the test before the lines below go through a null row or an empty hit.
    ASSERT_TRUE(row && row->hit);
    EXPECT_NE(row->hit->snippet.find('\x02'), std::string::npos) << row->summary.title;
  }
  ASSERT_FALSE(m->terms().empty());
  EXPECT_EQ(m->terms().front().text, "cache");
  test::save_grab(w.window.get(), "library-search");

  // Nothing found: the empty text and the hint.
  w.page()->setSearchText("zzqqxx");
  ASSERT_TRUE(w.settle());
  EXPECT_EQ(w.text("library-summary"), "Nothing mentions “zzqqxx”");
  EXPECT_EQ(m->status(), LibraryRowsModel::Status::NothingFound);
  // Clearing returns to the recent list at once.
  w.page()->clearSearch();
  EXPECT_EQ(w.summary(), "9 transcripts · Newest first");
}

TEST_F(LibraryPageTest, TypingDebouncesToOneSearch) {
  LibraryWindow w;
  ASSERT_TRUE(w.open());
  auto* box = w.find<QLineEdit>("library-search");
  box->setFocus();
  // A search takes the next number from this counter, so the difference tells how many searches
  // were started.
  const auto before = w.page()->state().list.seq_counter;
  QTest::keyClicks(box, "ab");
  QTest::keyClicks(box, "c");
  ASSERT_TRUE(wait_until([&] { return w.page()->state().list.seq_counter != before; }));
  // Well past the 160 ms typing pause: a second search for the same typing would have raised the
  // counter by now.
  QTest::qWait(300);
  // Three keys changed the text to “a”, “ab” and “abc”, yet only the last one was searched for.
  EXPECT_EQ(w.page()->state().list.seq_counter, before + 1);
  EXPECT_EQ(w.page()->state().list.query, "abc");
  // One character ends the search.
  box->clear();
  // One character but two bytes in UTF-8, so a minimum length counted in bytes would wrongly take
  // it for a query.
  QTest::sendKeyEvent(QTest::Click, box, Qt::Key_unknown, QString("é"), Qt::NoModifier);
  QTest::qWait(300);
  EXPECT_EQ(w.page()->state().list.query, "");
  EXPECT_EQ(w.summary(), "9 transcripts · Newest first");
}

TEST_F(LibraryPageTest, EnterInSearchFocusesTheList) {
  LibraryWindow w;
  ASSERT_TRUE(w.open());
  QLineEdit* box = search_and_enter(w, "cache");
  // Checked before settling: the focus moves with the key press and doesn't wait for the hits.
  EXPECT_EQ(QApplication::focusWidget(), w.rows()) << QApplication::focusWidget()->objectName().toStdString();
  ASSERT_TRUE(w.settle());
  EXPECT_EQ(w.rows()->rowsModel()->rowCount(), 3);
  // Escape in the list ends the search.
  QTest::keyClick(w.rows(), Qt::Key_Escape);
  EXPECT_TRUE(box->text().isEmpty());
  EXPECT_EQ(w.summary(), "9 transcripts · Newest first");
}

TEST_F(LibraryPageTest, UpAndDownMoveAndEnterOpensTheReader) {
  LibraryWindow w;
  ASSERT_TRUE(w.open());
  focus_list(w);
  std::vector<std::int64_t> ids = w.row_ids();
  ASSERT_GE(ids.size(), 3u);
  EXPECT_EQ(w.page()->state().selected, ids[0]);
  // From ids[0], two steps down reach ids[2], and the step up below returns to ids[1].
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
  EXPECT_EQ(w.page()->state().selected, ids[2]);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
  EXPECT_EQ(w.page()->state().selected, ids[1]);
  // Waits for the text, so that Enter opens a reader that has something to show.
  EXPECT_TRUE(wait_until([&] { return w.page()->reader()->hasTranscript(); }));
  QTest::keyClick(w.rows(), Qt::Key_Return);
  QWidget* reader = w.find<QWidget>("reader");
  QWidget* focus = QApplication::focusWidget();
  // The reader may pass the focus on to a widget inside it, so either one is accepted.
  EXPECT_TRUE(focus == reader || reader->isAncestorOf(focus)) << focus->objectName().toStdString();
}

// The page alone in its own 640 px window, so that only its own minimum
// counts; null when it didn't come up narrow and ready.
LibraryPageView* open_narrow(LibraryWindow& w, QWidget& host) {
  // The host owns the page as its parent. Tests declare the host after the window, so the page is
  // destroyed before the model it uses.
  auto* page = new LibraryPageView(w.model.get(), nullptr, &host);
  host.resize(640, 600);
  page->resize(640, 600);
  host.show();
  host.activateWindow();
  // Failures are given back as null, since googletest's ASSERT macros can't be used in a function
  // that returns a value; the caller asserts on the pointer.
  if (!QTest::qWaitForWindowActive(&host)) return nullptr;
  if (!wait_until([&] { return page->isReady(); })) return nullptr;
  return page->narrow() ? page : nullptr;
}

TEST_F(LibraryPageTest, NarrowWindowShowsOnePane) {
  LibraryWindow w;
  ASSERT_TRUE(w.open());
  QWidget host;
  LibraryPageView* page = open_narrow(w, host);
  ASSERT_TRUE(page);
  QWidget* reader = page->findChild<QWidget*>("reader");
  QWidget* list = page->findChild<QWidget*>("library-list");
  EXPECT_TRUE(list->isVisible());
  EXPECT_FALSE(reader->isVisible());
  test::save_grab(&host, "library-narrow-list");
  page->focusList();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_TRUE(reader->isVisible());
  EXPECT_FALSE(list->isVisible());
  testing::spin(std::chrono::milliseconds(200));
  test::save_grab(&host, "library-narrow-reader");
  // In a narrow window the toggle swaps the reader for the list, where in a wide one it would
  // slide the list away.
  page->toggleList();
  EXPECT_TRUE(list->isVisible());
  EXPECT_FALSE(reader->isVisible());
  // Exactly 700 px is wide.
  page->resize(700, 600);
  QApplication::processEvents();
  EXPECT_FALSE(page->narrow());
  EXPECT_TRUE(reader->isVisible());
  EXPECT_TRUE(list->isVisible());
  // One pixel under the limit. The check follows without running the event loop, so the page must
  // switch during the resize itself.
  page->resize(699, 600);
  EXPECT_TRUE(page->narrow());
}

TEST_F(LibraryPageTest, NarrowListComesBackWithTheKeys) {
  LibraryWindow w;
  ASSERT_TRUE(w.open());
  QWidget host;
  LibraryPageView* page = open_narrow(w, host);
  ASSERT_TRUE(page);
  QWidget* list = page->findChild<QWidget*>("library-list");
  auto* rows = page->findChild<LibraryListView*>("library-rows");
  std::vector<std::int64_t> ids;
  // Read from this page's own list; the window w has a separate page with its own rows and
  // selection.
  for (const auto& r : rows->rowsModel()->rows()) ids.push_back(r.summary.id);
  page->focusList();
  // Opens the selected row in the reader and makes sure that the list has lost both its place and
  // the focus; otherwise the checks after each use would prove nothing.
  auto open_selected = [&] {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_FALSE(list->isVisible());
    ASSERT_NE(QApplication::focusWidget(), rows);
  };
  // The list toggle (Ctrl+B) from the reader: the list is back and Down
  // moves in it at once.
  open_selected();
  page->toggleList();
  ASSERT_TRUE(list->isVisible());
  EXPECT_EQ(QApplication::focusWidget(), rows);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
  EXPECT_EQ(page->state().selected, ids[1]);
  // Deleting the open transcript: the same.
  open_selected();
  // Deleting ids[1] moves the selection to ids[2], so the Down that follows lands on ids[3].
  page->deleteTranscript(ids[1], "");
  // The list returns only once the delete has been answered, unlike the toggle above, which shows
  // it at once.
  ASSERT_TRUE(wait_until([&] { return list->isVisible(); }));
  EXPECT_EQ(QApplication::focusWidget(), rows);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
  EXPECT_EQ(page->state().selected, ids[3]);
}

TEST_F(LibraryPageTest, ToggleListSlidesAndHides) {
  LibraryWindow w;
  ASSERT_TRUE(w.open());
  QWidget* box = w.find<QWidget>("library-list-box");
  ASSERT_TRUE(box->isVisible());
  w.page()->toggleList();
  EXPECT_TRUE(w.page()->listMotionRunning());
  // The choice is stored when the slide starts, not when it ends.
  EXPECT_FALSE(library_prefs().list_open());
  ASSERT_TRUE(wait_until([&] { return !w.page()->listMotionRunning(); }, std::chrono::seconds(2)));
  // The box is hidden only after the slide, so this has to follow the wait.
  EXPECT_FALSE(box->isVisible());
  w.page()->toggleList();
  ASSERT_TRUE(wait_until([&] { return !w.page()->listMotionRunning(); }, std::chrono::seconds(2)));
  EXPECT_TRUE(box->isVisible());
  // The list must come back at its stored width, not at whatever the slide left; 2 px allow for
  // rounding.
  EXPECT_NEAR(box->width(), library_prefs().list_width(), 2);
}

TEST_F(LibraryPageTest, DraggingTheSplitStoresTheWidth) {
  LibraryWindow w;
  ASSERT_TRUE(w.open());
  auto* split = w.find<QSplitter>("library-split");
  // In a QSplitter handle 0 is always hidden; handle 1 is the one between the first two panes.
  QSplitterHandle* handle = split->handle(1);
  ASSERT_TRUE(handle);
  const double before = library_prefs().list_width();
  QPoint at = handle->rect().center();
  QTest::mousePress(handle, Qt::LeftButton, {}, at);
  QTest::mouseMove(handle, at + QPoint(1, 0));
  QTest::mouseRelease(handle, Qt::LeftButton, {}, at + QPoint(1, 0));
  // The width is stored a little after the drag, so an unchanged value means something only after
  // a wait.
  QTest::qWait(450);
  EXPECT_EQ(library_prefs().list_width(), before);  // 1 px is not stored
  QTest::mousePress(handle, Qt::LeftButton, {}, at);
  // The handle moves under the pointer: each step is relative to where it is.
  for (int i = 0; i < 4; ++i) {
    QTest::mouseMove(handle, at + QPoint(20, 0));
    QApplication::processEvents();
  }
  QTest::mouseRelease(handle, Qt::LeftButton, {}, at);
  ASSERT_TRUE(wait_until([&] { return library_prefs().list_width() != before; }, std::chrono::seconds(2)))
      << split->sizes().front() << " " << before;
  // Four moves of 20 px make 80; the 6 px allow for where the handle settles between moves.
  EXPECT_NEAR(library_prefs().list_width(), before + 80, 6);
}

TEST_F(LibraryPageTest, DraggingTheSplitWritesPrefsJson) {
  QTemporaryDir config;
  // Sends the preferences file to a temporary folder, so the user's own one is left alone.
  testing::ScopedEnv xdg("XDG_CONFIG_HOME", config.path().toStdString());
  testing::ScopedEnv scene("VELMORA_SCENE", std::nullopt);
  // The store is one object for the whole process, so it is set to the defaults first, and again
  // at the end for the tests that follow.
  PrefsStore::instance().replace(Prefs{});
  set_library_prefs(nullptr);  // the application's store
  LibraryWindow w;
  ASSERT_TRUE(w.open());
  QSplitterHandle* handle = w.find<QSplitter>("library-split")->handle(1);
  const float before = current_prefs().list_width;
  QPoint at = handle->rect().center();
  QTest::mousePress(handle, Qt::LeftButton, {}, at);
  for (int i = 0; i < 3; ++i) {
    QTest::mouseMove(handle, at + QPoint(20, 0));
    QApplication::processEvents();
  }
  QTest::mouseRelease(handle, Qt::LeftButton, {}, at);
  ASSERT_TRUE(wait_until([&] { return current_prefs().list_width != before; }, std::chrono::seconds(2)));
  // Opened without another wait: by the time the new width can be read from the store, the file
  // has to be there.
  QFile file(config.path() + "/velmora-gui/prefs.json");
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  QString text = QString::fromUtf8(file.readAll());
  // The expected text is made from the stored value, not from 60 px of movement, since the drag
  // may end a few pixels off.
  EXPECT_TRUE(text.contains(QString("\"listWidth\": %1").arg(current_prefs().list_width))) << text.toStdString();
  EXPECT_NEAR(current_prefs().list_width, before + 60, 6);
  // Takes the page off the application's store before the temporary folder goes away, so nothing
  // later in the test saves there.
  set_library_prefs(std::make_unique<MemoryLibraryPrefs>());
  PrefsStore::instance().replace(Prefs{});
}

TEST_F(LibraryPageTest, EmptyLibraryShowsTheEmptyState) {
  LibraryWindow w(DemoMode::Empty);
  ASSERT_TRUE(w.open());
  ASSERT_TRUE(w.page()->emptyShown());
  EXPECT_TRUE(w.find<QWidget>("library-empty")->isVisible());
  EXPECT_FALSE(w.find<QWidget>("library-search")->isVisible());
  bool found = false;
  // findChildren also gives hidden labels, so the text alone wouldn't show that the user can see
  // it.
  for (QLabel* l : w.window->findChildren<QLabel*>())
    if (l->text() == "Nothing here yet" && l->isVisible()) found = true;
  EXPECT_TRUE(found);
  test::save_grab(w.window.get(), "library-empty");
  auto* go = w.find<QPushButton>("go-transcribe");
  ASSERT_TRUE(go && go->isVisible());
  QTest::mouseClick(go, Qt::LeftButton);
  EXPECT_EQ(w.workspace()->page(), Workspace::Page::Transcribe);
}

// After Enter moved the focus to the hits, Backspace goes on editing the
// query; it deletes only once no query is typed.
TEST_F(LibraryPageTest, BackspaceAfterASearchEditsTheQueryNotTheLibrary) {
  LibraryWindow w;
  ASSERT_TRUE(w.open());
  QLineEdit* box = search_and_enter(w, "cache");
  ASSERT_EQ(QApplication::focusWidget(), w.rows());
  ASSERT_TRUE(w.settle());
  // Pressed in the list, the key must both move the focus and take effect: “cache” becomes “cach”,
  // so the press isn't lost on the way.
  QTest::keyClick(w.rows(), Qt::Key_Backspace);
  EXPECT_EQ(QApplication::focusWidget(), box);
  EXPECT_EQ(box->text(), "cach");
  // Gives a mistaken delete time to be answered and show its toast before the check that there is
  // none.
  testing::spin(std::chrono::milliseconds(100));
  for (std::int64_t id : w.row_ids()) EXPECT_EQ(w.workspace()->toasts()->find(QString("undo-%1").arg(id)), nullptr);
  // Delete still deletes while searching; with the query gone, so does
  // Backspace.
  QTest::keyClick(box, Qt::Key_Escape);
  ASSERT_TRUE(box->text().isEmpty());
  ASSERT_TRUE(w.settle());
  focus_list(w);
  const std::int64_t first = w.row_ids().front();
  // The same key in the same list now deletes, because the box is empty; the toast for the first
  // row proves it.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
  ASSERT_TRUE(wait_until([&] { return w.workspace()->toasts()->find(QString("undo-%1").arg(first)) != nullptr; }));
}

TEST_F(LibraryPageTest, DeleteShowsTheNoticeAndUndoRestoresAndSelects) {
  LibraryWindow w;
  ASSERT_TRUE(w.open());
  focus_list(w);
  std::vector<std::int64_t> ids = w.row_ids();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
  const std::int64_t victim = ids[1];
  // Read before the delete, since the row then leaves the model.
  const std::string title = w.rows()->rowsModel()->rowAt(1)->summary.title;
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
  const QString identity = QString("undo-%1").arg(victim);
  ASSERT_TRUE(wait_until([&] { return w.workspace()->toasts()->find(identity) != nullptr; }));
  QWidget* toast = w.workspace()->toasts()->find(identity);
  bool named = false;
  for (QLabel* l : toast->findChildren<QLabel*>())
    if (l->text() == QString::fromStdString("Deleted “" + title + "”")) named = true;
  EXPECT_TRUE(named);
  QPushButton* undo = toast->findChild<QPushButton*>("toast-action");
  ASSERT_TRUE(undo);
  EXPECT_EQ(undo->text(), "Undo");
  ASSERT_TRUE(wait_until([&] { return w.row_ids().size() == 8; }));
  // The selection goes to the row that followed the deleted one, so it stays at the same place in
  // the list.
  EXPECT_EQ(w.page()->state().selected, ids[2]);
  EXPECT_EQ(w.summary(), "8 transcripts · Newest first");
  test::save_grab(w.window.get(), "library-deleted");

  // Ctrl+Z: back, selected, and its notice gone.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier);
  // The undo is answered by the engine and the list loaded again, so the ninth row takes a moment
  // to return.
  ASSERT_TRUE(wait_until([&] { return w.row_ids().size() == 9; }));
  EXPECT_EQ(w.page()->state().selected, victim);
  EXPECT_EQ(w.workspace()->toasts()->find(identity), nullptr);
  // The only delete has been undone, so there is nothing left and the call says so.
  EXPECT_FALSE(w.page()->undoNewestDelete());
}

TEST_F(LibraryPageTest, PurgeAfterTheGraceTimeDismissesTheUndo) {
  auto timers = std::make_shared<testing::ManualTimers>();
  LibraryWindow w(DemoMode::Still, timers);
  ASSERT_TRUE(w.open());
  const std::int64_t victim = w.row_ids().front();
  // No title is given, so the toast has to fall back to “Untitled”.
  w.page()->deleteTranscript(victim, "");
  const QString identity = QString("undo-%1").arg(victim);
  ASSERT_TRUE(wait_until([&] { return w.workspace()->toasts()->find(identity) != nullptr; }));
  bool untitled = false;
  for (QLabel* l : w.workspace()->toasts()->find(identity)->findChildren<QLabel*>())
    if (l->text() == "Deleted “Untitled”") untitled = true;
  EXPECT_TRUE(untitled);
  // Together with the 1,000 ms below this makes 8,500, so the purge must come after 7.5 seconds
  // and by 8.5.
  timers->advance(std::chrono::milliseconds(7500));
  EXPECT_NE(w.workspace()->toasts()->find(identity), nullptr);
  EXPECT_TRUE(w.page()->state().purge_pending());
  timers->advance(std::chrono::milliseconds(1000));
  EXPECT_FALSE(w.page()->state().purge_pending());
  // The toast goes with the purge, because its Undo could no longer bring the transcript back.
  EXPECT_EQ(w.workspace()->toasts()->find(identity), nullptr);
  EXPECT_FALSE(w.page()->undoNewestDelete());
}

TEST_F(LibraryPageTest, QuitPurgesWhatIsPending) {
  auto timers = std::make_shared<testing::ManualTimers>();
  LibraryWindow w(DemoMode::Still, timers);
  ASSERT_TRUE(w.open());
  w.page()->deleteTranscript(w.row_ids().front(), "x");
  ASSERT_TRUE(wait_until([&] { return w.page()->state().purge_pending(); }));
  // Well inside the grace time, so the purge below is the work of purgeAllPending and not of a
  // timer.
  timers->advance(std::chrono::milliseconds(2000));
  ASSERT_TRUE(w.page()->state().purge_pending());
  w.page()->purgeAllPending();
  // Checked with no wait and no timer step: at quit there may be no later turn of the event loop
  // to finish in.
  EXPECT_FALSE(w.page()->state().purge_pending());
  EXPECT_FALSE(w.page()->undoNewestDelete());
}

TEST_F(LibraryPageTest, GroupsToggleGroupsTheList) {
  LibraryWindow w;
  ASSERT_TRUE(w.open());
  auto* toggle = w.find<QToolButton>("toggle-groups");
  EXPECT_TRUE(toggle->toolTip().startsWith("Group by topic. Titles, channels, IDs, existing topics"));
  QTest::mouseClick(toggle, Qt::LeftButton);
  // Already true right after the click, so the button starts grouping with no dialog; its tooltip
  // has said beforehand what is sent.
  EXPECT_TRUE(library_prefs().group_library());
  // Grouping and listing are separate requests. Both must be done before the groups are looked at,
  // and the next wait allows for the groups reaching the page's state afterwards.
  ASSERT_TRUE(wait_until([&] { return !w.model->grouping_running() && w.page()->isReady(); }));
  ASSERT_TRUE(wait_until([&] { return w.page()->state().named_groups() > 0; }));
  auto* groups = w.find<LibraryListView>("library-groups-list");
  ASSERT_TRUE(groups && groups->isVisible());
  LibraryRowsModel* m = groups->rowsModel();
  ASSERT_TRUE(m->isHeader(0));
  EXPECT_EQ(toggle->toolTip(), "Show the list without groups");
  const std::size_t named = w.page()->state().named_groups();
  // The count of groups depends on what the demo engine makes of them, so the expected text is
  // built from the state, with the singular for one.
  EXPECT_EQ(w.summary(), QString("9 transcripts · %1 %2").arg(named).arg(named == 1 ? "group" : "groups"));
  test::save_grab(w.window.get(), "library-groups");
  // Folding the first group leaves its header.
  const int before = m->rowCount();
  // Taken before the click. A header counts as a row of its own, so folding a group of three would
  // lower the count by three, not four.
  const auto first_size = static_cast<int>(m->groupAt(0)->indices.size());
  QTest::mouseClick(groups->viewport(), Qt::LeftButton, {}, groups->visualRect(m->index(0)).center());
  EXPECT_EQ(m->rowCount(), before - first_size);
  EXPECT_TRUE(m->groupAt(0)->collapsed);
  EXPECT_EQ(library_prefs().collapsed_groups().size(), 1u);
  QTest::mouseClick(toggle, Qt::LeftButton);
  EXPECT_FALSE(w.find<LibraryListView>("library-groups-list")->isVisible());
}

TEST_F(LibraryPageTest, RegroupFromThePaletteAsksFirst) {
  LibraryWindow w;
  ASSERT_TRUE(w.open());
  // With grouping still off this opens the consent dialog instead of sending anything.
  w.page()->regroupLibrary();
  ui::DialogLayer* layer = w.workspace()->dialogLayer();
  ASSERT_TRUE(layer->isOpen());
  bool consent = false;
  for (QLabel* l : layer->current()->findChildren<QLabel*>())
    if (l->text().startsWith("Titles, channels, IDs, existing topics")) consent = true;
  EXPECT_TRUE(consent);
  EXPECT_FALSE(library_prefs().group_library());  // nothing sent yet
  QTest::mouseClick(layer->current()->findChild<QPushButton*>("grouping-confirm"), Qt::LeftButton);
  EXPECT_TRUE(library_prefs().group_library());
  // Asked once a session.
  w.page()->toggleGrouping();
  w.page()->toggleGrouping();
  EXPECT_FALSE(layer->isOpen());
  EXPECT_TRUE(library_prefs().group_library());
}

TEST_F(LibraryPageTest, TwoRegroupsMakeOneRequestAndOneMoreRun) {
  LibraryWindow w;
  ASSERT_TRUE(w.open());
  int grouped_notices = 0;
  // Each finished run gives a notice that mentions grouping, so counting those counts the runs;
  // both spellings are matched because the word may open the sentence.
  QObject::connect(w.model.get(), &AppModel::notice, [&](const Notice& n) {
    if (n.message.find("group") != std::string::npos || n.message.find("Group") != std::string::npos) ++grouped_notices;
  });
  library_prefs().set_group_library(true);  // no consent question in this test
  w.page()->regroup();
  // Running from the moment of the call, so the two regroups below are sure to meet a run in
  // progress.
  EXPECT_TRUE(w.model->grouping_running());
  w.page()->regroup();
  w.page()->regroup();
  ASSERT_TRUE(wait_until([&] { return !w.model->grouping_running(); }));
  // Leaves time for a run too many to show up before the count is taken.
  testing::spin(std::chrono::milliseconds(100));
  // The first run, then one more for the regroups asked meanwhile.
  EXPECT_EQ(grouped_notices, 2);
}

TEST_F(LibraryPageTest, OpeningAMissingTranscriptMovesOn) {
  LibraryWindow w;
  ASSERT_TRUE(w.open());
  std::vector<std::int64_t> ids = w.row_ids();
  std::vector<std::string> notices;
  QObject::connect(w.model.get(), &AppModel::notice, [&](const Notice& n) { notices.push_back(n.message); });
  // An id the engine doesn't know: the reader's not_found moves the page
  // to its first row; with no title for it there is no notice.
  w.page()->openTranscript(987654);
  ASSERT_TRUE(wait_until([&] { return w.page()->state().selected == ids[0]; }));
  ASSERT_TRUE(w.settle());
  EXPECT_TRUE(notices.empty());
  // Moving on must also load the first row's text, not just mark the row as selected.
  EXPECT_TRUE(wait_until([&] { return w.page()->reader()->hasTranscript(); }));
}

}  // namespace
}  // namespace velmora
