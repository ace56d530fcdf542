// The dialog layer is modal within the window: over the demo engine's still
// library, each card keeps Tab inside itself, answers Escape, gives the focus
// back, and lets neither keys nor clicks reach the page behind.

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "actions/key_filter.h"
#include "actions/menus.h"
#include "frame_support.h"
#include "model/app_model.h"
#include "preferences/preferences_window.h"
#include "shell_support.h"
#include "ui/layers.h"
#include "workspace/workspace.h"

namespace velmora {
namespace {

// Ten rounds, because handling one event may post the next. It doesn't wait for time to pass, so
// anything that runs on a timer needs wait_until() instead.
void settle() {
  for (int i = 0; i < 10; ++i) {
    QApplication::sendPostedEvents();
    QApplication::processEvents();
  }
}

// A key as the window system delivers it: to the focus widget, through the
// application's filters.
void press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  // The cast picks the QWidget overload. A null widget leaves the choice of receiver to Qt, so a
  // focus that slipped out of the card shows up as a key that lands in the wrong place.
  QTest::keyClick(static_cast<QWidget*>(nullptr), key, mods);
  settle();
}

// Each test starts from a shown, active window with a ready engine and the focus in the link
// entry. That entry is the reference for "the focus came back", so a test that moves the focus for
// good has to restore it or expect another widget.
class ModalLayerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { install_key_bindings(); }
  void SetUp() override {
    AppModel::Options options;
    options.source = EngineSource::demo_mode(DemoMode::Still);
    model_ = std::make_unique<AppModel>(std::move(options));
    window_ = std::make_unique<QMainWindow>();
    ws_ = test::show_workspace(window_.get(), model_.get());
    window_->activateWindow();
    // QApplication::focusWidget() is null while no window of the program is active, so every focus
    // check below depends on this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    model_->start_engine();
    ASSERT_TRUE(testing::wait_until([&] { return model_->ready(); }));
    settle();
    link_ = ws_->findChild<QLineEdit*>("link-entry");
    ASSERT_NE(link_, nullptr);
    link_->setFocus(Qt::OtherFocusReason);
    settle();
    ASSERT_EQ(QApplication::focusWidget(), link_);
  }
  // The order matters: the card goes first, the model is told it is quitting before the window is
  // destroyed, and its shutdown finishes only once no widget is left that uses it.
  void TearDown() override {
    if (layer()->isOpen()) layer()->close();
    model_->set_quitting();
    window_.reset();
    model_->finish_shutdown(std::chrono::milliseconds(500));
  }
  ui::DialogLayer* layer() const { return ws_->dialogLayer(); }
  ui::DialogCard* card() const { return layer()->current(); }
  // The card itself counts too, since isAncestorOf() is false for the widget it is called on.
  // Without a card or a focus widget the answer is false.
  bool focusInCard() const {
    QWidget* f = QApplication::focusWidget();
    return card() && f && (f == card() || card()->isAncestorOf(f));
  }
  // In window coordinates, as click() takes them. A name that isn't found records a failure and
  // gives (0, 0), so the test runs on.
  QPoint centreOf(const char* name) const {
    auto* w = ws_->findChild<QWidget*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w ? w->mapTo(window_.get(), w->rect().center()) : QPoint();
  }
  // Sent to the window and not to a widget, so that Qt finds what lies on top at that point. A
  // click sent straight to a button behind would bypass the layer that has to stop it.
  void click(QPoint at) {
    QTest::mouseClick(window_->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
    settle();
  }

  // Declared before the window so that it is destroyed after it, even when a test ends without the
  // full TearDown().
  std::unique_ptr<AppModel> model_;
  std::unique_ptr<QMainWindow> window_;
  Workspace* ws_ = nullptr;
  QLineEdit* link_ = nullptr;
};

struct Dialog {
  const char* id;                        // the card's objectName
  std::function<void(Workspace*)> open;  // as its action opens it
  int min_stops;                         // controls Tab must reach
};

const Dialog kDialogs[] = {
    {"quit-confirmation",
     [](Workspace* ws) {
       // Both answers do nothing here, because these loops only look at focus and keys. What each
       // answer triggers is checked with the quit card alone.
       ws->openQuitConfirmation(
           "A transcription is running.", [] {}, [] {});
     },
     2},
    {"shortcuts", [](Workspace* ws) { ws->handleAction(ActionId::ShowShortcuts); }, 1},
    {"about", [](Workspace* ws) { ws->handleAction(ActionId::ShowAbout); }, 2},
    {"preferences-dialog", [](Workspace* ws) { ws->handleAction(ActionId::OpenPreferences); }, 3},
    {"palette", [](Workspace* ws) { ws->handleAction(ActionId::OpenPalette); }, 1},
};

// One window serves all the cards in turn, so the checks after Escape are also the starting
// conditions of the next card.
TEST_F(ModalLayerTest, EveryCardKeepsTheKeyboardAndGivesItBack) {
  for (const Dialog& d : kDialogs) {
    SCOPED_TRACE(d.id);
    d.open(ws_);
    settle();
    ASSERT_NE(card(), nullptr);
    ASSERT_EQ(card()->objectName(), d.id);
    EXPECT_TRUE(focusInCard()) << "the card takes the focus when it opens";
    EXPECT_FALSE(window_->menuBar()->isEnabled());

    const QList<QWidget*> stops = card()->tabStops();
    EXPECT_GE(stops.size(), d.min_stops);
    for (Qt::KeyboardModifiers mods :
         {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ShiftModifier)}) {
      std::set<QWidget*> seen;
      QWidget* start = QApplication::focusWidget();
      // Four presses more than there are controls, so the focus has to wrap round. With 3 controls
      // that is 7 presses, and the loop further down adds 2 to make 9, three whole turns, which
      // must end at the start again.
      const int presses = static_cast<int>(stops.size()) + 4;
      for (int i = 0; i < presses; ++i) {
        press(Qt::Key_Tab, mods);
        ASSERT_TRUE(focusInCard()) << "Tab " << i + 1 << " left the card, at "
                                   << QApplication::focusWidget()->objectName().toStdString();
        seen.insert(QApplication::focusWidget());
      }
      EXPECT_EQ(seen.size(), static_cast<std::size_t>(stops.size())) << "every control is reached, and only those";
      // Whole turns bring it back where it started.
      for (int i = presses; i % stops.size() != 0; ++i) press(Qt::Key_Tab, mods);
      EXPECT_EQ(QApplication::focusWidget(), start);
    }

    // The page and window keys wait while the card is up.
    for (Qt::Key k : {Qt::Key_2, Qt::Key_1, Qt::Key_2}) {
      press(k, Qt::ControlModifier);
      EXPECT_EQ(ws_->page(), Workspace::Page::Transcribe);
      // A card that was closed by the key compares as an empty name, so the check fails with a
      // message instead of following a null pointer.
      EXPECT_EQ(card() ? card()->objectName() : QString(), d.id);
    }
    // So do clicks on the page behind, the title bar's page switch included.
    click(centreOf("show-library"));
    click(QPoint(200, 600));
    EXPECT_EQ(ws_->page(), Workspace::Page::Transcribe);
    EXPECT_TRUE(focusInCard());

    press(Qt::Key_Escape);
    EXPECT_EQ(card(), nullptr);
    EXPECT_FALSE(layer()->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), link_) << "the focus is back where it was";
    EXPECT_TRUE(window_->menuBar()->isEnabled());
  }
}

// Escape may be consumed by the control that has the focus, such as a text field, so it is tried
// from each stop and not just from the one focused at opening.
TEST_F(ModalLayerTest, EscapeAnswersTheCardFromEveryControl) {
  for (const Dialog& d : kDialogs) {
    d.open(ws_);
    settle();
    ASSERT_NE(card(), nullptr) << d.id;
    const qsizetype stops = card()->tabStops().size();
    for (qsizetype i = 0; i < stops; ++i) {
      // The Escape of the round before closed the card. It is opened anew, and the stop is looked
      // up by index, because pointers into the closed card can't be relied on.
      if (!card()) {
        d.open(ws_);
        settle();
      }
      ASSERT_NE(card(), nullptr);
      QWidget* stop = card()->tabStops().value(i);
      ASSERT_NE(stop, nullptr);
      stop->setFocus(Qt::TabFocusReason);
      // Copied before the key is pressed, since Escape may destroy the control along with its
      // card.
      const std::string name = stop->objectName().toStdString() + " (" + stop->metaObject()->className() + ")";
      press(Qt::Key_Escape);
      EXPECT_EQ(card(), nullptr) << d.id << ": Escape on " << name;
      EXPECT_EQ(QApplication::focusWidget(), link_) << d.id << ": after Escape on " << name;
    }
    // Reached with a card still open only if it had no stops or the last Escape failed. Either way
    // the next dialog starts from the link entry.
    if (card()) layer()->close();
    link_->setFocus(Qt::OtherFocusReason);
  }
}

TEST_F(ModalLayerTest, AQuestionOverThePreferencesHoldsTabAndTakesTheFirstEscape) {
  open_preferences(ws_, PreferencesPage::Ai);
  settle();
  auto* prefs = qobject_cast<PreferencesCard*>(card());
  ASSERT_NE(prefs, nullptr);
  prefs->openCustomContextDialog("8192");
  settle();
  auto* overlay = prefs->findChild<QWidget*>("input-overlay");
  ASSERT_NE(overlay, nullptr);
  ASSERT_TRUE(overlay->isAncestorOf(QApplication::focusWidget()));
  for (int i = 0; i < 6; ++i) {
    press(Qt::Key_Tab);
    ASSERT_TRUE(overlay->isAncestorOf(QApplication::focusWidget())) << "Tab " << i + 1;
  }
  press(Qt::Key_Escape);
  EXPECT_EQ(prefs->overlayInput(), nullptr);
  EXPECT_EQ(card(), prefs) << "the first Escape answers only the question";
  EXPECT_TRUE(focusInCard());
  press(Qt::Key_Escape);
  EXPECT_EQ(card(), nullptr);
  EXPECT_EQ(QApplication::focusWidget(), link_);
}

TEST_F(ModalLayerTest, EscapeIsTheQuitCardsKeepAnswer) {
  int kept = 0, quit = 0;
  // The first callback is the quit answer and the second the keep answer. Counting both shows that
  // Escape ran one of them exactly once and not the other.
  ws_->openQuitConfirmation(
      "body", [&] { ++quit; }, [&] { ++kept; });
  settle();
  EXPECT_EQ(QApplication::focusWidget()->objectName(), "keep-transcribing") << "the safe answer has the focus";
  press(Qt::Key_Escape);
  EXPECT_EQ(kept, 1);
  EXPECT_EQ(quit, 0);
  EXPECT_EQ(card(), nullptr);
}

TEST_F(ModalLayerTest, FocusThatLandsBehindGoesBackAndKeysStayWithTheCard) {
  int kept = 0;
  ws_->openQuitConfirmation(
      "body", [] {}, [&] { ++kept; });
  settle();
  // A page switch that doesn't come from a key (a toast's button, the
  // engine) may move the focus behind; it goes back into the card, and the
  // scrim covers the page now shown.
  ws_->setPage(Workspace::Page::Library);
  settle();
  EXPECT_TRUE(focusInCard());
  // The widget that gets the focus when the card closes. It was the link entry at opening, and the
  // page switch has replaced it with one on the library page.
  QWidget* page_choice = layer()->returnFocus();
  ASSERT_NE(page_choice, nullptr);
  EXPECT_TRUE(ws_->libraryPage()->isAncestorOf(page_choice));
  const QImage with = window_->grab().toImage();
  test::save_grab(window_.get(), "modal-library-behind");

  // A widget behind that takes the focus by hand hands it back at once.
  auto* show_transcribe = ws_->findChild<QToolButton*>("show-transcribe");
  show_transcribe->setFocus(Qt::OtherFocusReason);
  // There is no settle() before this check on purpose: the focus must be back by the time
  // setFocus() returns.
  EXPECT_TRUE(focusInCard());
  // With no focus at all, keys still reach the card: Space switches
  // nothing, Escape answers it.
  QApplication::focusWidget()->clearFocus();
  // Space would click the show-transcribe button if that still had the focus, so the page staying
  // on Library shows that the key didn't get there.
  press(Qt::Key_Space);
  EXPECT_EQ(ws_->page(), Workspace::Page::Library);
  EXPECT_TRUE(focusInCard());
  // The key press put the focus back into the card, so it has to be cleared again for Escape.
  QApplication::focusWidget()->clearFocus();
  press(Qt::Key_Escape);
  EXPECT_EQ(kept, 1);
  EXPECT_EQ(card(), nullptr);
  EXPECT_EQ(QApplication::focusWidget(), show_transcribe) << "the last page widget that asked for it";

  // The scrim darkens the whole window, the page switched to included.
  const QImage without = window_->grab().toImage();
  // The points must lie inside the window and clear of the card. Each has to be more than 40 grey
  // levels darker under the scrim: a background of 240 must drop below 200. One of 40 or less
  // could never pass, so this needs a light theme.
  for (QPoint p : {QPoint(20, 300), QPoint(20, 20), QPoint(360, 600), QPoint(1050, 100)}) {
    EXPECT_LT(qGray(with.pixel(p)), qGray(without.pixel(p)) - 40) << p.x() << "," << p.y();
  }
}

TEST_F(ModalLayerTest, FilesDroppedWhileACardIsUpAreRefused) {
  const std::size_t jobs = model_->jobs().size();
  ws_->openAbout();
  settle();
  // The events only keep a pointer to this, so it has to outlive both of them.
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile("/tmp/talk.wav")});
  const QPointF at(300, 300);
  QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(ws_, &enter);
  EXPECT_FALSE(enter.isAccepted());
  EXPECT_FALSE(ws_->dropVeilShown());
  // Sent although the enter was refused, so the drop has to be turned down by its own check.
  QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(ws_, &drop);
  settle();
  EXPECT_FALSE(drop.isAccepted());
  EXPECT_EQ(card() ? card()->objectName() : QString(), "about");
  EXPECT_EQ(model_->jobs().size(), jobs) << "nothing was added behind the card";
}

TEST_F(ModalLayerTest, ToastsNeverTakeTheFocus) {
  ws_->openShortcuts();
  settle();
  QWidget* in_card = QApplication::focusWidget();
  ASSERT_TRUE(focusInCard());
  int ran = 0;
  ui::Toast t;
  t.message = "Added 1 link to the queue";
  t.action_label = "Show Queue";
  t.action = [&] { ++ran; };
  // The toast has to stay up until the click below.
  t.auto_hide = false;
  ws_->pushToast(t);
  settle();
  auto* action = ws_->toasts()->findChild<QPushButton*>("toast-action");
  ASSERT_NE(action, nullptr);
  EXPECT_EQ(action->focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(ws_->toasts()->findChild<QToolButton*>("notification-close")->focusPolicy(), Qt::NoFocus);
  // The toast lies above the scrim and answers a click, and the focus stays.
  click(action->mapTo(window_.get(), action->rect().center()));
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(QApplication::focusWidget(), in_card);
  test::save_grab(window_.get(), "modal-shortcuts");
}

TEST(DialogCardTab, AnOverlayInsideTheCardKeepsTabToItself) {
  QWidget root;
  root.resize(600, 400);
  // Declared after its parent, so it is destroyed first and leaves the parent's child list. The
  // other way round, root would delete an object on the stack.
  ui::DialogLayer layer(&root);
  root.show();
  root.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&root));
  auto* card = new ui::DialogCard("Card", "card", 400);
  QPushButton* a = card->addButton("A", "a");
  QPushButton* b = card->addButton("B", "b");
  layer.open(card);
  auto* overlay = new QWidget(card);
  // This property is what makes Tab treat the overlay as a ring of its own.
  overlay->setProperty(ui::kFocusScopeProperty, true);
  auto* input = new QLineEdit(overlay);
  auto* save = new QPushButton("Save", overlay);
  // No layout places the overlay, and a child added to a visible parent stays hidden until it is
  // shown.
  overlay->setGeometry(card->rect());
  overlay->show();
  settle();
  input->setFocus(Qt::OtherFocusReason);
  for (Qt::KeyboardModifiers mods : {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ShiftModifier)}) {
    std::set<QWidget*> seen;
    for (int i = 0; i < 5; ++i) {
      press(Qt::Key_Tab, mods);
      seen.insert(QApplication::focusWidget());
    }
    // Five presses go round the two controls more than twice. An exact set also fails if A or B
    // behind the overlay was ever reached.
    EXPECT_EQ(seen, (std::set<QWidget*>{input, save}));
  }
  // Once the overlay is gone the card's own controls take turns again.
  overlay->hide();
  settle();
  std::set<QWidget*> seen;
  for (int i = 0; i < 4; ++i) {
    press(Qt::Key_Tab);
    seen.insert(QApplication::focusWidget());
  }
  EXPECT_EQ(seen, (std::set<QWidget*>{a, b}));
  layer.close();
}

// The widgets are never shown: the contexts come from the widget tree, not from the focus. The
// line edit gathers its own, the card's and the dialog's, but not "Workspace" from the root above
// the layer, while a page beside the layer still has it.
TEST(KeyContextScope, ContextsStopAtTheDialogLayer) {
  QWidget root;
  root.setProperty(kKeyContextProperty, "Workspace");
  ui::DialogLayer layer(&root);
  auto* card = new ui::DialogCard("T", "t", 300);
  card->setProperty(kKeyContextProperty, "Palette");
  layer.open(card);
  auto* input = new QLineEdit(card);
  auto* page = new QWidget(&root);
  struct Case {
    QWidget* at;
    std::set<std::string> contexts;
  };
  for (const Case& c :
       {Case{input, {"Input", "Palette", "Dialog"}}, Case{card, {"Palette", "Dialog"}}, Case{page, {"Workspace"}}})
    EXPECT_EQ(key_contexts_at(c.at), c.contexts);
  layer.close();
}

}  // namespace
}  // namespace velmora
