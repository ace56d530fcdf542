// The Transcribe page over the real application model and the demo engine in
// its frozen modes: layout, links, choices, missing tools and the queue.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QContextMenuEvent>
#include <QMenu>
#include <QSignalSpy>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "page_support.h"
#include "protocol/records.h"
#include "scene/scene.h"
#include "temp_env.h"
#include "transcribe/queue_panel.h"
#include "ui/pieces.h"

namespace velmora {
namespace {

using test::PageFixture;
using velmora::testing::wait_until;

// Tests open the page on a demo engine in a fixed mode, find widgets by object name, act on them
// with clicks, keys or sent events, and then check the widgets or the model's job list. Effects
// that need an answer from the engine arrive through the event loop, so they are checked inside
// wait_until, while local effects are checked right after the action. Widgets that belong to one
// job are named by a stem and the job's id, which id_of joins: stem "job-row" and id 7 give
// "job-row-7". Tests that remove or retry a job copy its id first and search the list again
// afterwards.
QString id_of(const char* stem, std::int64_t id) { return QString("%1-%2").arg(stem).arg(id); }

// Both layouts are present at any width and only one is visible. The limit itself belongs to the
// split: 859 gives the stacked page and 860 the two columns, so the test checks the pixel on each
// side of it.
TEST(TranscribePage, SplitFrom860StackedBelow) {
  PageFixture f;
  f.open_demo(DemoMode::Still, 1100);
  auto* split = f.find<QSplitter>("transcribe-split");
  auto* stacked = f.find<QScrollArea>("transcribe-stacked");
  ASSERT_TRUE(split && stacked);
  EXPECT_TRUE(split->isVisible());
  EXPECT_FALSE(stacked->isVisible());
  QWidget* add = f.find("add-area");
  EXPECT_TRUE(f.find("queue-scroll")->isVisible());
  EXPECT_EQ(add->width(), 400);
  EXPECT_EQ(add->minimumWidth(), 340);
  EXPECT_EQ(add->maximumWidth(), 560);
  // The handle can't push the add area past its bounds.
  split->setSizes({900, 100});
  EXPECT_LE(add->width(), 560);
  // The opposite pull: the splitter is asked for 100 pixels on the left, and the minimum of 340
  // has to win.
  split->setSizes({100, 900});
  EXPECT_GE(add->width(), 340);

  f.resize(859);
  EXPECT_TRUE(stacked->isVisible());
  EXPECT_FALSE(split->isVisible());
  EXPECT_TRUE(f.page->narrow());
  QWidget* content = f.find("add-content");
  QWidget* queue = f.find("queue-panel");
  ASSERT_TRUE(content && queue);
  EXPECT_TRUE(stacked->widget()->isAncestorOf(content));
  // Both positions are mapped into the scrolled widget, because y values taken from different
  // parents can't be compared. The add content has to start above the queue.
  EXPECT_LT(content->mapTo(stacked->widget(), QPoint()).y(), queue->mapTo(stacked->widget(), QPoint()).y());

  f.resize(860);
  EXPECT_TRUE(split->isVisible());
  EXPECT_FALSE(f.page->narrow());
}

TEST(TranscribePage, TypingALinkEnablesAddAndEnterQueuesIt) {
  PageFixture f;
  f.open_demo(DemoMode::Still);
  auto* entry = f.find<QLineEdit>("link-entry");
  auto* add = f.find<QPushButton>("add-links");
  EXPECT_EQ(entry->placeholderText(), "Paste one or more links");
  EXPECT_FALSE(add->isEnabled());
  entry->setFocus();
  // Two paths with a space between them, so the entry holds several words and still nothing that
  // counts as a link.
  QTest::keyClicks(entry, "/home/me/a.wav ~/b.wav");
  EXPECT_FALSE(add->isEnabled());  // paths alone are no link
  // Enter must follow the same rule as the disabled button: with no link in the text it queues
  // nothing and keeps what was typed.
  QTest::keyClick(entry, Qt::Key_Return);
  EXPECT_EQ(entry->text(), "/home/me/a.wav ~/b.wav");
  entry->clear();
  // A host and path without a scheme is enough to enable the button. The job then carries the
  // completed address, as the input check below shows.
  QTest::keyClicks(entry, "example.com/talk");
  EXPECT_TRUE(add->isEnabled());

  // The Still demo starts with jobs of its own, so the test compares with a count taken beforehand
  // and expects the new job at the back.
  const std::size_t before = f.model->jobs().size();
  // Return with Shift held queues the link too. The entry empties at once, before the engine has
  // answered, but the job turns up only later.
  QTest::keyClick(entry, Qt::Key_Return, Qt::ShiftModifier);
  EXPECT_TRUE(entry->text().isEmpty());
  EXPECT_FALSE(add->isEnabled());
  ASSERT_TRUE(wait_until([&] { return f.model->jobs().size() == before + 1; }));
  EXPECT_EQ(f.model->jobs().back().input, "https://example.com/talk");
  // A second wait, since the row may be built some turns of the event loop after the model has the
  // job.
  ASSERT_TRUE(wait_until([&] { return f.find(id_of("job-row", f.model->jobs().back().id)) != nullptr; }));
}

TEST(TranscribePage, ChooseFilesAndFocusLinkGoThroughTheWorkspace) {
  PageFixture f;
  f.open_demo(DemoMode::Still);
  f.window->activateWindow();
  // QApplication::focusWidget() is null while no window of the application is active, so the focus
  // check below means something only after this wait.
  ASSERT_TRUE(QTest::qWaitForWindowActive(f.window.get()));
  f.workspace->handleAction(ActionId::FocusLink);
  EXPECT_EQ(QApplication::focusWidget(), f.find("link-entry"));

  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  std::string file = velmora_test::write_file(dir.filePath("talk.mp3").toStdString(), "sound");
  int asked = 0;
  // Takes the place of the file dialog, which would block the test. The counter shows that one
  // click asks once, and the returned path must reach the job unchanged.
  f.workspace->choose_files_dialog = [&](QWidget*) {
    ++asked;
    return std::vector<std::string>{file};
  };
  const std::size_t before = f.model->jobs().size();
  f.find<QAbstractButton>("choose-files")->click();
  EXPECT_EQ(asked, 1);
  ASSERT_TRUE(wait_until([&] { return f.model->jobs().size() == before + 1; }));
  EXPECT_EQ(f.model->jobs().back().input, file);
}

TEST(TranscribePage, RefusedAddKeepsTheLinkText) {
  // No engine anywhere: the link fails, and the model refuses the add.
  velmora_test::TempEnv env;
  velmora::testing::ScopedEnv engine("VELMORA_ENGINE", std::nullopt);
  AppModel::Options o;
  o.app_path = env.path("bin/velmora");
  AppModel model(std::move(o));
  model.start_engine();
  // Checked without a wait: the failure is already known when start_engine returns, so the add
  // below meets a model that can't take it.
  ASSERT_EQ(model.engine_error().status, EngineStatus::Failed);
  transcribe::TranscribePage page(&model, nullptr);
  auto* entry = page.findChild<QLineEdit*>("link-entry");
  entry->setText("https://example.com/talk");
  page.addLinks();
  // The entry is cleared only when the model takes the links. After a refusal the user still has
  // the text and can try again.
  EXPECT_EQ(entry->text(), "https://example.com/talk");
}

TEST(TranscribePage, ChoicesWaitForTheSettings) {
  AppModel model(EngineSource::demo_mode(DemoMode::Still));
  // The page is built before the engine starts, which is the only way to see its state without
  // settings.
  transcribe::TranscribePage page(&model, nullptr);
  // The page is never shown here, so isVisible() would be false for every child. isHidden() tells
  // whether the widget itself was hidden, and that works without a window.
  EXPECT_FALSE(page.findChild<QWidget*>("choices-loading")->isHidden());
  EXPECT_EQ(page.findChild<QLabel*>("choices-loading")->text(), QString::fromUtf8("Loading\u2026"));
  for (const char* id : {"model-select", "language-select", "tldr-switch"})
    EXPECT_FALSE(page.findChild<QWidget*>(id)->isEnabled()) << id;
  EXPECT_EQ(page.findChild<QComboBox*>("language-select")->currentText(), "Detect");
  model.start_engine();
  ASSERT_TRUE(wait_until([&] { return model.settings_loaded(); }));
  // The model can report its settings before the page has acted on them, so pending events run
  // before the widgets are read.
  QApplication::processEvents();
  EXPECT_TRUE(page.findChild<QWidget*>("choices-loading")->isHidden());
  for (const char* id : {"model-select", "language-select", "tldr-switch"})
    EXPECT_TRUE(page.findChild<QWidget*>(id)->isEnabled()) << id;
  EXPECT_EQ(page.findChild<QComboBox*>("model-select")->currentText(), "turbo");
}

TEST(TranscribePage, ChoicesShowTheSettingsAndSendOneFieldPatches) {
  PageFixture f;
  std::vector<Patch> sent;
  f.open_demo(DemoMode::Still);
  // Records each patch and passes it on to the model, so the later checks see the setting really
  // change.
  f.page->patch_sink = [&](const Patch& p) {
    sent.push_back(p);
    f.model->change_settings(p);
  };
  auto* model = f.find<QComboBox>("model-select");
  auto* language = f.find<QComboBox>("language-select");
  auto* tldr = f.find<QCheckBox>("tldr-switch");
  EXPECT_TRUE(model->isEnabled());
  EXPECT_FALSE(f.find("choices-loading")->isVisible());
  EXPECT_EQ(model->currentText(), "turbo");
  EXPECT_EQ(model->currentData().toString(), "turbo");
  EXPECT_EQ(language->currentText(), "Detect");
  EXPECT_EQ(language->lineEdit()->placeholderText(), "Search languages");
  EXPECT_TRUE(tldr->isChecked());
  EXPECT_EQ(f.find<QLabel>("tldr-status")->text(), "Summary by Sonnet");
  EXPECT_EQ(f.find<QLabel>("tldr-note")->text(),
            "The title, channel, language and full transcript go to Anthropic through Claude Code.");

  // Choosing what is already set sends nothing.
  emit model->activated(model->currentIndex());
  emit language->activated(language->currentIndex());
  EXPECT_TRUE(sent.empty());

  tldr->click();
  ASSERT_EQ(sent.size(), 1u);
  // Comparing with a patch that has one field set proves that the switch sends nothing else along.
  Patch only_tldr;
  only_tldr.tldr = false;
  EXPECT_EQ(sent[0], only_tldr);
  ASSERT_TRUE(wait_until([&] { return !f.model->effective_settings()->tldr && f.model->settings_loaded(); }));
  EXPECT_FALSE(tldr->isChecked());

  // Looked up by language code rather than by label. findData gives -1 when the code is absent,
  // hence the check before the index is used.
  int german = language->findData("de");
  ASSERT_GE(german, 0);
  language->setCurrentIndex(german);
  // setCurrentIndex doesn't emit activated, which Qt keeps for choices made by the user, so the
  // test emits it by hand.
  emit language->activated(german);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].language, "de");
  // This asks whether the fields are present, not what they hold: a tldr set to false would still
  // count as sent and fail here.
  EXPECT_FALSE(sent[1].tldr || sent[1].model);
}

TEST(TranscribePage, AnUnchangedModelListLeavesTheSelectAlone) {
  PageFixture f;
  f.open_demo(DemoMode::Still);
  auto* model = f.find<QComboBox>("model-select");
  ASSERT_GT(model->count(), 0);
  // Half a search, as if the user were still typing. Refilling the list would remove rows and
  // could overwrite this text, so both are checked below.
  model->lineEdit()->setText("tur");
  QSignalSpy removed(model->model(), &QAbstractItemModel::rowsRemoved);
  Patch p;
  p.language = "de";
  f.model->change_settings(p);
  // Once the language select reads German, the page has handled the new settings. Without this
  // wait the count of 0 could simply have been read too early.
  ASSERT_TRUE(wait_until([&] { return f.find<QComboBox>("language-select")->currentText() == "German"; }));
  EXPECT_EQ(removed.count(), 0);
  EXPECT_EQ(model->lineEdit()->text(), "tur");
}

TEST(TranscribePage, RowContextMenuHoldsTheActionsButDetails) {
  PageFixture f;
  f.open_demo(DemoMode::Still);
  const Job* failed = f.job_in(JobState::Failed);
  ASSERT_NE(failed, nullptr);
  QWidget* row = f.find(id_of("job-row", failed->id));
  ASSERT_NE(row, nullptr);
  // The event carries the same point twice, in the row's own coordinates and on the screen.
  QContextMenuEvent menu_event(QContextMenuEvent::Mouse, QPoint(5, 5), row->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(row, &menu_event);
  QMenu* menu = row->findChild<QMenu*>("job-menu");
  ASSERT_NE(menu, nullptr);
  QStringList items;
  for (QAction* a : menu->actions()) items << a->text();
  EXPECT_EQ(items, (QStringList{"Retry", "Remove"}));
  // Copied before the removal, because the job that the pointer refers to leaves the model's list.
  const std::int64_t id = failed->id;
  // Index 1 is Remove, in the order checked just above.
  menu->actions()[1]->trigger();
  menu->close();
  ASSERT_TRUE(wait_until([&] {
    for (const Job& j : f.model->jobs())
      if (j.id == id) return false;
    return true;
  }));
}

TEST(TranscribePage, ScenesShowWhatTheyName) {
  scene::Driver scenes;
  scenes.timing = {20, 5000};
  for (const char* name : {"transcribe", "transcribe-missing", "queue-failed"}) {
    PageFixture f;
    // The names are C strings, so one side is made a std::string. A plain == would compare
    // addresses instead of text.
    f.open_demo(name == std::string("transcribe-missing") ? DemoMode::Missing : DemoMode::Still);
    bool done = false;
    scenes.run(
        name, f.window.get(), f.model.get(), [] { return false; }, [&] { done = true; });
    // The scene runs on over the event loop and reports its end through the last callback, so
    // nothing is checked before that.
    ASSERT_TRUE(wait_until([&] { return done; })) << name;
    EXPECT_EQ(f.workspace->page(), Workspace::Page::Transcribe);
    if (name == std::string("queue-failed")) {
      const Job* failed = f.job_in(JobState::Failed);
      ASSERT_NE(failed, nullptr);
      // The details label exists only for an opened row, so finding it shows that the scene opened
      // the failed job.
      EXPECT_NE(f.find(id_of("details-text", failed->id)), nullptr);
    }
  }
}

TEST(TranscribePage, SavedToFollowsTheFileFormatAndFolder) {
  PageFixture f;
  std::vector<PreferencesPage> opened;
  f.commands.open_preferences = [&](Workspace* ws, PreferencesPage page) {
    EXPECT_EQ(ws, f.workspace);
    opened.push_back(page);
  };
  f.open_demo(DemoMode::Still);
  auto* text = f.find<ui::ElidedLabel>("saved-to-text");
  EXPECT_EQ(text->fullText(), "Library only");
  EXPECT_EQ(f.find("saved-to")->toolTip(), "Files in Preferences");
  f.find<QAbstractButton>("saved-to")->click();
  // Comparing the whole list checks the page that was asked for and also that one click asked only
  // once.
  EXPECT_EQ(opened, std::vector<PreferencesPage>{PreferencesPage::Files});
  Patch p;
  p.fileFormat = "md";
  // The setting holds the full path and the label shortens the home part: with a home of /home/me,
  // /home/me/Transcripts is shown as ~/Transcripts.
  p.folder = QDir::homePath().toStdString() + "/Transcripts";
  f.model->change_settings(p);
  ASSERT_TRUE(wait_until([&] { return text->fullText() == "Library and Markdown files in ~/Transcripts"; }))
      << text->fullText().toStdString();
}

TEST(TranscribePage, MissingModeShowsTheMissingTools) {
  PageFixture f;
  f.open_demo(DemoMode::Missing);
  QWidget* notice = f.find("missing-tools");
  ASSERT_NE(notice, nullptr);
  EXPECT_TRUE(notice->isVisible());
  QStringList names;
  for (QLabel* l : notice->findChildren<QLabel*>("missing-tool-name")) names << l->text();
  // The order counts here as well as the names.
  EXPECT_EQ(names, (QStringList{"whisper-cli", "claude"}));
  auto* copy = notice->findChild<QAbstractButton*>("copy-hint");
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->toolTip(), "Copy");
  copy->click();
  EXPECT_TRUE(QApplication::clipboard()->text().contains("whisper.cpp"));
  auto* again = notice->findChild<QPushButton*>("check-again");
  EXPECT_EQ(again->text(), "Check Again");
  std::vector<std::string> notices;
  // Connected before the click, so a notice can't slip past between the click and the wait.
  QObject::connect(f.model.get(), &AppModel::notice, [&](const Notice& n) { notices.push_back(n.message); });
  f.window->activateWindow();
  again->setFocus();
  again->click();
  ASSERT_TRUE(wait_until([&] { return !notices.empty(); }));
  EXPECT_NE(notices[0].find("whisper-cli"), std::string::npos) << notices[0];
  EXPECT_EQ(f.find<QLabel>("queue-subtitle")->text(), "Paused until whisper-cli is installed");
  EXPECT_EQ(f.find<QLabel>("tldr-status")->text(), "Choose an installed model in Preferences \u2192 AI & summaries");
}

TEST(TranscribePage, StillModeQueueCardRowsAndActions) {
  PageFixture f;
  f.open_demo(DemoMode::Still);
  auto* card = f.find("running-card");
  ASSERT_NE(card, nullptr);
  EXPECT_TRUE(card->isVisible());
  auto* wave = card->findChild<transcribe::Waveform*>("wave");
  ASSERT_NE(wave, nullptr);
  EXPECT_EQ(wave->bars().size(), 96u);
  // The bar counts to 1000, as the model step test checks, so 420 stands for 42 percent.
  EXPECT_EQ(card->findChild<QProgressBar*>("job-progress")->value(), 420);
  EXPECT_TRUE(card->findChild<QWidget*>("latest-line")->isVisible());
  EXPECT_TRUE(card->findChild<QWidget*>("steps")->isVisible());

  const Job* confirm = f.job_in(JobState::Confirm);
  ASSERT_NE(confirm, nullptr);
  EXPECT_NE(f.find(id_of("Open", confirm->id)), nullptr);
  EXPECT_NE(f.find(id_of("Transcribe Again", confirm->id)), nullptr);

  // Details open and close.
  const Job* failed = f.job_in(JobState::Failed);
  ASSERT_NE(failed, nullptr);
  const std::int64_t failed_id = failed->id;
  auto* details = f.find<QAbstractButton>(id_of("Details", failed_id));
  ASSERT_NE(details, nullptr);
  EXPECT_EQ(details->toolTip(), "Details");
  details->click();
  auto* text = f.find<QLabel>(id_of("details-text", failed_id));
  ASSERT_NE(text, nullptr);
  // The details quote error text from outside the page. As plain text, something like <b> in it is
  // shown as typed and not read as markup.
  EXPECT_EQ(text->textFormat(), Qt::PlainText);
  EXPECT_TRUE(text->text().contains("This video is private."));
  // The button is looked up again instead of reusing the earlier pointer, so the check holds even
  // if opening the details rebuilt it.
  EXPECT_EQ(f.find(id_of("Details", failed_id))->toolTip(), "Hide Details");

  // Retry moves the failed job back into the queue.
  f.find<QAbstractButton>(id_of("Retry", failed_id))->click();
  // Passes when the job has left the Failed state, whatever state follows, and also when it is no
  // longer in the list.
  ASSERT_TRUE(wait_until([&] {
    for (const Job& j : f.model->jobs())
      if (j.id == failed_id) return j.state != JobState::Failed;
    return true;
  }));

  const Job* cancelled = f.job_in(JobState::Cancelled);
  ASSERT_NE(cancelled, nullptr);
  const std::int64_t cancelled_id = cancelled->id;
  f.find<QAbstractButton>(id_of("Remove", cancelled_id))->click();
  ASSERT_TRUE(wait_until([&] {
    for (const Job& j : f.model->jobs())
      if (j.id == cancelled_id) return false;
    return true;
  }));
  // The model drops the job first and the page follows, so the row gets its own wait.
  ASSERT_TRUE(wait_until([&] { return f.find(id_of("job-row", cancelled_id)) == nullptr; }));
}

TEST(RunningCard, AsksAboutTheContextWhileTheJobDoes) {
  // The card is given the address of the handlers, so they are declared first and destroyed after
  // it.
  transcribe::RowHandlers handlers;
  transcribe::RunningCard card(nullptr, &handlers);
  Job job = test::context_question_job();
  card.setJob(job, transcribe::running_card_model(job, true));
  auto* title = card.findChild<QLabel*>("context-reload-title");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->text(), QString::fromUtf8("Reload Ollama \u00b7 llama3 with 32768 tokens instead of 8192?"));
  EXPECT_NE(card.findChild<QWidget*>("keep-context"), nullptr);
  EXPECT_NE(card.findChild<QWidget*>("reload-context"), nullptr);
  job.contextRequest.reset();
  card.setJob(job, transcribe::running_card_model(job, true));
  // No event loop runs between setJob and this check, so the old question must leave the card or
  // lose its name at once. A child merely marked with deleteLater would still be found.
  EXPECT_EQ(card.findChild<QLabel*>("context-reload-title"), nullptr);
}

TEST(TranscribePage, ClearFinishedEmptiesFinished) {
  PageFixture f;
  f.open_demo(DemoMode::Still);
  auto* clear = f.find<QPushButton>("clear-finished");
  ASSERT_TRUE(clear->isVisible());
  EXPECT_TRUE(f.find("finished")->isVisible());
  clear->click();
  // Waits for the model and the section together, because the section hides only when the page
  // catches up with the queue.
  ASSERT_TRUE(wait_until([&] { return f.job_in(JobState::Done) == nullptr && !f.find("finished")->isVisible(); }));
  EXPECT_FALSE(clear->isVisible());
  // Failed jobs count as finished and go too, while the waiting ones stay listed.
  EXPECT_EQ(f.job_in(JobState::Failed), nullptr);
  EXPECT_TRUE(f.find("up-next")->isVisible());
}

TEST(TranscribePage, EmptyModeShowsTheEmptyState) {
  PageFixture f;
  f.open_demo(DemoMode::Empty);
  EXPECT_TRUE(f.find("queue-empty")->isVisible());
  // The card exists even with nothing running and is only hidden, unlike the missing tools notice,
  // which isn't created at all.
  EXPECT_FALSE(f.find("running-card")->isVisible());
  EXPECT_FALSE(f.find("clear-finished")->isVisible());
  EXPECT_FALSE(f.find("up-next")->isVisible());
  EXPECT_EQ(f.find("missing-tools"), nullptr);
}

TEST(TranscribePage, ModelModeShowsTheModelStep) {
  PageFixture f;
  f.open_demo(DemoMode::Model);
  QWidget* steps = f.find("steps");
  ASSERT_NE(steps, nullptr);
  QList<QLabel*> labels = steps->findChildren<QLabel*>("step");
  ASSERT_FALSE(labels.isEmpty());
  EXPECT_EQ(labels[0]->text(), "turbo model");
  auto* bar = f.find<QProgressBar>("job-progress");
  EXPECT_EQ(bar->maximum(), 1000);
  // 230 of 1000 is 23 percent, so one step of the bar is a tenth of a percent.
  EXPECT_EQ(bar->value(), 230);
}

TEST(TranscribePage, Grabs) {
  struct Shot {
    DemoMode mode;
    int width;
    const char* name;
  } shots[] = {
      {DemoMode::Still, 1100, "transcribe-still"},    {DemoMode::Missing, 1100, "transcribe-missing"},
      {DemoMode::Model, 1100, "transcribe-model"},    {DemoMode::Empty, 1100, "transcribe-empty"},
      {DemoMode::Still, 859, "transcribe-still-859"}, {DemoMode::Missing, 480, "transcribe-missing-480"},
  };
  for (const Shot& s : shots) {
    PageFixture f;
    f.open_demo(s.mode, s.width);
    if (s.mode == DemoMode::Missing) {
      QWidget* notice = f.find("missing-tools");
      ASSERT_NE(notice, nullptr);
      // The notice sits in a different scroll area in each layout: at 480 the stacked page has to
      // scroll, at 1100 the add area.
      f.find<QScrollArea>(s.width < 860 ? "transcribe-stacked" : "add-area")->ensureWidgetVisible(notice);
    }
    QString path = test::save_grab(f.window.get(), s.name);
    // Reads the picture back from disk, so a grab that wasn't written or can't be decoded fails
    // the test.
    EXPECT_FALSE(QImage(path).isNull()) << s.name;
  }
  {
    // The narrow queue, scrolled down to the finished rows.
    PageFixture f;
    f.open_demo(DemoMode::Still, 859);
    auto* stacked = f.find<QScrollArea>("transcribe-stacked");
    stacked->verticalScrollBar()->setValue(stacked->verticalScrollBar()->maximum());
    test::save_grab(f.window.get(), "transcribe-still-859-queue");
    const Job* done = f.job_in(JobState::Done);
    ASSERT_NE(done, nullptr);
    auto* open = f.find<QAbstractButton>(id_of("Open", done->id));
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->toolTip(), "Open in Library");
  }
  {
    // The model list with its detail lines.
    PageFixture f;
    f.open_demo(DemoMode::Still);
    auto* select = f.find<QComboBox>("model-select");
    select->showPopup();
    f.settle();
    // The open list is a window of its own and wouldn't appear in a grab of the main window, so
    // the popup is grabbed instead.
    QWidget* popup = select->view()->window();
    ASSERT_TRUE(popup->isVisible());
    EXPECT_LE(select->view()->height(), 320);
    test::save_grab(popup, "model-select-open");
    select->hidePopup();
  }
  // The failed job with its details open, scrolled into view.
  PageFixture f;
  f.open_demo(DemoMode::Still);
  const Job* failed = f.job_in(JobState::Failed);
  ASSERT_NE(failed, nullptr);
  f.page->toggleDetails(failed->id);
  // Lets the opened row reach its new height first. Scrolling earlier would aim at the old
  // geometry and could leave the details out of view.
  f.settle();
  f.find<QScrollArea>("queue-scroll")->ensureWidgetVisible(f.find(id_of("job-row", failed->id)));
  test::save_grab(f.window.get(), "queue-failed");
}

}  // namespace
}  // namespace velmora
