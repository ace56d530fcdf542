// Each control, clicked by its element id, has its one effect: the request
// lines the model writes, or the view state it changes.

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include "startup/app_start.h"
#include "dialogs/dialogs.h"
#include "library/library_prefs.h"
#include "preferences/preferences_window.h"
#include "wiring_support.h"

namespace velmora {
namespace {

using test::Wired;
using velmora::testing::wait_until;

// Gives the first job in that state, or nullptr. The pointer leads into the model's own list, so
// callers copy the id before a click that may change the jobs.
const Job* job_in(const AppModel& m, JobState state) {
  for (const Job& j : m.jobs())
    if (j.state == state) return &j;
  return nullptr;
}

TEST(FrameControls, ActivityPaletteAndListButtons) {
  Wired w;
  w.open();
  w.workspace->setPage(Workspace::Page::Library);
  w.settle();
  EXPECT_FALSE(w.model->job_notices_muted());
  // The activity button shows only on the Library page: it always goes to
  // the Transcribe page, which mutes the job notices.
  auto* activity = w.find<QAbstractButton>("activity");
  ASSERT_NE(activity, nullptr);
  EXPECT_TRUE(activity->isVisible());
  ASSERT_TRUE(w.click("activity"));
  EXPECT_EQ(w.workspace->page(), Workspace::Page::Transcribe);
  EXPECT_TRUE(w.model->job_notices_muted());
  EXPECT_FALSE(activity->isVisible());
  // Changing the page is view state alone, so no request line may have been written.
  EXPECT_EQ(w.take_methods(), std::vector<std::string>{});

  ASSERT_TRUE(w.click("open-palette"));
  auto* palette_input = w.find<QLineEdit>("palette-input");
  ASSERT_NE(palette_input, nullptr);
  EXPECT_TRUE(palette_input->isVisible());
}

TEST(TranscribeControls, EachButtonSendsItsRequest) {
  Wired w;
  w.open();
  w.workspace->setPage(Workspace::Page::Transcribe);
  w.settle();
  const Job* running = job_in(*w.model, JobState::Running);
  ASSERT_NE(running, nullptr);
  // Copied now because clearing the finished jobs, the next step, may change the list that running
  // points into.
  const std::int64_t running_id = running->id;

  ASSERT_TRUE(w.click("clear-finished"));
  auto sent = w.take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["method"], "clearFinished");

  ASSERT_TRUE(w.click("cancel-running"));
  sent = w.take();
  // The exact number of lines is left open here, as other requests may follow the cancel. What
  // counts is that the cancel comes first and names the right job.
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent[0]["method"], "cancel");
  EXPECT_EQ(sent[0]["params"]["id"], running_id);

  auto* links = w.find<QLineEdit>("link-entry");
  ASSERT_NE(links, nullptr);
  links->setText("https://youtu.be/dQw4w9WgXcQ");
  // QLineEdit::setText() doesn't emit textEdited, which typing would, so the signal is sent by
  // hand for the page to notice the links.
  emit links->textEdited(links->text());
  w.settle();
  ASSERT_TRUE(w.click("add-links"));
  sent = w.take();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent[0]["method"], "addInputs");
  EXPECT_EQ(sent[0]["params"]["inputs"], nlohmann::json::array({"https://youtu.be/dQw4w9WgXcQ"}));

  // "choose-files" dispatches ChooseFiles: the workspace's chooser runs.
  int chooser_runs = 0;
  // Takes the place of the real file dialog, which would block the test. The empty list means that
  // nothing was chosen.
  w.workspace->choose_files_dialog = [&](QWidget*) {
    ++chooser_runs;
    return std::vector<std::string>{};
  };
  ASSERT_TRUE(w.click("choose-files"));
  EXPECT_EQ(chooser_runs, 1);
}

TEST(TranscribeControls, CheckAgainInTheMissingToolsBannerAsksForTools) {
  Wired w;
  w.open(DemoMode::Missing);
  w.workspace->setPage(Workspace::Page::Transcribe);
  w.settle();
  // An announced check: the tools, then the local providers again.
  ASSERT_TRUE(w.click("check-again"));
  EXPECT_EQ(w.take_methods(), (std::vector<std::string>{"tools", "localProviders"}));
}

TEST(PreferencesControls, ToolChecksSendToolsThenLocalProviders) {
  Wired w;
  w.open();
  open_preferences_named(w.workspace, "Tools");
  w.settle();
  // Opening a preferences page may send requests of its own. They are thrown away here, so what is
  // taken after the click comes from the click.
  w.take();
  ASSERT_TRUE(w.click("tools-check-again"));
  EXPECT_EQ(w.take_methods(), (std::vector<std::string>{"tools", "localProviders"}));

  open_preferences_named(w.workspace, "AI & summaries");
  w.settle();
  w.take();
  auto* find_local = w.find<QPushButton>("find-local-models");
  ASSERT_NE(find_local, nullptr);
  // Whether this button is enabled depends on the tools the demo reports. The Tools page has been
  // checked by this point, so a skip loses just the second half.
  if (!find_local->isEnabled()) GTEST_SKIP() << "no local model tool in this demo mode";
  find_local->click();
  w.settle();
  auto methods = w.take_methods();
  // More requests may follow, but the order of the first two is fixed: the tools are looked up
  // before the local providers are asked for.
  ASSERT_GE(methods.size(), 2u);
  EXPECT_EQ(methods[0], "tools");
  EXPECT_EQ(methods[1], "localProviders");
}

TEST(PreferencesControls, RegroupAsksForAFullCategorize) {
  Wired w;
  w.open();
  QAbstractButton* regroup = nullptr;
  // The button is searched for page by page, so the test doesn't depend on where it lives. One
  // that is found but hidden doesn't end the search.
  for (const char* page : {"AI & summaries", "General", "Files", "Appearance", "Tools", "Models"}) {
    open_preferences_named(w.workspace, page);
    w.settle();
    regroup = w.find<QAbstractButton>("regroup");
    if (regroup && regroup->isVisible()) break;
  }
  ASSERT_NE(regroup, nullptr);
  w.take();
  regroup->click();
  auto sent = w.take();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent[0]["method"], "categorize");
  EXPECT_EQ(sent[0]["params"]["all"], true);
}

TEST(ContextCard, KeepAndReloadAnswerForTheJobThatAsked) {
  Wired w;
  w.open();
  struct Case {
    const char* button;
    bool allow;
  };
  for (const Case& c : {Case{"keep-context", false}, Case{"reload-context", true}}) {
    // The card may delete itself once it is answered. QPointer then turns null, and the delete at
    // the end of the loop does nothing; otherwise that delete removes the card before the next
    // case.
    QPointer<ContextReloadCard> card =
        make_context_reload_card(41, "llama:qwen3", 32768, 8192, w.model.get(), w.window.get());
    card->show();
    auto* button = card->findChild<QPushButton*>(c.button);
    ASSERT_NE(button, nullptr) << c.button;
    button->click();
    w.settle();
    auto sent = w.take();
    // Exactly one line: a click must not answer twice. The id 41 given to the card has to come
    // back, with allow false for keeping the context and true for reloading it.
    ASSERT_EQ(sent.size(), 1u) << c.button;
    EXPECT_EQ(sent[0]["method"], "answerContext");
    EXPECT_EQ(sent[0]["params"]["id"], 41);
    EXPECT_EQ(sent[0]["params"]["allow"], c.allow);
    delete card.data();
  }
}

// A callback whose target is gone does nothing: the card outlives the model.
TEST(ContextCard, AnswerAfterTheModelIsGoneDoesNothing) {
  // The model is made by hand because it has to go before the card does. The card belongs to
  // parent, which lives until the end of the test.
  auto model = std::make_unique<AppModel>(EngineSource::demo_mode(DemoMode::Still));
  QWidget parent;
  auto* card = make_context_reload_card(7, "llama:qwen3", 32768, 8192, model.get(), &parent);
  // The engine link is shut down before the model is destroyed, with at most a short wait for it
  // to end.
  model->finish_shutdown(std::chrono::milliseconds(200));
  model.reset();
  // The card was made with a plain pointer to the model, so the click handler must find out for
  // itself that the model is gone. Getting past this line is the whole test.
  card->findChild<QPushButton*>("reload-context")->click();
  SUCCEED();
}

TEST(Notices, ToastActionRunsOnceAndClosesTheNotice) {
  Wired w;
  w.open();
  int runs = 0;
  Notice n;
  n.message = "Deleted \u201cTalk\u201d";
  n.action_label = "Undo";
  n.action = [&] { ++runs; };
  n.identity = "undo-5";
  w.model->emit_notice(n);
  w.settle();
  // A QPointer, so that the last part of the test can see the button's deletion instead of reading
  // a dangling pointer.
  QPointer<QPushButton> button = w.find<QPushButton>("toast-action");
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->text(), "Undo");
  // Two clicks before the card has gone: the second finds the flag set.
  button->click();
  button->click();
  w.settle();
  EXPECT_EQ(runs, 1);
  // Widgets given to deleteLater() aren't removed by an ordinary processEvents() call at this
  // level, so the deferred deletions are sent explicitly.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(button.isNull());
  EXPECT_EQ(runs, 1);
}

TEST(EngineDown, TryAgainStartsTheLinkAgainPastTheRestartLimit) {
  // The override, the search path and the app path below all lead nowhere, so no engine on the
  // test machine can be started by accident. Both variables get their old values back after the
  // model has gone.
  velmora::testing::ScopedEnv engine("VELMORA_ENGINE", std::string("/nonexistent/velmora-engine"));
  velmora::testing::ScopedEnv path("PATH", std::string("/nonexistent"));
  AppModel::Options o;
  o.source = EngineSource::program();
  o.app_path = "/nonexistent/bin/velmora";
  AppModel model(std::move(o));
  QMainWindow window;
  // The window is declared after the model and owns the workspace, so the workspace is destroyed
  // while the model it points to is still alive.
  auto* ws = new Workspace(&model, workspace_parts(), &window);
  window.setCentralWidget(ws);
  window.resize(1100, 720);
  window.show();
  model.start_engine();
  // Failed is awaited first, so that the clicks below begin from a link that has given up and not
  // from one still being tried.
  ASSERT_TRUE(wait_until([&] { return model.engine_error().status == EngineStatus::Failed; }));
  Wired::settle();
  auto* again = window.findChild<QPushButton*>("try-again");
  ASSERT_NE(again, nullptr);
  ASSERT_TRUE(again->isVisible());
  // Many tries in a row: each one starts the link again.
  for (int i = 0; i < 8; ++i) {
    // The generation is read anew before each click. A rise therefore belongs to that click, and a
    // later try that did nothing would be caught.
    const auto gen = model.generation();
    again->click();
    Wired::settle();
    EXPECT_GT(model.generation(), gen) << i;
  }
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// The link input: typing only redraws; Enter, with or without the
// secondary modifier, adds the links.
TEST(InputSubscriptions, EnterInTheLinkInputAddsTheLinks) {
  for (Qt::KeyboardModifiers mods :
       {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ControlModifier)}) {
    // Each pass gets its own window and model, so the link added with plain Enter can't affect the
    // pass with the modifier.
    Wired w;
    w.open();
    w.workspace->setPage(Workspace::Page::Transcribe);
    w.settle();
    auto* links = w.find<QLineEdit>("link-entry");
    ASSERT_NE(links, nullptr);
    links->setFocus();
    // Real key events make the field emit textEdited by itself, so no signal has to be sent by
    // hand.
    QTest::keyClicks(links, "https://youtu.be/aaaaaaaaaaa");
    w.settle();
    EXPECT_EQ(w.take_methods(), std::vector<std::string>{});
    QTest::keyClick(links, Qt::Key_Return, mods);
    w.settle();
    auto sent = w.take();
    // One line exactly: Enter must not add the links twice, whichever modifier is held.
    ASSERT_EQ(sent.size(), 1u) << int(mods);
    EXPECT_EQ(sent[0]["method"], "addInputs");
    EXPECT_EQ(sent[0]["params"]["inputs"], nlohmann::json::array({"https://youtu.be/aaaaaaaaaaa"}));
  }
}

// Model events reach the workspace: notices (0 and 1) as toasts, where one
// identity replaces the last; requests (2) switch the page.
TEST(ModelEvents, NoticesAndWorkspaceRequestsReachTheWorkspace) {
  Wired w;
  w.open();
  w.workspace->setPage(Workspace::Page::Library);
  w.settle();
  emit w.model->workspaceEvent(WorkspaceRequest::ShowQueue, 0);
  w.settle();
  EXPECT_EQ(w.workspace->page(), Workspace::Page::Transcribe);

  // Counted relative to this number, as opening the demo may already have left toasts on the
  // screen.
  const int before = w.workspace->toasts()->count();
  Notice n;
  n.message = "Transcribing";
  n.identity = "job-3";
  emit w.model->jobNotice(n);
  n.message = "Done";
  emit w.model->jobNotice(n);
  w.settle();
  // The replaced toast may still be waiting for its deferred deletion, and sending those events
  // now keeps it out of the count.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // Two notices with the identity job-3 add one toast, not two. The plain notice below has no
  // identity, so it gets a toast of its own: before + 2.
  EXPECT_EQ(w.workspace->toasts()->count(), before + 1);
  Notice plain;
  plain.message = "No links on the clipboard";
  emit w.model->notice(plain);
  w.settle();
  EXPECT_EQ(w.workspace->toasts()->count(), before + 2);
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

TEST(DialogControls, AboutCheckUpdatesSavedToAndChooseFolder) {
  Wired w;
  // "about-check-updates" dispatches CheckForUpdates: the user asked.
  std::vector<bool> checks;
  w.commands.check_for_updates = [&](bool asked) { checks.push_back(asked); };
  w.open();
  w.workspace->openAbout();
  w.settle();
  EXPECT_TRUE(w.click("about-check-updates"));
  EXPECT_EQ(checks, std::vector<bool>{true});
  // The dialog is closed so that the isOpen() check below speaks for the saved-to button and not
  // for a dialog left from before.
  w.workspace->dialogLayer()->close();
  w.settle();

  // "saved-to" opens the preferences (at their Files section).
  w.workspace->setPage(Workspace::Page::Transcribe);
  w.settle();
  ASSERT_TRUE(w.click("saved-to"));
  EXPECT_TRUE(w.workspace->dialogLayer()->isOpen());
  open_preferences_named(w.workspace, "Files");
  w.settle();
  auto* folder = w.find<QPushButton>("choose-folder");
  ASSERT_NE(folder, nullptr);
  EXPECT_TRUE(folder->isVisible());

  // "choose-folder" runs the preferences' folder chooser.
  w.take();
  int prompts = 0;
  w.workspace->choose_folder_dialog = [&](QWidget*, Workspace::FolderChoice done) {
    ++prompts;
    // Answers at once with an empty choice, as if the user had cancelled. The folder setting must
    // then stay as it is, so no request may follow.
    done({});
  };
  folder->click();
  w.settle();
  EXPECT_EQ(prompts, 1);
  EXPECT_EQ(w.take_methods(), std::vector<std::string>{});
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// A job row's buttons go to the model's job action; Details only opens the
// row's details and sends nothing.
TEST(QueueControls, RowButtonsSendTheirJobAction) {
  Wired w;
  w.open();
  w.workspace->setPage(Workspace::Page::Transcribe);
  w.settle();
  struct Case {
    JobState state;
    const char* label;
    const char* method;  // nullptr: nothing is sent
  };
  // Details comes before Retry on purpose of order: both use the first failed job, and Details
  // sends nothing, so the job is still failed when Retry looks for it.
  const Case cases[] = {
      {JobState::Failed, "Details", nullptr},
      {JobState::Failed, "Retry", "retry"},
      {JobState::Confirm, "Transcribe Again", "confirm"},
      {JobState::Queued, "Remove", "remove"},
  };
  for (const Case& c : cases) {
    // Looked up again for each case, since the click before may have changed the jobs. The id is
    // copied for the same reason.
    const Job* job = job_in(*w.model, c.state);
    ASSERT_NE(job, nullptr) << c.label;
    const std::int64_t id = job->id;
    // Row buttons are named by label and job id: Retry on a job with id 12 is "Retry-12", so the
    // click can't land on another row.
    const QString button = QString("%1-%2").arg(c.label).arg(id);
    ASSERT_TRUE(w.click(button)) << button.toStdString();
    auto sent = w.take();
    if (!c.method) {
      EXPECT_TRUE(sent.empty()) << button.toStdString();
      auto* details = w.find(QString("details-text-%1").arg(id));
      ASSERT_NE(details, nullptr);
      EXPECT_TRUE(details->isVisible());
      continue;
    }
    ASSERT_FALSE(sent.empty()) << button.toStdString();
    EXPECT_EQ(sent[0]["method"], c.method) << button.toStdString();
    EXPECT_EQ(sent[0]["params"]["id"], id) << button.toStdString();
  }
}

// The list button dispatches ToggleSidebar: the Library's list closes and
// opens again.
TEST(FrameControls, ToggleListShowsAndHidesTheLibraryList) {
  Wired w;
  w.open();
  w.workspace->setPage(Workspace::Page::Library);
  w.settle();
  // The preference isn't part of the Wired object, so its starting value is read rather than
  // assumed. The second click also puts it back for the tests that follow.
  const bool open = library_prefs().list_open();
  ASSERT_TRUE(w.click("toggle-list"));
  EXPECT_EQ(library_prefs().list_open(), !open);
  ASSERT_TRUE(w.click("toggle-list"));
  EXPECT_EQ(library_prefs().list_open(), open);
}

}  // namespace
}  // namespace velmora
