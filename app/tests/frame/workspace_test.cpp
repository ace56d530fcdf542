/*
 * Runs a Workspace against a FakeBackend and checks both directions: what the widgets show for
 * given backend data, and which backend calls follow from actions, pastes, drops and clicks. Tests
 * change the fake's data and then call refresh() before they read labels. The fake logs calls as
 * strings, so comparing the whole list checks order and arguments and also that nothing else was
 * called. Layout, focus and drag tests depend on events as well, so they activate the window or
 * run processEvents() before reading widget state. The last tests cover the dialogs, cards, key
 * hints and toasts.
 */
#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include <fstream>

#include <gtest/gtest.h>

#include "parts_support.h"
#include "dialogs/dialogs.h"
#include "frame_support.h"
#include "ui/pieces.h"
#include "workspace/workspace.h"

namespace velmora {
namespace {

using workspace::EngineStatus;

// Here the workspace has no parent and is its own top-level window, unlike in the wiring tests.
// The backend moves into it with the parts, and backend_ is a borrowed pointer that is good for as
// long as ws_ lives.
class WorkspaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto backend = std::make_unique<test::FakeBackend>();
    // Taken before the move below, which leaves the unique_ptr empty.
    backend_ = backend.get();
    backend_->data.engine = EngineStatus::Running;
    backend_->data.version = "0.6.0";
    backend_->data.linked = true;
    ws_ = std::make_unique<Workspace>(nullptr, test::frame_parts(std::move(backend)));
    ws_->resize(1100, 720);
    ws_->show();
  }
  // Reports a missing widget by its name and still returns null, because a fatal assertion can't
  // be used in a function that returns a value. Callers that dereference the result rely on the
  // name existing.
  template <class T>
  T* child(const char* name) {
    T* w = ws_->findChild<T*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  // Tries the elided label first, since its fullText() gives the whole string even when the window
  // is too narrow to show it. Buttons come next, and anything else must be a plain QLabel.
  QString text_of(const char* name) {
    if (auto* l = ws_->findChild<ui::ElidedLabel*>(name)) return l->fullText();
    if (auto* b = ws_->findChild<QAbstractButton*>(name)) return b->text();
    return child<QLabel>(name)->text();
  }
  // Sets the queue state and refreshes. The running job counts among the unfinished ones. The
  // progress and speed texts are fixed, so a test with 30.0 still reads "42% · 2 min left"; the
  // number reaches the progress bar alone.
  void set_jobs(std::size_t unfinished, std::optional<double> running_pct) {
    backend_->data.unfinished = unfinished;
    // Cleared first, so that a call without a percentage really ends the job an earlier call
    // started.
    backend_->data.running.reset();
    if (running_pct)
      backend_->data.running = FrameData::Running{*running_pct, "42% · 2 min left", "Speed 310% · Accuracy 91%"};
    ws_->refresh();
  }
  test::FakeBackend* backend_;
  std::unique_ptr<Workspace> ws_;
};

// With no unfinished jobs the button drops its count. While a job runs, its two texts joined by a
// dot replace the waiting count, so three unfinished jobs read "3 waiting" or the running line,
// never both. The bar is held to 0 to 100: -5 shows as 0 and 150 as 100.
TEST_F(WorkspaceTest, StatusTable) {
  struct Case {
    const char* what;
    std::size_t unfinished;
    std::optional<double> pct;
    QString label, queue;
    // -1 marks rows with no running job, where the bar's value isn't checked.
    int progress;
  } cases[] = {
      {"empty list", 0, std::nullopt, "Transcribe", "Queue empty", -1},
      {"three queued", 3, std::nullopt, "Transcribe · 3", "3 waiting", -1},
      {"one running and two queued", 3, 42.0, "Transcribe · 3", "42% · 2 min left · Speed 310% · Accuracy 91%", 42},
      {"pct below zero", 1, -5.0, "Transcribe · 1", "42% · 2 min left · Speed 310% · Accuracy 91%", 0},
      {"pct above 100", 1, 150.0, "Transcribe · 1", "42% · 2 min left · Speed 310% · Accuracy 91%", 100},
  };
  ws_->setPage(Workspace::Page::Library);
  for (const Case& c : cases) {
    set_jobs(c.unfinished, c.pct);
    EXPECT_EQ(text_of("show-transcribe"), c.label) << c.what;
    EXPECT_EQ(text_of("queue-status"), c.queue) << c.what;
    EXPECT_EQ(text_of("engine-status"), "Engine 0.6.0") << c.what;
    if (c.progress >= 0) { EXPECT_EQ(child<QProgressBar>("activity-progress")->value(), c.progress) << c.what; }
  }
}

// The key stands in brackets after the name; the main menu has no key, so its tip is the bare
// name.
TEST_F(WorkspaceTest, TitleBarTooltipsNameTheirKeys) {
  struct Case {
    const char* id;
    const char* tip;
  } cases[] = {
      {"show-transcribe", "Transcribe (Ctrl+1)"},
      {"show-library", "Library (Ctrl+2)"},
      {"toggle-list", "Show or hide the list (Ctrl+B)"},
      {"open-palette", "Command palette (Ctrl+K)"},
      {"main-menu", "Main menu"},
  };
  for (const Case& c : cases) EXPECT_EQ(child<QWidget>(c.id)->toolTip(), c.tip) << c.id;
  EXPECT_EQ(text_of("app-title"), "Velmora");
}

// The version counts in the Running state alone: the NotAnswering row has one too and its text
// leaves it out. Running without a version reads as the demo engine.
TEST_F(WorkspaceTest, EngineTexts) {
  struct Case {
    EngineStatus status;
    std::optional<std::string> version;
    QString text;
  } cases[] = {
      {EngineStatus::Starting, std::nullopt, "Starting the engine…"},
      {EngineStatus::Running, std::string("0.6.0"), "Engine 0.6.0"},
      {EngineStatus::Running, std::nullopt, "Demo engine"},
      {EngineStatus::Failed, std::nullopt, "The engine can't be used"},
      {EngineStatus::NotAnswering, std::string("0.6.0"), "The engine isn't answering"},
  };
  for (const Case& c : cases) {
    backend_->data.engine = c.status;
    backend_->data.version = c.version;
    ws_->refresh();
    EXPECT_EQ(text_of("engine-status"), c.text);
  }
}

TEST_F(WorkspaceTest, ListToggleAndActivityOnlyOnTheLibraryPage) {
  auto* toggle = child<QToolButton>("toggle-list");
  auto* activity = child<QToolButton>("activity");
  // A job is running, yet both buttons stay hidden, because the page is Transcribe.
  set_jobs(1, 10.0);
  EXPECT_EQ(ws_->page(), Workspace::Page::Transcribe);
  EXPECT_FALSE(toggle->isVisible());
  EXPECT_FALSE(activity->isVisible());
  ws_->setPage(Workspace::Page::Library);
  EXPECT_TRUE(toggle->isVisible());
  EXPECT_TRUE(activity->isVisible());
  // Two jobs still wait but none runs: the activity button goes, while the list toggle depends on
  // the page and stays.
  set_jobs(2, std::nullopt);
  EXPECT_TRUE(toggle->isVisible());
  EXPECT_FALSE(activity->isVisible());
  // The activity button leads to the queue.
  set_jobs(1, 10.0);
  QTest::mouseClick(activity, Qt::LeftButton);
  EXPECT_EQ(ws_->page(), Workspace::Page::Transcribe);
  // The job is still running; the change of page is what hides the button.
  EXPECT_FALSE(activity->isVisible());
}

TEST_F(WorkspaceTest, ActivityTextFrom900Pixels) {
  ws_->setPage(Workspace::Page::Library);
  set_jobs(1, 30.0);
  auto* text = child<QLabel>("activity-text");
  // One pixel under the limit the text goes and the bar stays; at 900 the text is back.
  ws_->resize(899, 720);
  // Lets pending resize and layout work finish before visibility is read.
  QApplication::processEvents();
  EXPECT_FALSE(text->isVisible());
  EXPECT_TRUE(child<QProgressBar>("activity-progress")->isVisible());
  ws_->resize(900, 720);
  QApplication::processEvents();
  EXPECT_TRUE(text->isVisible());
  EXPECT_EQ(text->text(), "42% · 2 min left");
  EXPECT_EQ(child<QToolButton>("activity")->toolTip(), "42% · 2 min left · Show the queue");
  EXPECT_EQ(child<QWidget>("status-area")->maximumWidth(), 420);
  ws_->resize(819, 720);
  QApplication::processEvents();
  // The status area may take 420 pixels at a width of 900 but 220 at 819, so the title bar's other
  // parts keep their room.
  EXPECT_EQ(child<QWidget>("status-area")->maximumWidth(), 220);
}

TEST_F(WorkspaceTest, SetPageWritesTheModelFlagOnlyOnChange) {
  // Drops whatever building and showing the workspace has already recorded.
  backend_->transcribe_visible.clear();
  ws_->setPage(Workspace::Page::Transcribe);
  EXPECT_TRUE(backend_->transcribe_visible.empty());
  ws_->setPage(Workspace::Page::Library);
  ws_->setPage(Workspace::Page::Library);
  ws_->setPage(Workspace::Page::Transcribe);
  // Four calls leave two entries: the first and third ask for the page already shown and write
  // nothing, the second writes false for Library and the last writes true.
  EXPECT_EQ(backend_->transcribe_visible, (std::vector<bool>{false, true}));
  EXPECT_TRUE(child<QAbstractButton>("show-transcribe")->isChecked());
}

TEST_F(WorkspaceTest, ShowWithTargets) {
  ws_->activateWindow();
  // Focus can be read through QApplication only once the window is active.
  ASSERT_TRUE(QTest::qWaitForWindowActive(ws_.get()));
  ws_->showWithTarget(Workspace::Target::LibrarySearch);
  EXPECT_EQ(ws_->page(), Workspace::Page::Library);
  EXPECT_EQ(QApplication::focusWidget()->objectName(), "search-input");
  ws_->showWithTarget(Workspace::Target::LinkEntry);
  EXPECT_EQ(ws_->page(), Workspace::Page::Transcribe);
  EXPECT_EQ(QApplication::focusWidget()->objectName(), "link-input");
  // Takes the focus away from the entry, so the next check can't pass on focus left over from
  // before.
  ws_->setFocus();
  ws_->showWithTarget(Workspace::Target::LinkEntry);  // already on Transcribe: still focuses the entry
  EXPECT_EQ(QApplication::focusWidget()->objectName(), "link-input");
  ws_->showWithTarget(Workspace::Target::Transcribe);
  EXPECT_EQ(QApplication::focusWidget()->objectName(), "link-input");  // no move when current
  ws_->showWithTarget(Workspace::Target::ReaderFind);
  EXPECT_EQ(ws_->page(), Workspace::Page::Library);
}

// A Failed engine swaps the page body for the engine-down screen, and any later refresh with
// another state puts the page back. An error that the engine can't be found becomes the heading,
// with advice on building it as the detail; other errors go under a general heading and are the
// detail themselves.
TEST_F(WorkspaceTest, FailedEngineShowsTheScreenAndTryAgainRestarts) {
  backend_->data.engine = EngineStatus::Failed;
  backend_->data.error = "Can't find velmora-engine";
  ws_->refresh();
  auto* body = child<QStackedWidget>("page-body");
  ASSERT_EQ(body->currentWidget()->objectName(), "engine-down");
  EXPECT_EQ(text_of("engine-down-heading"), "Can't find velmora-engine");
  EXPECT_EQ(text_of("engine-down-detail"), "Build it with make gui, or set VELMORA_ENGINE to its path.");
  EXPECT_EQ(text_of("engine-status"), "The engine can't be used");
  // The page buttons stay usable while the screen is up.
  EXPECT_TRUE(child<QWidget>("page-switch")->isEnabled());
  QTest::mouseClick(child<QPushButton>("try-again"), Qt::LeftButton);
  // The button asks the backend and nothing more; the state changes when the test sets new data
  // below.
  EXPECT_EQ(backend_->calls, (std::vector<std::string>{"try_again"}));
  backend_->data.error = "The engine stopped 6 times in a minute.";
  ws_->refresh();
  EXPECT_EQ(text_of("engine-down-heading"), "The Engine Isn't Running");
  EXPECT_EQ(text_of("engine-down-detail"), "The engine stopped 6 times in a minute.");
  backend_->data.engine = EngineStatus::Starting;
  ws_->refresh();
  EXPECT_EQ(body->currentWidget()->objectName(), "transcribe-page");
}

TEST_F(WorkspaceTest, TheNotRunningScreenShowsTheEnginesLastLine) {
  backend_->data.engine = EngineStatus::Failed;
  backend_->data.error = "Couldn't write to the engine: Broken pipe";
  ws_->refresh();
  auto* said = child<QLabel>("engine-down-said");
  // Nothing was said by the engine yet, so the line takes no place.
  EXPECT_FALSE(said->isVisible());
  backend_->data.engine_said = "2026/12/31 10:00:00 velmora-engine: library: file is not a database";
  ws_->refresh();
  EXPECT_TRUE(said->isVisible());
  // The date and time at the start of the log line are cut off; the program name and the message
  // stay.
  EXPECT_EQ(said->text(), "The engine’s last message: “velmora-engine: library: file is not a database”");
  // The line comes from another process, and plain text keeps any markup in it from being
  // rendered.
  EXPECT_EQ(said->textFormat(), Qt::PlainText);
  EXPECT_EQ(text_of("engine-down-detail"), "Couldn't write to the engine: Broken pipe");
}

// A recheck needs a deactivation followed by an activation. Of the three activations sent here,
// the first has no deactivation before it and the last follows another activation, so one recheck
// remains.
TEST_F(WorkspaceTest, ComingBackToTheFrontRechecksOnce) {
  auto send = [&](QEvent::Type type) {
    QEvent e(type);
    QApplication::sendEvent(ws_->window(), &e);
  };
  // The first activation at start-up is no return.
  send(QEvent::WindowActivate);
  EXPECT_TRUE(backend_->calls.empty());
  send(QEvent::WindowDeactivate);
  send(QEvent::WindowActivate);
  send(QEvent::WindowActivate);
  EXPECT_EQ(backend_->calls, (std::vector<std::string>{"recheck"}));
}

// Below 640 px the status line goes to a row under the title bar, whole.
TEST_F(WorkspaceTest, NarrowWindowsShowTheStatusLineUnderTheTitleBar) {
  backend_->data.engine = EngineStatus::Starting;
  auto* area = child<QWidget>("status-area");
  auto* bar = child<QWidget>("title-bar");
  auto* row = child<QWidget>("status-row");
  // 639 is the widest size that still uses the row, one pixel under the limit.
  for (int width : {639, 500, 360}) {
    SCOPED_TRACE(width);
    ws_->resize(width, 720);
    ws_->refresh();
    QApplication::processEvents();
    EXPECT_TRUE(area->isVisible());
    EXPECT_TRUE(row->isVisible());
    // The same status widget is moved into the row rather than copied, which is why its parent is
    // compared.
    EXPECT_EQ(area->parentWidget(), row);
    EXPECT_GE(row->geometry().top(), bar->geometry().bottom());
    // The area's far corner, in the workspace's coordinates, must lie inside it, so nothing is cut
    // off at the window's edge.
    EXPECT_TRUE(ws_->rect().contains(area->mapTo(ws_.get(), area->rect().bottomRight())));
    auto* engine = child<ui::ElidedLabel>("engine-status");
    // Reads text(), not fullText() as text_of does, because a shortened label must fail here.
    EXPECT_EQ(engine->text(), "Starting the engine…") << "shown whole";
    EXPECT_EQ(child<ui::ElidedLabel>("queue-status")->text(), "Queue empty");
  }
  backend_->data.engine = EngineStatus::Failed;
  backend_->data.error = "x";
  ws_->refresh();
  QApplication::processEvents();
  // The window is still 360 wide from the last round, so this longer text is tried at the tightest
  // size.
  EXPECT_EQ(child<ui::ElidedLabel>("engine-status")->text(), "The engine can't be used");
  // At exactly 640 the area goes back into the title bar and gets its narrow limit again.
  ws_->resize(640, 720);
  ws_->refresh();
  QApplication::processEvents();
  EXPECT_FALSE(row->isVisible());
  EXPECT_EQ(area->parentWidget(), bar);
  EXPECT_TRUE(area->isVisible());
  EXPECT_EQ(area->maximumWidth(), 220);
}

// Adds two real files in a folder of its own for clipboard tests. One name holds a space, so the
// tests also show that paths are neither split at spaces nor left escaped.
class PasteTest : public WorkspaceTest {
 protected:
  void SetUp() override {
    WorkspaceTest::SetUp();
    ASSERT_TRUE(dir_.isValid());
    a_ = dir_.filePath("a talk.mp3").toStdString();
    b_ = dir_.filePath("b.md").toStdString();
    std::ofstream(a_) << "x";
    std::ofstream(b_) << "x";
  }
  // The clipboard takes ownership of the data, so it must come from new and must not be deleted by
  // the caller. The call log is cleared just before the action, which leaves it holding the result
  // of this paste alone.
  void paste(QMimeData* mime) {
    QApplication::clipboard()->setMimeData(mime);
    backend_->calls.clear();
    ws_->handleAction(ActionId::PasteLinks);
  }
  void paste_text(const QString& text) {
    auto* m = new QMimeData;
    m->setText(text);
    paste(m);
  }
  QTemporaryDir dir_;
  std::string a_, b_;
};

TEST_F(PasteTest, TwoFileUrlsAddBothAndShowTranscribe) {
  ws_->setPage(Workspace::Page::Library);
  auto* m = new QMimeData;
  m->setUrls({QUrl::fromLocalFile(QString::fromStdString(a_)), QUrl::fromLocalFile(QString::fromStdString(b_))});
  paste(m);
  EXPECT_EQ(backend_->calls, (std::vector<std::string>{"add_files " + a_ + "|" + b_}));
  EXPECT_EQ(ws_->page(), Workspace::Page::Transcribe);
}

// Paths and file URLs are split into single files, while text with links is handed over whole, two
// links in one call. The newline after the last path adds no empty file, and %20 becomes a space
// again. Text with no link gives a notice; blank text stays silent.
TEST_F(PasteTest, TextTable) {
  struct Case {
    const char* what;
    QString text;
    std::vector<std::string> calls;
  } cases[] = {
      {"a path per line", QString::fromStdString(a_ + "\n" + b_ + "\n"), {"add_files " + a_ + "|" + b_}},
      {"file url with an escaped space",
       QString::fromStdString("file://" + dir_.filePath("a%20talk.mp3").toStdString()),
       {"add_files " + a_}},
      {"hello", "hello", {"notice No links on the clipboard"}},
      {"blank", "  \n\t", {}},
      {"links", "https://a.example/1 https://b.example/2", {"add_from_text https://a.example/1 https://b.example/2"}},
  };
  for (const Case& c : cases) {
    paste_text(c.text);
    EXPECT_EQ(backend_->calls, c.calls) << c.what;
  }
}

// Data with no formats at all is treated like blank text: no notice either.
TEST_F(PasteTest, EmptyClipboardDoesNothing) {
  paste(new QMimeData);
  EXPECT_TRUE(backend_->calls.empty());
}

TEST_F(WorkspaceTest, DropOfThreeFilesAddsThemInOrder) {
  ws_->setPage(Workspace::Page::Library);
  // Drag events just point at this data, so it may live on the stack, as long as it outlasts them.
  QMimeData mime;
  // The names are out of order on purpose for the check: sorted files would give 1, 2, 3 instead
  // of the order of the drop.
  mime.setUrls({QUrl::fromLocalFile("/m/3.mp3"), QUrl::fromLocalFile("/m/1.mp3"), QUrl::fromLocalFile("/m/2.txt")});
  QPoint at(300, 300);
  QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(ws_.get(), &enter);
  EXPECT_TRUE(ws_->dropVeilShown());
  EXPECT_TRUE(child<QWidget>("drop-veil")->isVisible());
  QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(ws_.get(), &drop);
  // Anything queued by the drop runs before the veil's visibility is read.
  QApplication::processEvents();
  EXPECT_FALSE(ws_->dropVeilShown());
  EXPECT_FALSE(child<QWidget>("drop-veil")->isVisible());
  EXPECT_EQ(backend_->calls, (std::vector<std::string>{"add_files /m/3.mp3|/m/1.mp3|/m/2.txt"}));
  EXPECT_EQ(ws_->page(), Workspace::Page::Transcribe);
}

// Tab never stops on the workspace itself: it takes the focus for its keys
// but draws no ring, so a stop there would be invisible.
TEST_F(WorkspaceTest, TabNeverStopsOnTheWorkspace) {
  ws_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(ws_.get()));
  child<QWidget>("show-transcribe")->setFocus(Qt::TabFocusReason);
  for (int i = 0; i < 60; ++i) {
    // Each press goes to whichever widget holds the focus by then, so the loop walks the tab chain
    // step by step.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_NE(QApplication::focusWidget(), ws_.get()) << "after " << i + 1 << " Tabs";
  }
  // Focus set from code must still work, since the workspace's keys depend on it.
  ws_->setFocus();
  EXPECT_EQ(QApplication::focusWidget(), ws_.get());
}

// A dialog over the window keeps it: a drop can't reach the page behind.
TEST_F(WorkspaceTest, NoDropWhileADialogIsOpen) {
  // A drop that got through would show Transcribe, so starting on Library makes it visible in the
  // page check as well as in the call log.
  ws_->setPage(Workspace::Page::Library);
  ws_->handleAction(ActionId::ShowShortcuts);
  ASSERT_TRUE(ws_->dialogLayer()->isOpen());
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile("/m/a.mp3")});
  // Tried on the workspace itself and on the card inside the dialog layer, because either may
  // receive the event.
  for (QWidget* target : {static_cast<QWidget*>(ws_.get()), ws_->dialogLayer()->findChild<QWidget*>("shortcuts")}) {
    ASSERT_TRUE(target);
    QPoint at(20, 20);
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    EXPECT_FALSE(enter.isAccepted());
    EXPECT_FALSE(ws_->dropVeilShown());
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // Sent even though the enter was refused, so the drop has to be turned down on its own
    // account.
    QApplication::sendEvent(target, &drop);
    QApplication::processEvents();
  }
  EXPECT_TRUE(backend_->calls.empty());
  EXPECT_EQ(ws_->page(), Workspace::Page::Library);
  EXPECT_TRUE(ws_->dialogLayer()->isOpen());
}

TEST_F(WorkspaceTest, FilesDroppedOnAnInputAreTheWindows) {
  auto* link = child<QLineEdit>("link-input");
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile("/m/a.mp3")});
  // Has text beside the URL, as file managers often send it. A line edit takes dropped text by
  // itself, and the check for an empty input below would catch that.
  mime.setText("file:///m/a.mp3");
  QPoint at(5, 5);
  QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(link, &enter);
  EXPECT_TRUE(enter.isAccepted());
  EXPECT_TRUE(ws_->dropVeilShown());
  // Leaving the input for the veil above it keeps the veil.
  QDragLeaveEvent leave;
  // No events are processed between this leave and the enter on the veil, just as when the pointer
  // crosses from one widget to the next. The veil must survive the pair.
  QApplication::sendEvent(link, &leave);
  QDragEnterEvent enter_veil(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(child<QWidget>("drop-veil"), &enter_veil);
  QApplication::processEvents();
  EXPECT_TRUE(ws_->dropVeilShown());
  QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(child<QWidget>("drop-veil"), &drop);
  EXPECT_EQ(backend_->calls, (std::vector<std::string>{"add_files /m/a.mp3"}));
  EXPECT_TRUE(link->text().isEmpty());
  EXPECT_FALSE(ws_->dropVeilShown());
}

// The counterpart of the leave above: no enter follows, so once pending events have run the veil
// must be gone.
TEST_F(WorkspaceTest, ADragThatLeavesTheWindowClearsTheVeil) {
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile("/m/a.mp3")});
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(ws_.get(), &enter);
  ASSERT_TRUE(ws_->dropVeilShown());
  QDragLeaveEvent leave;
  QApplication::sendEvent(ws_.get(), &leave);
  QApplication::processEvents();
  EXPECT_FALSE(ws_->dropVeilShown());
  EXPECT_TRUE(backend_->calls.empty());
}

// Each unreadable file gets its own notice, in the given order. With no readable file left there
// is no add_files call, and the page stays where it was.
TEST_F(WorkspaceTest, DropOfUnreadableFilesOnlyReportsThem) {
  ws_->setPage(Workspace::Page::Library);
  backend_->unreadable = {"/m/x.bin", "/m/y.bin"};
  ws_->addDroppedFiles({"/m/x.bin", "/m/y.bin"});
  EXPECT_EQ(backend_->calls,
            (std::vector<std::string>{"notice Couldn't read /m/x.bin", "notice Couldn't read /m/y.bin"}));
  EXPECT_EQ(ws_->page(), Workspace::Page::Library);
  QMimeData mime;
  // Text without URLs isn't a file drag, so the veil must not come up.
  mime.setText("just text");
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(ws_.get(), &enter);
  EXPECT_FALSE(ws_->dropVeilShown());
}

TEST_F(WorkspaceTest, ChooseFilesAddsTheChosenOnes) {
  std::vector<std::string> chosen;
  // Replaces the file dialog. The list is captured by reference, so filling it later changes what
  // the same hook returns; an empty list stands for a cancelled dialog.
  ws_->choose_files_dialog = [&](QWidget*) { return chosen; };
  ws_->handleAction(ActionId::ChooseFiles);  // cancelled
  EXPECT_TRUE(backend_->calls.empty());
  chosen = {"/m/a.mp3", "/m/b.mp3"};
  ws_->handleAction(ActionId::ChooseFiles);
  EXPECT_EQ(backend_->calls, (std::vector<std::string>{"add_files /m/a.mp3|/m/b.mp3"}));
}

// Ids, reasons and model names pass through to the backend as given. Showing a transcript with no
// reason falls back on the job's own error, which job 9 has and job 5 lacks, so job 5 logs
// nothing. The last two calls add one entry between them.
TEST_F(WorkspaceTest, JobActions) {
  ws_->jobAction(JobAction::Cancel, 5, std::nullopt, std::nullopt);
  ws_->jobAction(JobAction::Remove, 5, std::nullopt, std::nullopt);
  ws_->jobAction(JobAction::Retry, 5, std::nullopt, std::nullopt);
  ws_->jobAction(JobAction::RetryTldr, 5, std::nullopt, std::string("claude:sonnet"));
  ws_->jobAction(JobAction::Open, 5, std::string("Open it from the Library"), std::nullopt);
  ws_->jobAction(JobAction::ShowTranscript, 9, std::nullopt, std::nullopt);  // the job's own error
  ws_->jobAction(JobAction::ShowTranscript, 5, std::nullopt, std::nullopt);  // neither: nothing
  ws_->jobAction(JobAction::TranscribeAgain, 5, std::nullopt, std::nullopt);
  ws_->jobAction(JobAction::Details, 5, std::nullopt, std::nullopt);
  EXPECT_EQ(backend_->calls,
            (std::vector<std::string>{"cancel 5", "remove 5", "retry 5", "retry 5 claude:sonnet",
                                      "notice Open it from the Library", "notice Download failed", "confirm 5"}));
}

// True means the action was taken care of, not that it ran: the blocker is reported as an error,
// no regrouping call is made, and the Library page is still shown.
TEST_F(WorkspaceTest, RegroupWithoutEngineIsReported) {
  backend_->blocker = "The engine stopped. Starting it again…";
  EXPECT_TRUE(ws_->handleAction(ActionId::RegroupLibrary));
  EXPECT_EQ(backend_->calls, (std::vector<std::string>{"error The engine stopped. Starting it again…"}));
  EXPECT_EQ(ws_->page(), Workspace::Page::Library);
}

TEST_F(WorkspaceTest, WorkspaceHandlesItsThirtyThreeActions) {
  // Actions the reader and the list handle themselves pass by the workspace.
  int handled = 0;
  // Without this the ChooseFiles action would open a real dialog and wait for an answer.
  ws_->choose_files_dialog = [](QWidget*) { return std::vector<std::string>{}; };
  for (const workspace::ActionInfo& info : workspace::action_registry()) {
    // These two are counted without being run, so 31 of the 33 come from handleAction returning
    // true.
    if (info.id == ActionId::Quit || info.id == ActionId::RestartToUpdate) {
      ++handled;  // quitting is tried elsewhere
      continue;
    }
    if (info.id == ActionId::PasteLinks) QApplication::clipboard()->clear();
    handled += ws_->handleAction(info.id) ? 1 : 0;
    // Some actions open a dialog; closing it gives the next action a workspace with nothing over
    // it.
    ws_->dialogLayer()->close();
  }
  EXPECT_EQ(handled, 33);
  // For these the workspace must answer false, so that they are left to the widgets that own them.
  for (ActionId a : {ActionId::CloseFind, ActionId::ClearSelection, ActionId::DeleteTranscript, ActionId::FocusReader,
                     ActionId::SelectNext, ActionId::SelectPrevious, ActionId::SelectTranscript})
    EXPECT_FALSE(ws_->handleAction(a)) << workspace::action_name(a);
}

TEST_F(WorkspaceTest, ShortcutsDialogListsFourGroupsAndTwentyEightRows) {
  ws_->handleAction(ActionId::ShowShortcuts);
  QWidget* card = ws_->findChild<QWidget*>("shortcuts");
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->findChild<QLabel*>("dialog-title")->text(), "Keyboard Shortcuts");
  QStringList groups;
  // Group labels share one object name, and findChildren lists siblings in child order, so the
  // comparison covers the order as well.
  for (QLabel* l : card->findChildren<QLabel*>("shortcut-group")) groups << l->text();
  EXPECT_EQ(groups, (QStringList{"General", "Adding", "Library", "Reader"}));
  EXPECT_EQ(card->findChildren<QWidget*>("shortcut-row").size(), 28);
  EXPECT_EQ(card->width(), 760);
  // Escape closes the dialog layer.
  QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : card, Qt::Key_Escape);
  QApplication::processEvents();
  EXPECT_FALSE(ws_->dialogLayer()->isOpen());
}

// The engine text is chosen by demo first, then by the link, then by the version. The demo row is
// linked and has no version, yet reads "Demo (built in)".
TEST_F(WorkspaceTest, AboutShowsVersionAndEngine) {
  struct Case {
    bool demo, linked;
    std::optional<std::string> version;
    QString engine;
  } cases[] = {
      {true, true, std::nullopt, "Demo (built in)"},
      {false, false, std::nullopt, "Not running"},
      {false, true, std::string("0.6.0"), "0.6.0"},
  };
  for (const Case& c : cases) {
    backend_->data.demo = c.demo;
    backend_->data.linked = c.linked;
    backend_->data.version = c.version;
    ws_->refresh();
    ws_->handleAction(ActionId::ShowAbout);
    QWidget* about = ws_->findChild<QWidget*>("about");
    ASSERT_NE(about, nullptr);
    // Stays the same in the rows that have no engine version, so it doesn't follow data.version.
    EXPECT_EQ(about->findChild<QLabel*>("about-version")->text(), "0.6.0");
    EXPECT_EQ(about->findChild<QLabel*>("about-engine")->text(), c.engine);
    EXPECT_TRUE(about->findChild<QLabel*>("about-built-with")->text().contains("Qt"));
    EXPECT_NE(about->findChild<QPushButton*>("about-check-updates"), nullptr);
    ws_->dialogLayer()->close();
    // Lets work queued by the close run before the next row opens a card and looks it up by the
    // same name.
    QApplication::processEvents();
  }
}

// One of the two callbacks answers the question. Keeping the job calls the second, leaves the quit
// flag untouched and closes the dialog.
TEST_F(WorkspaceTest, QuitConfirmationWhileAJobRuns) {
  set_jobs(1, 50.0);
  bool quit = false, kept = false;
  ws_->openQuitConfirmation(
      "x", [&] { quit = true; }, [&] { kept = true; });
  QWidget* card = ws_->findChild<QWidget*>("quit-confirmation");
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->findChild<QLabel*>("dialog-title")->text(), "Stop the transcription?");
  EXPECT_EQ(card->findChild<QPushButton*>("quit-anyway")->text(), "Quit");
  QTest::mouseClick(card->findChild<QPushButton*>("keep-transcribing"), Qt::LeftButton);
  EXPECT_TRUE(kept);
  EXPECT_FALSE(quit);
  EXPECT_FALSE(ws_->dialogLayer()->isOpen());
}

// A card passes on the job id it was built with, so two cards can share one callback. It doesn't
// switch itself off after an answer: two presses on the first card give two entries for job 11.
TEST(ContextReloadCard, EachCardAnswersForItsJobEveryPress) {
  std::vector<std::pair<std::int64_t, bool>> answers;
  auto answer = [&](std::int64_t id, bool allow) { answers.emplace_back(id, allow); };
  // The wanted size comes before the current one, as the title shows: 32768 instead of 8192.
  ContextReloadCard one(11, "Ollama · llama3", 32768, 8192, answer);
  ContextReloadCard two(12, "LM Studio", 16384, 4096, answer);
  EXPECT_EQ(one.findChild<QLabel*>("context-reload-title")->text(),
            "Reload Ollama · llama3 with 32768 tokens instead of 8192?");
  QTest::mouseClick(one.findChild<QPushButton*>("reload-context"), Qt::LeftButton);
  QTest::mouseClick(one.findChild<QPushButton*>("reload-context"), Qt::LeftButton);
  QTest::mouseClick(two.findChild<QPushButton*>("keep-context"), Qt::LeftButton);
  EXPECT_EQ(answers, (std::vector<std::pair<std::int64_t, bool>>{{11, true}, {11, true}, {12, false}}));
  EXPECT_EQ(one.findChild<QPushButton*>("keep-context")->text(), "Keep current");
  EXPECT_EQ(one.findChild<QPushButton*>("reload-context")->text(), "Reload model");
}

// A binding is split at its dashes and "secondary" is shown as Ctrl. Text without a dash, such as
// "Ctrl K", isn't taken apart at the space and stays a single cap.
TEST(KeyHint, CapsOrPlainText) {
  EXPECT_EQ(ui::KeyHint("secondary-k").caps(), (QStringList{"Ctrl", "K"}));
  EXPECT_EQ(ui::KeyHint("shift-enter").caps(), (QStringList{"Shift", "Enter"}));
  EXPECT_EQ(ui::KeyHint("Ctrl K").caps(), (QStringList{"Ctrl K"}));
}

// Three pushes leave two toasts: the third has the identity "job-4" like the second and takes its
// place, title included. The first has an empty identity and is kept apart, so it's the one left
// after job-4 is dismissed.
TEST_F(WorkspaceTest, ToastsReplaceByIdentity) {
  ws_->pushToast({"", "No links on the clipboard", "", "", nullptr, "", true});
  ws_->pushToast({"Talk is transcribed", "", "Show Transcript", "show-transcript", nullptr, "job-4", true});
  ws_->pushToast({"Talk failed", "", "", "", nullptr, "job-4", true});
  EXPECT_EQ(ws_->toasts()->count(), 2);
  QWidget* job = ws_->toasts()->find("job-4");
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(job->findChild<QLabel*>("notification-title")->text(), "Talk failed");
  ws_->toasts()->dismiss("job-4");
  EXPECT_EQ(ws_->toasts()->count(), 1);
}

}  // namespace
}  // namespace velmora
