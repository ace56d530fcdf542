// The palette, the title-bar menu and the quit over the demo engine's still
// library through the real application model.
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include "palette/palette_view.h"
#include "palette_support.h"
#include "ui/layers.h"

namespace velmora {
namespace {

class DemoPaletteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    start();
    // A ready engine is not enough: tests below count the jobs or look for a running one, so the
    // first jobs must have arrived too.
    ASSERT_TRUE(testing::wait_until([&] { return model_->ready() && !model_->jobs().empty(); }));
  }
  void TearDown() override { stop(); }
  // A window over the demo engine's still library, its engine started.
  void start(WorkspaceParts parts = workspace_parts()) {
    // The window is built over the model before the engine starts. A test that needs other
    // workspace parts calls stop() and then start() again; `win_` is empty by then, so replacing
    // `model_` leaves no window pointing at the old one.
    AppModel::Options o;
    o.source = EngineSource::demo_mode(DemoMode::Still);
    model_ = std::make_unique<AppModel>(std::move(o));
    win_ = std::make_unique<test::Window>(model_.get(), std::move(parts));
    model_->start_engine();
  }
  // The order matters: the model learns that it is quitting, then the window goes while its model
  // still exists, and the engine is given up to 500 ms last.
  void stop() {
    model_->set_quitting();
    win_.reset();
    model_->finish_shutdown(std::chrono::milliseconds(500));
  }
  // Sends the key to whatever has the focus at that moment, since the focus moves into the palette
  // and back out. With no focus widget the workspace gets it.
  void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWidget* target = QApplication::focusWidget();
    if (!target) target = win_->ws;
    QTest::keyClick(target, static_cast<Qt::Key>(k), mods);
    test::settle();
  }
  // Null while no palette is open, which the tests use to see that it closed.
  PaletteCard* card() { return open_palette_card(win_->ws); }
  // Opens with Ctrl+K and waits for the index to arrive.
  void openPalette() {
    key(Qt::Key_K, Qt::ControlModifier);
    ASSERT_NE(card(), nullptr);
    // Until the index arrives the palette lists only its actions, and row numbers would then mean
    // other items.
    ASSERT_TRUE(testing::wait_until([&] { return card()->groupTitles().contains("Recent transcripts"); }));
  }
  // Adds to the text already there: "the" followed by "x dar" makes "thex dar".
  void type(const QString& text) {
    QTest::keyClicks(card()->input(), text);
    test::settle();
  }
  // Declared before `win_`, so it is destroyed after the window that uses it.
  std::unique_ptr<AppModel> model_;
  std::unique_ptr<test::Window> win_;
};

TEST_F(DemoPaletteTest, CtrlKOpensWithRecentTranscriptsAndActions) {
  openPalette();
  EXPECT_EQ(card()->groupTitles(), (QStringList{"Recent transcripts", "Actions"}));
  EXPECT_EQ(card()->input()->placeholderText(),
            QString::fromUtf8("Type a command, a transcript's title, or paste links…"));
  EXPECT_EQ(QApplication::focusWidget(), card()->input());
  test::save_grab(win_->window.get(), "palette-empty");
  const auto& groups = card()->model()->groups();
  EXPECT_LE(groups[0].items.size(), 8u);
  EXPECT_GE(groups[0].items.size(), 3u);
  // The first item is selected; headers are skipped by the keys.
  EXPECT_EQ(card()->list()->currentIndex().row(), 1);
  key(Qt::Key_Up);
  EXPECT_EQ(card()->list()->currentIndex().row(), 1);
  key(Qt::Key_Down);
  EXPECT_EQ(card()->list()->currentIndex().row(), 2);
  key(Qt::Key_PageDown);
  EXPECT_GT(card()->list()->currentIndex().row(), 3);
  // Ctrl+K again while it is open changes nothing.
  PaletteCard* before = card();
  key(Qt::Key_K, Qt::ControlModifier);
  // The same pointer shows that the open card was kept, not replaced by a new one.
  EXPECT_EQ(card(), before);
  key(Qt::Key_Escape);
  EXPECT_EQ(card(), nullptr);
  EXPECT_FALSE(win_->ws->dialogLayer()->isOpen());
}

TEST_F(DemoPaletteTest, AQueryNarrowsAndSelectsTheFirstItemAgain) {
  openPalette();
  // Moves the selection to row 3, so that finding it at row 1 after typing proves the query reset
  // it.
  key(Qt::Key_Down);
  key(Qt::Key_Down);
  type("the");
  QStringList groups = card()->groupTitles();
  EXPECT_EQ(groups.first(), "Transcripts");
  EXPECT_TRUE(groups.contains("Actions"));
  EXPECT_TRUE(card()->itemTitles().contains("Show or Hide the List"));
  EXPECT_TRUE(card()->itemTitles().contains(QString::fromUtf8("Search every word for “the”")));
  EXPECT_EQ(card()->list()->currentIndex().row(), 1);
  test::save_grab(win_->window.get(), "palette-query");
  type("x dar");
  // Nothing matches "thex dar", yet the search item is still offered.
  EXPECT_EQ(card()->itemTitles(), QStringList{QString::fromUtf8("Search every word for “thex dar”")});
}

TEST_F(DemoPaletteTest, PickingATranscriptOpensItInTheLibrary) {
  // The parts are handed over when the workspace is built, so the window from SetUp has to be
  // replaced. The factory in `library` fills its `page` once the workspace asks for the widget.
  stop();
  test::RecordingLibraryPage library;
  start(library.parts());
  ASSERT_TRUE(testing::wait_until([&] { return model_->ready(); }));
  ASSERT_EQ(win_->ws->page(), Workspace::Page::Transcribe);
  openPalette();
  // The second transcript: the selection starts on the first, so one Down reaches it.
  const auto& first = card()->model()->groups()[0].items[1];
  // Copied now, because `first` refers into the card's model and Return closes the card.
  const auto id = std::get<palette::OpenTranscript>(first.choice).id;
  key(Qt::Key_Down);
  key(Qt::Key_Return);
  EXPECT_EQ(card(), nullptr);
  EXPECT_EQ(win_->ws->page(), Workspace::Page::Library);
  EXPECT_EQ(library.page->opened, std::vector<std::int64_t>{id});

  // The search item shows the Library with the query in its search.
  openPalette();
  // The spaces around the word are dropped in both the item's title and the search that reaches
  // the page.
  type("  caching ");
  ASSERT_EQ(card()->itemTitles().last(), QString::fromUtf8("Search every word for “caching”"));
  // Selected directly, as the number of matches above this last row isn't fixed. Enter, the keypad
  // key, is used here where Return was used above.
  card()->list()->setCurrentIndex(card()->model()->index(card()->model()->rowCount() - 1));
  key(Qt::Key_Enter);
  EXPECT_EQ(library.page->searches, QStringList{"caching"});
}

TEST_F(DemoPaletteTest, ReaderCommandsOnlyWithATranscriptAndTheyReachTheReader) {
  stop();
  test::RecordingLibraryPage library;
  start(library.parts());
  ASSERT_TRUE(testing::wait_until([&] { return model_->ready(); }));
  test::RecordingReader* reader = library.page->recordingReader();
  // The reader holds a transcript from here on, so only the page being shown decides whether its
  // commands are offered.
  reader->open = true;
  // The Transcribe page is showing: no transcript counts as open.
  openPalette();
  type("copy");
  EXPECT_FALSE(card()->itemTitles().contains("Copy Transcript"));
  key(Qt::Key_Escape);
  win_->ws->setPage(Workspace::Page::Library);
  openPalette();
  type("copy");
  ASSERT_TRUE(card()->itemTitles().contains("Copy Transcript"));
  EXPECT_EQ(card()->itemTitles().first(), QString::fromUtf8("Search every word for “copy”"));
  // The search item comes first, so one Down lands on the copy command.
  key(Qt::Key_Down);
  key(Qt::Key_Return);
  EXPECT_EQ(reader->calls, QStringList{"copyTranscript"});
  // Once a reader command has run, the focus is on the reader.
  EXPECT_EQ(QApplication::focusWidget(), reader);
}

TEST_F(DemoPaletteTest, APastedLinkIsOfferedAndEnterQueuesIt) {
  const std::string link = "https://example.com/watch?v=palette1";
  // Taken before the paste, so the count at the end shows that exactly one job was added.
  const size_t jobs_before = model_->jobs().size();
  openPalette();
  // Goes through the clipboard and Ctrl+V, so the input's own paste handling is what gets tested.
  QApplication::clipboard()->setText(QString::fromStdString(link));
  key(Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(card()->input()->text(), QString::fromStdString(link));
  EXPECT_EQ(card()->groupTitles().first(), "Add");
  EXPECT_EQ(card()->itemTitles().first(), "Add 1 link to the queue");
  key(Qt::Key_Return);
  EXPECT_EQ(card(), nullptr);
  EXPECT_EQ(win_->ws->page(), Workspace::Page::Transcribe);
  // The job doesn't have to be in the list when the palette closes, so it is awaited by its input.
  ASSERT_TRUE(testing::wait_until([&] {
    for (const Job& j : model_->jobs())
      if (j.input == link) return true;
    return false;
  }));
  EXPECT_EQ(model_->jobs().size(), jobs_before + 1);
}

TEST_F(DemoPaletteTest, CommandsDispatchFromTheWorkspace) {
  openPalette();
  type("keyboard");
  EXPECT_EQ(card()->itemTitles(),
            (QStringList{QString::fromUtf8("Search every word for “keyboard”"), "Keyboard Shortcuts"}));
  // The search item comes first in its group; Down reaches the action.
  key(Qt::Key_Down);
  key(Qt::Key_Return);
  ASSERT_TRUE(win_->ws->dialogLayer()->isOpen());
  EXPECT_EQ(win_->ws->dialogLayer()->current()->objectName(), "shortcuts");
}

TEST_F(DemoPaletteTest, TheTitleBarMenuHasTwoSeparators) {
  auto* button = win_->ws->findChild<QToolButton*>("main-menu");
  ASSERT_NE(button, nullptr);
  button->click();
  test::settle();
  QMenu* menu = win_->ws->findChild<QMenu*>("app-menu");
  ASSERT_NE(menu, nullptr);
  int separators = 0;
  QStringList labels;
  // An action's text can carry its shortcut after a tab; only the part before it is kept, so
  // "Quit\tCtrl+Q" would count as "Quit".
  for (QAction* a : menu->actions()) {
    if (a->isSeparator())
      ++separators;
    else
      labels << a->text().section('\t', 0, 0);
  }
  EXPECT_EQ(separators, 2);
  EXPECT_EQ(labels.size(), 9);
  EXPECT_EQ(labels.first(), QString::fromUtf8("Add Files…"));
  EXPECT_EQ(labels.last(), "Quit");
  menu->close();
}

TEST_F(DemoPaletteTest, CtrlQDuringARunningJobAsksAndKeepLetsQuitAskAgain) {
  // Makes sure a job is running, since that is what the question is about.
  ASSERT_TRUE(std::any_of(model_->jobs().begin(), model_->jobs().end(),
                          [](const Job& j) { return j.state == JobState::Running; }));
  key(Qt::Key_Q, Qt::ControlModifier);
  ASSERT_TRUE(testing::wait_until([&] { return win_->ws->dialogLayer()->isOpen(); }));
  ui::DialogCard* c = win_->ws->dialogLayer()->current();
  EXPECT_EQ(c->objectName(), "quit-confirmation");
  EXPECT_EQ(c->findChild<QLabel*>("dialog-title")->text(), "Stop the transcription?");
  test::save_grab(win_->window.get(), "quit-confirmation");
  QTest::mouseClick(c->findChild<QPushButton*>("keep-transcribing"), Qt::LeftButton);
  test::settle();
  EXPECT_FALSE(win_->ws->dialogLayer()->isOpen());
  // The test window replaces the real quit with a counter, so the process lives on and the answer
  // can be checked.
  EXPECT_EQ(win_->quits, 0);
  // Keeping the job must not use up the question: the second Ctrl+Q has to ask again.
  key(Qt::Key_Q, Qt::ControlModifier);
  ASSERT_TRUE(testing::wait_until([&] { return win_->ws->dialogLayer()->isOpen(); }));
  QTest::mouseClick(win_->ws->dialogLayer()->current()->findChild<QPushButton*>("quit-anyway"), Qt::LeftButton);
  test::settle();
  EXPECT_EQ(win_->quits, 1);
  // Checked before TearDown, which sets the same state itself.
  EXPECT_TRUE(model_->quitting());
}

}  // namespace
}  // namespace velmora
