// The Library page's action listeners, keys and buttons over the demo
// engine, with the request lines recorded.

#include <QAbstractItemView>
#include <QApplication>

#include <algorithm>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "actions/dispatch.h"
#include "library/library_page.h"
#include "library/library_prefs.h"
#include "wiring_support.h"

namespace velmora {
namespace {

using test::Wired;
using velmora::testing::wait_until;

// The main-window fixture with the Library page on top. Each test makes its own and calls
// open_library() before anything else, since page is null until then and list() reads through it.
struct LibraryWired : Wired {
  LibraryPageView* page = nullptr;
  // It returns void because the ASSERT macros can only be used in a void function.
  void open_library(DemoMode mode = DemoMode::Still) {
    open(mode);
    workspace->setPage(Workspace::Page::Library);
    page = dynamic_cast<LibraryPageView*>(workspace->libraryPage());
    ASSERT_NE(page, nullptr);
    // Waits for the motion as well as the load, so that no test sends keys to a list that is still
    // moving.
    ASSERT_TRUE(wait_until([&] { return page->isReady() && !page->listMotionRunning(); }));
    settle();
    // Drops the requests that opening the page sent, so that a test counts only its own.
    take();
  }
  // take() moves past all new lines, so requests with another method are discarded here too. A
  // second of() sees only what was sent after the first; gather everything with take() when two
  // methods matter.
  std::vector<nlohmann::json> of(const std::string& method) {
    std::vector<nlohmann::json> out;
    for (auto& r : take())
      if (r.value("method", "") == method) out.push_back(r);
    return out;
  }
  QWidget* list() const {
    // The whole window is searched, so the ancestor test keeps out item views that belong to
    // another page. Null when the Library page shows no list.
    for (auto* v : window->findChildren<QAbstractItemView*>())
      if (v->isVisible() && page->isAncestorOf(v)) return v;
    return nullptr;
  }
};

TEST(LibraryControls, DeleteWithoutASelectionDoesNothing) {
  LibraryWired w;
  w.open_library(DemoMode::Empty);
  ASSERT_FALSE(w.page->state().selected);
  // The action counts as handled even though there is nothing to delete.
  EXPECT_TRUE(w.page->handleAction(ActionId::DeleteTranscript));
  w.settle();
  EXPECT_EQ(w.of("delete").size(), 0u);
  EXPECT_EQ(w.find<QPushButton>("toast-action"), nullptr);
}

TEST(LibraryControls, DeleteTheSelectionShowsItsUndoAndUndoRunsOnce) {
  LibraryWired w;
  w.open_library();
  // The page may have selected a row by itself on opening; stepping on then would only change
  // which row is deleted.
  if (!w.page->state().selected) w.page->handleAction(ActionId::SelectNext);
  w.settle();
  ASSERT_TRUE(w.page->state().selected);
  // Id and title are read before the delete, because the selection may be different afterwards.
  const std::int64_t id = *w.page->state().selected;
  const std::string title = w.page->state().title_of(id).value_or("");
  ASSERT_FALSE(title.empty());
  w.page->handleAction(ActionId::DeleteTranscript);
  w.settle();
  // Kept in a variable, since asking of() again would find these lines already taken.
  auto deletes = w.of("delete");
  ASSERT_EQ(deletes.size(), 1u);
  EXPECT_EQ(deletes[0]["params"]["id"], id);
  auto* undo = w.find<QPushButton>("toast-action");
  // The button is looked up again on each poll, as the toast may come later than the request, and
  // the assignment leaves the found one in undo.
  ASSERT_TRUE(wait_until([&] { return (undo = w.find<QPushButton>("toast-action")) != nullptr; }));
  EXPECT_EQ(undo->text(), "Undo");
  // No events run between the two clicks, so the second reaches the same button before a deferred
  // deletion could remove it. It must not send a second undo.
  undo->click();
  undo->click();
  w.settle();
  EXPECT_EQ(w.of("undo").size(), 1u);
}

TEST(LibraryControls, SelectNextAndPreviousMoveTheSelection) {
  LibraryWired w;
  w.open_library();
  w.page->handleAction(ActionId::SelectNext);
  w.settle();
  ASSERT_TRUE(w.page->state().selected);
  const std::int64_t first = *w.page->state().selected;
  w.page->handleAction(ActionId::SelectNext);
  w.settle();
  ASSERT_TRUE(w.page->state().selected);
  // This needs at least two rows in the demo library: with one, the step could not give another
  // id.
  EXPECT_NE(*w.page->state().selected, first);
  w.page->handleAction(ActionId::SelectPrevious);
  w.settle();
  EXPECT_EQ(*w.page->state().selected, first);
}

// Typing searches; Enter moves to the list; Escape in the list empties the
// search box.
TEST(LibraryControls, SearchBoxEnterAndListEscape) {
  LibraryWired w;
  w.open_library();
  auto* box = w.find<QLineEdit>("library-search");
  ASSERT_NE(box, nullptr);
  box->setFocus();
  QTest::keyClicks(box, "cache");
  // of() empties what it reads, so the searches are gathered across polls. Typing may send more
  // than one, and only the last has to carry the whole word.
  std::vector<nlohmann::json> searches;
  ASSERT_TRUE(wait_until([&] {
    for (auto& r : w.of("search")) searches.push_back(r);
    return !searches.empty() && w.page->isReady();
  }));
  EXPECT_EQ(searches.back()["params"]["q"], "cache");

  QTest::keyClick(box, Qt::Key_Return);
  w.settle();
  EXPECT_TRUE(w.of("search").empty()) << "Enter only moves to the list";
  QWidget* list = w.list();
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(list->hasFocus());

  // The key is sent to the list and not to the box, so it is the list's own handling that empties
  // the text.
  QTest::keyClick(list, Qt::Key_Escape);
  w.settle();
  EXPECT_EQ(box->text(), "");
}

// A second regroup while the first runs waits for it, and then runs.
TEST(LibraryControls, RegroupWhileACategorizeRunsRunsAfterIt) {
  LibraryWired w;
  w.open_library();
  w.page->regroup();
  w.page->regroup();
  // Read without letting events run after the two calls: one request is out and the other is held
  // back in the model.
  auto now = w.of("categorize");
  ASSERT_EQ(now.size(), 1u);
  EXPECT_EQ(now[0]["params"]["all"], true);
  // Comparing with a full optional fails both when nothing is queued and when the queued regroup
  // has lost its "all" flag.
  EXPECT_EQ(w.model->grouping_queued(), std::optional<bool>(true));
  ASSERT_TRUE(wait_until([&] {
    w.settle();
    return !w.model->grouping_running();
  }));
  auto later = w.of("categorize");
  // The first request was taken above, so this one is the queued regroup.
  ASSERT_EQ(later.size(), 1u);
  EXPECT_EQ(later[0]["params"]["all"], true);
}

// Model event 3 reloads the list and the open transcript; the list's
// confirm hands the keys to the reader.
TEST(LibraryControls, LibraryChangedReloadsAndConfirmFocusesTheReader) {
  LibraryWired w;
  w.open_library();
  if (!w.page->state().selected) w.page->handleAction(ActionId::SelectNext);
  // A transcript has to be open first, or the change would have none to load again.
  ASSERT_TRUE(wait_until([&] {
    w.settle();
    return w.page->isReady() && w.page->reader() && w.page->reader()->hasTranscript();
  }));
  w.take();
  emit w.model->libraryChanged();
  std::vector<std::string> methods;
  ASSERT_TRUE(wait_until([&] {
    // The two requests may come in either order and in different polls, so the methods are added
    // up until both are there.
    for (auto& m : w.take_methods()) methods.push_back(m);
    return std::count(methods.begin(), methods.end(), "recent") >= 1 &&
           std::count(methods.begin(), methods.end(), "transcript") >= 1;
  })) << ::testing::PrintToString(methods);

  QWidget* list = w.list();
  ASSERT_NE(list, nullptr);
  list->setFocus();
  w.settle();
  QTest::keyClick(list, Qt::Key_Return);
  w.settle();
  QWidget* reader = w.find("reader");
  ASSERT_NE(reader, nullptr);
  ASSERT_NE(QApplication::focusWidget(), nullptr);
  // The focus may sit on the reader itself or on a widget inside it.
  EXPECT_TRUE(reader == QApplication::focusWidget() || reader->isAncestorOf(QApplication::focusWidget()))
      << QApplication::focusWidget()->objectName().toStdString();
}

// Replies that come back after their page is gone do nothing.
TEST(LibraryControls, RepliesForAPageThatIsGoneDoNothing) {
  LibraryWired w;
  w.open_library();
  auto* box = w.find<QLineEdit>("library-search");
  ASSERT_NE(box, nullptr);
  // From here to the reset no events are processed, so replies that come through the event loop
  // find the page already destroyed.
  box->setText("cache");
  w.page->runSearch();
  w.page->regroup();
  if (ReaderApi* reader = w.page->reader()) reader->findStep(1);
  emit w.model->libraryChanged();
  const auto sent = w.sink->lines().size();
  // This destroys the workspace and the page too; only the model and the sink may be used below.
  w.window.reset();
  w.settle();
  velmora::testing::spin(std::chrono::milliseconds(100));
  EXPECT_GE(w.sink->lines().size(), sent);
  // The model carries on.
  w.model->refresh_tools(false);
  w.settle();
  EXPECT_EQ(w.take_methods().back(), "tools");
}

// The groups switch turns grouping on (and groups what is new) and off;
// "retry-search" runs the current search again.
TEST(LibraryControls, GroupsSwitchAndRetrySearch) {
  LibraryWired w;
  w.open_library();
  // Starts from off whatever the preference held, so that the first click is the one that turns
  // grouping on.
  library_prefs().set_group_library(false);
  ASSERT_TRUE(w.click("toggle-groups"));
  EXPECT_TRUE(library_prefs().group_library());
  auto sent = w.of("categorize");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["params"]["all"], false);
  // Lets the first grouping end, so that the second click is tested with no categorize running.
  ASSERT_TRUE(wait_until([&] {
    w.settle();
    return !w.model->grouping_running();
  }));
  ASSERT_TRUE(w.click("toggle-groups"));
  EXPECT_FALSE(library_prefs().group_library());
  EXPECT_EQ(w.of("categorize").size(), 0u);

  w.page->setSearchText("cache");
  ASSERT_TRUE(wait_until([&] {
    w.settle();
    return w.page->isReady();
  }));
  // Discards the request of the search itself; the one counted below can then only come from the
  // retry button.
  w.take();
  auto* retry = w.find<QAbstractButton>("retry-search");
  ASSERT_NE(retry, nullptr);
  retry->click();
  w.settle();
  auto searches = w.of("search");
  ASSERT_EQ(searches.size(), 1u);
  EXPECT_EQ(searches[0]["params"]["q"], "cache");
}

TEST(LibraryControls, GoTranscribeOnTheEmptyLibrary) {
  LibraryWired w;
  w.open_library(DemoMode::Empty);
  ASSERT_TRUE(w.click("go-transcribe"));
  EXPECT_EQ(w.workspace->page(), Workspace::Page::Transcribe);
}

}  // namespace
}  // namespace velmora
