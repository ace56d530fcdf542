/*
 * Checks which key presses become actions and which are left to the focused widget. A KeyFilter on
 * the application sees each press, works out the key contexts from the focused widget up through
 * its parents, and sends a matching action to a recording dispatcher. Tests press keys through
 * press() and then compare take() with the expected list, which also clears it for the next step.
 * The windows must be active, since focus is asked of the application.
 */
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "actions/key_filter.h"
#include "frame_support.h"

namespace velmora {
namespace {

using A = ActionId;

// A window shaped like the workspace: an input, the library list, the reader
// and a dialog card, each inside the "Workspace" context.
class KeyFilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    filter_ = new KeyFilter(workspace::default_keymap(), &rec_);
    // Installed on the application and not on root_, so that presses in other windows pass through
    // it too.
    qApp->installEventFilter(filter_);
    root_.setProperty(kKeyContextProperty, "Workspace");
    auto* v = new QVBoxLayout(&root_);
    input_ = new QLineEdit(&root_);
    list_ = new QListWidget(&root_);
    list_->setProperty(kKeyContextProperty, "LibraryList");
    list_->addItems({"one", "two"});
    reader_ = new QWidget(&root_);
    reader_->setProperty(kKeyContextProperty, "Reader");
    reader_->setFocusPolicy(Qt::StrongFocus);
    // A child of the reader and outside any layout: it needs only to be shown with its parent to
    // take focus, and its place gives it both the reader's context and an input's.
    find_ = new QLineEdit(reader_);
    dialog_button_ = new QPushButton("Close", &root_);
    // The casts give the braced list a single element type, which the loop needs.
    for (QWidget* w :
         {static_cast<QWidget*>(input_), static_cast<QWidget*>(list_), reader_, static_cast<QWidget*>(dialog_button_)})
      v->addWidget(w);
    root_.resize(400, 400);
    root_.show();
    root_.activateWindow();
    // Without an active window focusWidget() would not report the widgets given focus, and press()
    // would fail.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&root_));
  }
  // The application outlives each test, so a filter left on it would go on handling keys in later
  // tests, with a dispatcher that is already gone.
  void TearDown() override {
    qApp->removeEventFilter(filter_);
    delete filter_;
  }

  // Sends keys to whichever widget has focus, as the platform would.
  void press(QWidget* focus, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    // Focus is set and checked first because the contexts depend on it. A failed check leaves only
    // this helper, and the test goes on to its next key.
    focus->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), focus);
    QTest::keyClick(focus, key, mods);
  }

  test::RecordingDispatcher rec_;
  KeyFilter* filter_ = nullptr;
  // Owns the widgets below through Qt's parent links, so the plain pointers need no deletes.
  QWidget root_;
  QLineEdit* input_;
  QListWidget* list_;
  QWidget* reader_;
  QLineEdit* find_;
  QPushButton* dialog_button_;
};

TEST_F(KeyFilterTest, InputKeepsItsKeysWhileWorkspaceBindingsStillAct) {
  // The clipboard is filled first so that Ctrl+V has something to paste if the key reaches the
  // input.
  QApplication::clipboard()->setText("pasted");
  press(input_, Qt::Key_V, Qt::ControlModifier);
  press(input_, Qt::Key_Slash);
  press(input_, Qt::Key_Question, Qt::ShiftModifier);
  press(input_, Qt::Key_Z, Qt::ControlModifier);
  // Outside an input these four keys have bindings, so an empty record shows that the input held
  // them back.
  EXPECT_TRUE(rec_.take().empty());
  // Paste, the slash and the question mark went in; Ctrl+Z then undid the
  // last edit, which is the input's own undo.
  EXPECT_TRUE(input_->text().startsWith("pasted")) << input_->text().toStdString();
  // How much one undo takes back is left to QLineEdit: "pasted/?" may become "pasted/" or
  // "pasted", and both pass.
  EXPECT_TRUE(input_->isUndoAvailable() || input_->isRedoAvailable());

  // These bindings belong to the workspace context, which still applies as the input sits inside
  // it.
  press(input_, Qt::Key_K, Qt::ControlModifier);
  press(input_, Qt::Key_1, Qt::ControlModifier);
  press(input_, Qt::Key_2, Qt::ControlModifier);
  press(input_, Qt::Key_F, Qt::ControlModifier);
  EXPECT_EQ(rec_.take(), (std::vector<A>{A::OpenPalette, A::ShowTranscribe, A::ShowLibrary, A::FindInTranscript}));
}

TEST_F(KeyFilterTest, TypedSlashAndQuestionMarkReachTheInput) {
  input_->clear();
  press(input_, Qt::Key_Slash);
  press(input_, Qt::Key_Question, Qt::ShiftModifier);
  EXPECT_EQ(input_->text(), "/?");
  EXPECT_TRUE(rec_.take().empty());
  // Outside an input the same keys act.
  press(list_, Qt::Key_Slash);
  // Shift is part of the press because that is how a question mark is typed; the binding must
  // match it so.
  press(list_, Qt::Key_Question, Qt::ShiftModifier);
  press(list_, Qt::Key_V, Qt::ControlModifier);
  press(list_, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(rec_.take(), (std::vector<A>{A::FocusSearch, A::ShowShortcuts, A::PasteLinks, A::UndoDelete}));
}

TEST_F(KeyFilterTest, QuitActsEverywhere) {
  QWidget outside;  // a window with no workspace context at all
  auto* other = new QLineEdit(&outside);
  outside.show();
  outside.activateWindow();
  // The focus check in press() needs this window active, and root_ active again further down.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&outside));
  press(other, Qt::Key_Q, Qt::ControlModifier);
  press(other, Qt::Key_K, Qt::ControlModifier);  // workspace bindings don't reach it
  // One entry for two presses: Ctrl+K needs the workspace context, which nothing in this window
  // provides.
  EXPECT_EQ(rec_.take(), (std::vector<A>{A::Quit}));
  outside.close();
  root_.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&root_));
  // One press each in an input, the list, a button and the reader's find box, so a context that
  // swallowed Ctrl+Q would leave fewer than four entries.
  press(input_, Qt::Key_Q, Qt::ControlModifier);
  press(list_, Qt::Key_Q, Qt::ControlModifier);
  press(dialog_button_, Qt::Key_Q, Qt::ControlModifier);
  press(find_, Qt::Key_Q, Qt::ControlModifier);
  EXPECT_EQ(rec_.take(), (std::vector<A>{A::Quit, A::Quit, A::Quit, A::Quit}));
}

TEST_F(KeyFilterTest, DeleteAndBackspaceInListAndReaderNeverInInputs) {
  press(list_, Qt::Key_Delete);
  press(list_, Qt::Key_Backspace);
  press(reader_, Qt::Key_Delete);
  press(reader_, Qt::Key_Backspace);
  EXPECT_EQ(rec_.take(),
            (std::vector<A>{A::DeleteTranscript, A::DeleteTranscript, A::DeleteTranscript, A::DeleteTranscript}));
  // With the cursor after the third letter, Backspace turns "abc" into "ab"; the text check shows
  // that the key was not just dropped.
  find_->setText("abc");
  find_->setCursorPosition(3);
  press(find_, Qt::Key_Backspace);  // the reader's own find box is an input
  input_->setText("xyz");
  // Delete removes what follows the cursor, so it has to stand at the start for "xyz" to become
  // "yz".
  input_->setCursorPosition(0);
  press(input_, Qt::Key_Delete);
  EXPECT_TRUE(rec_.take().empty());
  EXPECT_EQ(find_->text(), "ab");
  EXPECT_EQ(input_->text(), "yz");
}

// A widget that handles a key itself for now keeps it from its bindings;
// the same key with a modifier, and other keys, still act.
TEST_F(KeyFilterTest, OwnedKeysGoToTheWidget) {
  // The property holds a list of key codes as plain integers.
  list_->setProperty(kOwnKeysProperty, QVariantList{int(Qt::Key_Backspace)});
  press(list_, Qt::Key_Backspace);
  EXPECT_TRUE(rec_.take().empty());
  // Delete is bound to the same action but is not in the list, so it still acts.
  press(list_, Qt::Key_Delete);
  EXPECT_EQ(rec_.take(), std::vector<A>{A::DeleteTranscript});
  // An invalid QVariant removes the property, and Backspace goes back to its binding.
  list_->setProperty(kOwnKeysProperty, QVariant());
  press(list_, Qt::Key_Backspace);
  EXPECT_EQ(rec_.take(), std::vector<A>{A::DeleteTranscript});
}

TEST_F(KeyFilterTest, TAndMOnlyInTheReader) {
  press(reader_, Qt::Key_T);
  press(reader_, Qt::Key_M);
  EXPECT_EQ(rec_.take(), (std::vector<A>{A::ToggleTimestamps, A::ToggleMinimap}));
  // The list and the button lie in the workspace but outside the reader, so the single letters
  // mean nothing there.
  press(list_, Qt::Key_T);
  press(dialog_button_, Qt::Key_M);
  input_->clear();
  press(input_, Qt::Key_T);
  // The find box is inside the reader, yet as an input it must get the letter instead of toggling
  // the minimap.
  press(find_, Qt::Key_M);
  EXPECT_TRUE(rec_.take().empty());
  EXPECT_EQ(input_->text(), "t");
}

TEST_F(KeyFilterTest, ShortcutsAndTextSizeKeys) {
  press(list_, Qt::Key_Question, Qt::ControlModifier | Qt::ShiftModifier);
  press(list_, Qt::Key_Question, Qt::ShiftModifier);
  // With Ctrl held the key types no text, so the shortcuts card opens even from an input, unlike
  // the bare question mark.
  press(input_, Qt::Key_Slash, Qt::ControlModifier);
  press(input_, Qt::Key_Question, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(rec_.take(), (std::vector<A>{A::ShowShortcuts, A::ShowShortcuts, A::ShowShortcuts, A::ShowShortcuts}));
  // Three ways to press plus on common keyboards: unshifted on the equals key, shifted, and on the
  // keypad. All must enlarge the text.
  press(reader_, Qt::Key_Equal, Qt::ControlModifier);
  press(reader_, Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier);
  // The keypad modifier comes with the event and must not stop the binding from matching.
  press(input_, Qt::Key_Plus, Qt::ControlModifier | Qt::KeypadModifier);
  press(reader_, Qt::Key_Minus, Qt::ControlModifier);
  EXPECT_EQ(rec_.take(), (std::vector<A>{A::ReaderLarger, A::ReaderLarger, A::ReaderLarger, A::ReaderSmaller}));
}

TEST_F(KeyFilterTest, ListAndReaderKeys) {
  press(list_, Qt::Key_Down);
  press(list_, Qt::Key_Up);
  press(list_, Qt::Key_Return);
  // Enter on the keypad is a different key code from Return, so it is tested apart.
  press(list_, Qt::Key_Enter, Qt::KeypadModifier);
  press(reader_, Qt::Key_Escape);
  // Plain copy and copying the whole transcript differ only by Shift; a match that ignored Shift
  // would mix them up, as it would for Ctrl+G below.
  press(reader_, Qt::Key_C, Qt::ControlModifier);
  press(reader_, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
  press(reader_, Qt::Key_G, Qt::ControlModifier);
  press(reader_, Qt::Key_G, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(rec_.take(),
            (std::vector<A>{A::SelectNext, A::SelectPrevious, A::FocusReader, A::FocusReader, A::ClearSelection,
                            A::InputCopy, A::CopyTranscript, A::FindNext, A::FindPrevious}));
  // Down in an input and Ctrl+C on a button must stay with the widget, as the list and reader
  // bindings do not reach them.
  press(input_, Qt::Key_Down);
  press(dialog_button_, Qt::Key_C, Qt::ControlModifier);
  EXPECT_TRUE(rec_.take().empty());
}

// Esc out of a menu leaves the menu bar holding the focus in keyboard
// mode; the window's shortcuts still work and give the focus back.
TEST(KeyFilterMenuBar, WindowKeysWorkWhileTheMenuBarHasTheFocus) {
  test::RecordingDispatcher rec;
  KeyFilter filter(workspace::default_keymap(), &rec);
  qApp->installEventFilter(&filter);
  QMainWindow window;
  auto* central = new QWidget;
  central->setProperty(kKeyContextProperty, "Workspace");
  // A plain QWidget takes no focus by default; this lets the central widget receive it back from
  // the menu bar.
  central->setFocusPolicy(Qt::StrongFocus);
  window.setCentralWidget(central);
  window.menuBar()->addMenu("View")->addAction("Item");
  window.resize(400, 300);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  // Puts the focus straight on the bar, the state that closing a menu by keyboard leaves behind.
  window.menuBar()->setFocus(Qt::MenuBarFocusReason);
  ASSERT_EQ(QApplication::focusWidget(), window.menuBar());
  QTest::keyClick(window.menuBar(), Qt::Key_K, Qt::ControlModifier);
  // The menu bar is not inside the central widget that carries the workspace context, so the
  // filter has to look beyond the focused widget's parents.
  EXPECT_EQ(rec.take(), std::vector<A>{A::OpenPalette});
  EXPECT_EQ(QApplication::focusWidget(), central);
  qApp->removeEventFilter(&filter);
}

TEST(KeyContexts, FromTheFocusChain) {
  // Declared parent first, so the children are destroyed before it; the other way round a parent
  // would delete a child that lives on the stack.
  QWidget root;
  root.setProperty(kKeyContextProperty, "Workspace");
  QWidget reader(&root);
  reader.setProperty(kKeyContextProperty, "Reader");
  QLineEdit edit(&reader);
  // The edit adds "Input", its parent "Reader" and the root "Workspace": the set gathers the whole
  // chain, not just the nearest context.
  EXPECT_EQ(key_contexts_at(&edit), (std::set<std::string>{"Workspace", "Reader", "Input"}));
  // A read-only edit takes no typing, so it stops counting as an input and the bindings around it
  // act again.
  edit.setReadOnly(true);
  EXPECT_EQ(key_contexts_at(&edit), (std::set<std::string>{"Workspace", "Reader"}));
  // No focused widget is a normal case and gives no contexts.
  EXPECT_TRUE(key_contexts_at(nullptr).empty());
}

TEST(WorkspaceShortcutLabel, TooltipsNameTheWorkspaceBinding) {
  EXPECT_EQ(workspace_shortcut_label(A::ShowTranscribe), "Ctrl+1");
  EXPECT_EQ(workspace_shortcut_label(A::ToggleSidebar), "Ctrl+B");
  // An action without a workspace binding gives an empty label, so a caller can leave the shortcut
  // out.
  EXPECT_EQ(workspace_shortcut_label(A::ShowAbout), "");
}

}  // namespace
}  // namespace velmora
