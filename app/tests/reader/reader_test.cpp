/*
 * Drives the reader in a window over the demo transcripts with keys, clicks and wheel events, then
 * checks labels, clipboard, written files, scroll position and page state. Most tests open a
 * transcript by id, act, and either process events for local changes or use wait_until for engine
 * replies. The header is item 0 of the body, so paragraph i is item i + 1. The hooks in
 * reader_desktop() and reader_display() outlive a test, so lambdas that refer to its locals are
 * taken out at its end. Three plain tests need no fixture and build their own files or widgets.
 */
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QMenu>
#include <QTimer>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>

#include "actions/key_filter.h"
#include "client/engine.h"
#include "library/minimap_view.h"
#include "library/reader_body.h"
#include "library/reader_display.h"
#include "appearance/appearance.h"
#include "library/reader_header.h"
#include "library/reader_page.h"
#include "model/app_model.h"
#include "scene/scene.h"
#include "reader/document.h"
#include "shell_support.h"
#include "text/libtext.h"
#include "reader_fixture.h"

namespace velmora {
namespace {

using testing::wait_until;

using ReaderTest = ReaderFixture;

TEST_F(ReaderTest, FindStepsBothWaysFromTheKeyboard) {
  const auto items = recent();
  open(items.front().id);
  const TranscriptView view = *page_->state().doc()->transcript;
  // The expected total comes from running the query on a document built here from the same
  // transcript, so the test doesn't depend on a fixed number of matches.
  const std::size_t n = document_with_query(*document_from_transcript(view, {}, true), "cache")->match_count;
  // With only two matches the second and the last would be the same, and the wrap below couldn't
  // be told from an ordinary step.
  ASSERT_GT(n, 2u) << "the first demo transcript talks about caches";

  // The shortcut goes to the widget with focus, so the page must have it before Ctrl+F.
  page_->takeFocus();
  key(Qt::Key_F, Qt::ControlModifier);
  auto* input = child<QLineEdit>("find-input");
  ASSERT_TRUE(input->isVisible());
  ASSERT_TRUE(input->hasFocus());
  QTest::keyClicks(input, "cache");
  QApplication::processEvents();
  const QString total = QString::number(n);
  EXPECT_EQ(find_count(), "1 of " + total);
  EXPECT_FALSE(child<QLabel>("match-count")->isVisible());  // hidden while find is open

  key(Qt::Key_Return);  // the first Next stays on the match the search chose
  EXPECT_EQ(find_count(), "1 of " + total);
  key(Qt::Key_Return);
  EXPECT_EQ(find_count(), "2 of " + total);
  key(Qt::Key_Return, Qt::ShiftModifier);
  EXPECT_EQ(find_count(), "1 of " + total);
  key(Qt::Key_Return, Qt::ShiftModifier);
  EXPECT_EQ(find_count(), total + " of " + total);  // wrapped to the last
  // Ctrl+Enter steps back like Shift+Return, from n to n - 1. Ctrl+G then steps forward to n
  // again.
  key(Qt::Key_Enter, Qt::ControlModifier);
  EXPECT_EQ(find_count(), QString::number(n - 1) + " of " + total);
  key(Qt::Key_G, Qt::ControlModifier);
  EXPECT_EQ(find_count(), total + " of " + total);

  // The current match's item is on screen.
  const auto owner = page_->state().active()->match_owner[*page_->state().current_match()];
  // match_owner gives the paragraph that holds a match, and adding 1 skips the header item.
  // itemRect() has a value only for an item on screen.
  EXPECT_TRUE(page_->body()->itemRect(static_cast<std::size_t>(owner + 1)).has_value());
  grab("find");

  QTest::keyClicks(input, "zzzq");
  EXPECT_EQ(find_count(), "No matches");
  key(Qt::Key_Escape);
  EXPECT_FALSE(child<QWidget>("find-bar")->isVisible());
  EXPECT_FALSE(page_->state().find_open());
}

TEST_F(ReaderTest, NarrowShowsBackAndDropsTheMinimap) {
  // The term comes with the selection, as from a library search, so matches are marked without the
  // find bar being open.
  open(recent().front().id, {TermView{"cache", false}});
  EXPECT_TRUE(child<MinimapView>("minimap")->isVisible());
  EXPECT_FALSE(child<QToolButton>("back")->isVisible());
  EXPECT_EQ(child<QToolButton>("copy-main")->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
  EXPECT_TRUE(child<QLabel>("match-count")->text().endsWith(" matches"));

  window_->resize(600, 720);
  // The layout change follows the resize event, so events must run before the visibility checks.
  QApplication::processEvents();
  EXPECT_TRUE(child<QToolButton>("back")->isVisible());
  EXPECT_FALSE(child<MinimapView>("minimap")->isVisible());
  EXPECT_EQ(child<QToolButton>("copy-main")->toolButtonStyle(), Qt::ToolButtonIconOnly);
  EXPECT_TRUE(child<QWidget>("tick-rail")->isVisible());  // the ticks move to the rail
  grab("narrow");
  QTest::mouseClick(child<QToolButton>("back"), Qt::LeftButton);
  EXPECT_EQ(backs_, 1);

  // Widening again shows that the narrow layout is undone as well as entered.
  window_->resize(1100, 720);
  QApplication::processEvents();
  EXPECT_TRUE(child<MinimapView>("minimap")->isVisible());
  EXPECT_FALSE(child<QWidget>("tick-rail")->isVisible());
}

TEST_F(ReaderTest, CopyActionsFillTheClipboard) {
  open(recent().front().id);
  const TranscriptView view = *page_->state().doc()->transcript;
  ASSERT_FALSE(view.tldr.empty());
  std::vector<std::string> notices;
  QObject::connect(model_.get(), &AppModel::notice, window_.get(),
                   [&](const Notice& n) { notices.push_back(n.title); });

  page_->takeFocus();
  key(Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
  // The expected text is built from the same paragraphs, with times only if the transcript has
  // them.
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), transcript_text(view.paragraphs, view.timed));
  ASSERT_FALSE(notices.empty());
  EXPECT_EQ(notices.back(), view.timed ? "Transcript copied, with timestamps" : "Transcript copied");

  page_->handleAction(ActionId::CopyTldr);
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), view.tldr);
  EXPECT_EQ(notices.back(), "TLDR copied");

  // The action above left the same TLDR on the clipboard. Without clearing it, the click check
  // would pass even if the button did nothing.
  QApplication::clipboard()->clear();
  QTest::mouseClick(child<QWidget>("copy-tldr"), Qt::LeftButton);
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), view.tldr);

  // Select all, then the copy key: every paragraph, no times, no notice.
  const std::size_t before = notices.size();
  // The click may have moved the focus away from the page, and the key presses below depend on it.
  page_->takeFocus();
  key(Qt::Key_A, Qt::ControlModifier);
  EXPECT_TRUE(page_->state().all_selected());
  key(Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), transcript_text(view.paragraphs, false));
  EXPECT_EQ(notices.size(), before);
  key(Qt::Key_Escape);
  EXPECT_FALSE(page_->state().all_selected());
}

TEST_F(ReaderTest, ExportWritesTheEnginesText) {
  const std::int64_t id = recent().front().id;
  open(id);
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QString asked_folder, asked_name;
  // Takes the place of the save dialog: it records what was suggested and sends the export into
  // the temporary folder under the suggested name.
  reader_desktop().save_path = [&](QWidget*, const QString& folder, const QString& name) {
    asked_folder = folder;
    asked_name = name;
    return dir.filePath(name);
  };
  std::vector<std::string> notices;
  QObject::connect(model_.get(), &AppModel::notice, window_.get(),
                   [&](const Notice& n) { notices.push_back(n.title); });
  // A file already there is replaced whole.
  ExportView expected;
  // Asks the engine directly for the same export, with timestamps set as the page would set them,
  // to get the file name and content to compare with.
  engine::export_text(*model_->request_client(), id, "md", page_->state().doc()->transcript->timed)
      .then([&](CallResult<ExportView> r) { expected = r.value(); });
  ASSERT_TRUE(wait_until([&] { return !expected.filename.empty(); }));
  {
    QFile old(dir.filePath(QString::fromStdString(expected.filename)));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // Filler under the same name. If the export wrote over it without cutting it short, leftover x
    // bytes would make the content comparison fail.
    old.write(QByteArray(100000, 'x'));
  }

  page_->exportAs("md");
  ASSERT_TRUE(wait_until([&] { return !notices.empty(); }));
  EXPECT_EQ(asked_name.toStdString(), expected.filename);
  EXPECT_FALSE(asked_folder.isEmpty());
  // Never a missing folder: the dialog would open in the working folder.
  EXPECT_TRUE(QFileInfo(asked_folder).isDir()) << asked_folder.toStdString();
  QFile file(dir.filePath(asked_name));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll().toStdString(), expected.content);
  // rfind with position 0 can match only at the start, so this is a "starts with" test; the rest
  // of the notice is left open.
  EXPECT_EQ(notices.back().rfind("Exported to ", 0), 0u) << notices.back();
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);  // no temporary left behind

  // A cancelled dialog writes nothing and says nothing.
  reader_desktop().save_path = [](QWidget*, const QString&, const QString&) { return QString(); };
  // An empty path is how the hook reports a cancelled dialog. The earlier notice is cleared so
  // that a new one would show.
  notices.clear();
  page_->exportAs("txt");
  // There is no event to wait for when nothing should happen, so the test gives the engine's reply
  // a fixed time to arrive.
  testing::spin(std::chrono::milliseconds(100));
  EXPECT_TRUE(notices.empty());
  reader_desktop().save_path = nullptr;
}

// An export must replace the old file only once the new one is complete. The test makes the write
// break off early, then looks at the notice, the old content and the folder.
TEST_F(ReaderTest, AnExportThatCannotWriteEveryByteFailsAndKeepsTheOldFile) {
  const std::int64_t id = recent().front().id;
  open(id);
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath("talk.md");
  {
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("the old export");
  }
  reader_desktop().save_path = [&](QWidget*, const QString&, const QString&) { return path; };
  std::vector<std::string> notices;
  QObject::connect(model_.get(), &AppModel::notice, window_.get(),
                   [&](const Notice& n) { notices.push_back(n.title); });
  // A file size limit fails the write part way, as a full disk does.
  rlimit old_limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  // By default SIGXFSZ ends the process. Ignored, it lets the write past the limit fail with an
  // error that the export can report.
  auto old_signal = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old_limit;
  // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
  // again afterwards.
  small.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  page_->exportAs("md");
  // The result is kept and asserted later, because an assert here would leave the test with the
  // limit and the signal setting still in force for those after it.
  const bool noticed = wait_until([&] { return !notices.empty(); });
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  // The signal goes back only after the limit is lifted, so no write can meet the small limit
  // while the signal is fatal.
  std::signal(SIGXFSZ, old_signal);
  reader_desktop().save_path = nullptr;
  ASSERT_TRUE(noticed);
  EXPECT_EQ(notices.back().rfind("Couldn't export: ", 0), 0u) << notices.back();
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), QByteArray("the old export"));
  // Hidden files are counted too, so a leftover temporary with a dotted name would be noticed.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

// The bytes decide whether a file is opened or only its folder is shown; the name has no say. The
// cases pair matching, missing and misleading names with real content.
TEST(ReaderContentType, OnlyAudioAndVideoBytesOpenAsFiles) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  auto write = [&](const char* name, const QByteArray& bytes) {
    QFile f(dir.filePath(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return dir.filePath(name).toStdString();
  };
  // The length is passed because the bytes include zeros, at which a plain C string would end.
  // "data" is a literal of its own because its first letters are hex digits and would be read as
  // part of the escape before it.
  QByteArray wav(
      "RIFF\x24\x00\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00\x40\x1f\x00\x00\x80\x3e\x00\x00"
      "\x02\x00\x10\x00"
      "data"
      "\x00\x00\x00\x00",
      44);
  // A desktop entry can start a command when opened. It appears once without an extension and once
  // as fake.mp3, and must not open under either name.
  const QByteArray entry("[Desktop Entry]\nType=Application\nExec=sh -c 'touch /tmp/owned'\n");
  struct Case {
    std::string path;
    readerview::OpenKind kind;
  } cases[] = {
      {write("talk.wav", wav), readerview::OpenKind::File},
      {write("talk", wav), readerview::OpenKind::File},  // no name needed
      {write("x.exe", QByteArray("MZ\x90\x00\x03\x00\x00\x00\x04\x00", 10) + QByteArray(200, '\0')),
       readerview::OpenKind::RevealFolder},
      {write("page.html", "<!DOCTYPE html><html><body>hi</body></html>\n"), readerview::OpenKind::RevealFolder},
      {write("launcher", entry), readerview::OpenKind::RevealFolder},
      {write("fake.mp3", entry), readerview::OpenKind::RevealFolder},
  };
  const std::string link = dir.filePath("song.mp3").toStdString();
  // The link has an audio name but points at the launcher, which was written while the cases above
  // were built.
  ASSERT_TRUE(QFile::link(dir.filePath("launcher"), QString::fromStdString(link)));
  for (const auto& c : cases) {
    EXPECT_EQ(readerview::plan_open({TargetKind::Path, c.path}, reader_content_type).kind, c.kind)
        << c.path << " " << reader_content_type(c.path);
  }
  // The type must come from what the link leads to, so the .mp3 name doesn't get it opened.
  EXPECT_EQ(readerview::plan_open({TargetKind::Path, link}, reader_content_type).kind,
            readerview::OpenKind::RevealFolder);
}

// Text that can't wrap would push a label's minimum width past the card. Each long field must be
// cut to fit instead, with its full text kept in the tooltip.
TEST(ReaderHeaderLabels, LongTitleSourceAndModelNeverWidenTheCard) {
  // 200 letters with no space give word wrapping nowhere to break.
  const std::string run(200, 'w');
  TranscriptView v;
  v.id = 1;
  v.title = run;
  v.source = "/media/" + run + ".mp3";
  v.sourceKind = "file";
  v.model = run;
  v.language = "en";
  v.tldr = "Short.";
  v.tldrModel = "lms:" + run;
  v.paragraphs = {{0, "Text."}};
  for (int width : {699 - 320, 400, 300}) {
    QWidget card;
    auto* layout = new QVBoxLayout(&card);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* header = new ReaderHeaderItem(nullptr, &card);
    layout->addWidget(header);
    header->setTranscript(v, nullptr, std::nullopt, {}, 18);
    // The height depends on the width because labels wrap, so it is asked for at the width under
    // test.
    card.resize(width, header->heightForWidth(width));
    card.show();
    QApplication::processEvents();
    // A layout won't let a widget go below its minimum, so a larger hint here would widen the card
    // in the real page.
    EXPECT_LE(card.minimumSizeHint().width(), width);
    for (QLabel* l : header->findChildren<QLabel*>()) {
      if (!l->isVisible()) continue;
      // Labels may sit inside nested widgets, so positions are mapped to the header first. right()
      // is the last pixel inside: a label at 0 that is 379 wide gives 378.
      const QRect r(l->mapTo(header, QPoint(0, 0)), l->size());
      EXPECT_LE(r.right(), width) << l->objectName().toStdString() << " " << l->text().toStdString();
    }
    auto* title = header->findChild<WrapLabel*>("reader-title");
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(title->elided());
    EXPECT_EQ(title->toolTip().toStdString(), run);
    auto* by = header->findChild<WrapLabel*>("tldr-by");
    ASSERT_NE(by, nullptr);
    EXPECT_TRUE(by->elided());
    // Only the end is compared, since the label puts words of its own before the model name.
    EXPECT_TRUE(by->toolTip().endsWith(QString::fromStdString(run)));
    bool source_line = false;
    for (WrapLabel* l : header->findChildren<WrapLabel*>()) {
      // text() keeps the whole string even when the label paints it cut, so the source line can be
      // found by its full path.
      if (l->text().contains(QString::fromStdString(v.source))) {
        source_line = true;
        EXPECT_EQ(l->toolTip(), l->text());
      }
    }
    EXPECT_TRUE(source_line);
  }
  // A short label says all and has no tooltip.
  WrapLabel plain(1);
  plain.setFullText("by base");
  plain.resize(400, 30);
  EXPECT_FALSE(plain.elided());
  EXPECT_TRUE(plain.toolTip().isEmpty());
}

// One huge paragraph can't be left to the per-item virtual list, since it is a single item. The
// body splits it into pieces and lays out those near the screen.
TEST(ReaderBodyPieces, AParagraphWithoutSpacesIsLaidOutOnlyNearTheScreen) {
  TranscriptView v;
  v.id = 1;
  std::string run;
  // Grows to 1,048,576 letters, repeating a to z, so any stretch of it has a known order.
  for (int i = 0; run.size() < (1u << 20); ++i) run += static_cast<char>('a' + i % 26);
  v.paragraphs = {{0, "Before it."}, {1, run}, {2, "After it."}};
  ReaderBody body;
  body.resize(800, 600);
  body.show();
  BodyStyle style;
  body.setContent(document_from_transcript(v, {}, true), style);
  body.resetItems();
  QApplication::processEvents();
  body.repaint();
  // piecesLaid() counts paragraphs from 0, so 1 is the long run. itemRect() counts the header as
  // well, which puts "After it." at 3.
  const auto [laid, total] = body.piecesLaid(1);
  EXPECT_GT(total, 100u);
  EXPECT_GE(laid, 1u);
  EXPECT_LE(laid, 8u);  // the screen and the overdraw, not the megabyte

  // At the end: the last pieces, still only a few.
  body.scrollToItem(body.itemCount() - 1, 1e9);
  body.repaint();
  const auto [laid_end, total_end] = body.piecesLaid(1);
  EXPECT_LE(laid_end, 16u);
  // The number of pieces belongs to the text, so scrolling must not change it.
  EXPECT_EQ(total_end, total);
  ASSERT_TRUE(body.itemRect(3));  // "After it." is on screen

  // A drag across the screen selects the run's own characters in order.
  body.scrollToItem(1, 200000);
  // repaint() draws at once, so the new position is laid out before the mouse asks which
  // characters are there.
  body.repaint();
  QTest::mousePress(body.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(400, 100));
  QTest::mouseMove(body.viewport(), QPoint(400, 300));
  QTest::mouseRelease(body.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(400, 300));
  const std::string picked = body.selectedText().toStdString();
  ASSERT_GT(picked.size(), 100u);
  // The drag spans several lines and pieces. Finding the result whole in the run shows that no
  // line break was added and no letter lost or doubled at a join.
  EXPECT_NE(run.find(picked), std::string::npos);
}

TEST_F(ReaderTest, StatesAndAMissingTranscript) {
  EXPECT_TRUE(child<QWidget>("reader-empty")->isVisible());
  // An id that the engine doesn't have. The failure goes to the host with the not-found flag, so
  // the page keeps no load error of its own.
  pane_->showTranscript(987654, {});
  ASSERT_TRUE(wait_until([&] { return !failures_.empty(); }));
  EXPECT_EQ(failures_.front(), (std::pair<std::int64_t, bool>{987654, true}));
  EXPECT_TRUE(child<QWidget>("reader-empty")->isVisible());
  EXPECT_FALSE(page_->state().load_error());
}

TEST_F(ReaderTest, UntimedAndLongTranscripts) {
  // Demo transcript 8 has no times, so the timestamps switch has nothing to control and is hidden.
  open(8);
  EXPECT_FALSE(page_->state().doc()->transcript->timed);
  EXPECT_FALSE(child<QCheckBox>("timestamps")->isVisible());
  grab("reader-untimed");

  open(9);
  const auto& view = *page_->state().doc()->transcript;
  EXPECT_EQ(view.paragraphs.size(), 3000u);
  EXPECT_TRUE(child<QCheckBox>("timestamps")->isVisible());
  EXPECT_LT(page_->body()->layoutCount(), 200u);  // only what is on screen is laid out
  grab("reader-long");
  // The last paragraph can be reached and the list stays virtual.
  page_->body()->revealItem(3000);
  QApplication::processEvents();
  EXPECT_TRUE(page_->body()->itemRect(3000).has_value());
  // The bound is looser after the jump, but still far below one layout per paragraph.
  EXPECT_LT(page_->body()->layoutCount(), 400u);
}

TEST_F(ReaderTest, TimedReaderGrab) {
  open(recent().front().id);
  EXPECT_TRUE(child<QCheckBox>("timestamps")->isVisible());
  // The newest demo transcript has a stored TLDR, unlike transcript 9, which the generating test
  // uses.
  EXPECT_EQ(page_->headerItem()->tldrState(), TldrBlockState::Present);
  grab("reader");
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// Runs each named scene through the driver and checks that it ends on the right transcript with
// find open or closed as listed, so that pictures taken by name show the right state.
TEST_F(ReaderTest, ScenesShowWhatTheirNamesPromise) {
  struct Case {
    const char* name;
    std::optional<std::int64_t> id;  // none: the newest transcript
    bool find_open;
    const char* count;  // find count text, or the header's count
  } cases[] = {
      {"reader", std::nullopt, false, ""},
      {"reader-untimed", 8, false, ""},
      {"reader-long", 9, false, ""},
      {"find", std::nullopt, true, "1 of "},
      {"find-next", std::nullopt, true, "5 of "},
      {"reader-search", std::nullopt, false, " matches"},
  };
  const std::int64_t newest = recent().front().id;
  for (const auto& c : cases) {
    // Clearing the selection also keeps one scene's document from satisfying the checks of the
    // next.
    pane_->showTranscript(std::nullopt, {});  // each scene starts from a fresh window
    bool done = false;
    // No frame around the reader: its host is empty.
    scene::Driver().run(
        c.name, window_.get(), model_.get(), [] { return false; }, [&] { done = true; });
    ASSERT_TRUE(wait_until([&] { return done; }, std::chrono::seconds(20))) << c.name;
    ASSERT_TRUE(page_->state().doc()) << c.name;
    EXPECT_EQ(page_->state().doc()->transcript->id, c.id.value_or(newest)) << c.name;
    EXPECT_EQ(page_->state().find_open(), c.find_open) << c.name;
    // The header's count is hidden while find is open, so the count is read from whichever place
    // shows it.
    const QString count = c.find_open ? find_count() : child<QLabel>("match-count")->text();
    EXPECT_TRUE(count.contains(c.count)) << c.name << ": " << count.toStdString();
    grab((std::string("scene-") + c.name).c_str());
  }
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

TEST_F(ReaderTest, OpenSourceAndTimecodesGoThroughTheSafeOpener) {
  std::vector<QUrl> opened;
  // Records the links instead of starting a browser.
  reader_desktop().open_url = [&](const QUrl& url) { opened.push_back(url); };
  open(9);  // a YouTube video
  ASSERT_TRUE(page_->state().doc()->transcript->youTube);
  EXPECT_EQ(child<QToolButton>("open-source")->text(), "Open on YouTube");
  QTest::mouseClick(child<QToolButton>("open-source"), Qt::LeftButton);
  // Opening needs the engine's answer about the source first, so the link arrives some time after
  // the click.
  ASSERT_TRUE(wait_until([&] { return !opened.empty(); }));
  EXPECT_EQ(opened.back().scheme(), "https");

  // A timecode click opens the video at that second.
  const double start = page_->state().doc()->transcript->paragraphs[0].startS;
  auto rect = page_->body()->itemRect(1);
  ASSERT_TRUE(rect);
  // Aims at the timecode left of the 700 pixel text column. In a viewport 1000 wide, x is 500 -
  // 350 - 40 = 110.
  const QPoint at(page_->body()->viewport()->width() / 2 - 350 - 40, rect->top() + 12);
  QTest::mouseClick(page_->body()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  ASSERT_TRUE(wait_until([&] { return opened.size() == 2; }));
  // The link carries whole seconds, so the start is cut to an int before the search.
  EXPECT_TRUE(opened.back().toString().contains(QString::number(static_cast<int>(start))))
      << opened.back().toString().toStdString();
  reader_desktop().open_url = nullptr;
}

TEST_F(ReaderTest, GeneratingATldrShowsTheJobInsteadOfTheBlock) {
  open(9);
  EXPECT_EQ(page_->headerItem()->tldrState(), TldrBlockState::None);
  auto* generate = child<QPushButton>("generate-tldr");
  ASSERT_TRUE(generate->isEnabled());
  QTest::mouseClick(generate, Qt::LeftButton);
  ASSERT_TRUE(wait_until([&] { return page_->headerItem()->tldrState() == TldrBlockState::Writing; }));
  // While the job runs, the document is built without a TLDR part; the header shows the progress
  // in its place.
  EXPECT_FALSE(page_->state().doc()->with_tldr);
  EXPECT_TRUE(child<QLabel>("tldr-writing")->text().startsWith("Writing the TLDR with "));
}

TEST_F(ReaderTest, MinimapClickScrollsTheBody) {
  open(9);
  auto* map = child<MinimapView>("minimap");
  ASSERT_TRUE(map->model());
  // The 3000 paragraphs plus two: one for the header and a last entry that holds the total height,
  // which the drag test reads with rows.back().
  EXPECT_EQ(map->model()->rows.size(), 3002u);
  EXPECT_EQ(page_->body()->topItem(), 0u);
  // A click near the bottom of the strip must jump close to the end, hence a top item above 2500
  // of 3000.
  QTest::mouseClick(map, Qt::LeftButton, Qt::NoModifier, QPoint(45, map->height() - 20));
  QApplication::processEvents();
  EXPECT_GT(page_->body()->topItem(), 2500u);
  map->repaint();
  EXPECT_GT(map->visibleFraction().first, 0.9);
  // The wheel over the strip scrolls the body too.
  const std::size_t before = page_->body()->topItem();
  // One wheel notch is 120, so this is five notches up, and the body's top item must become a
  // smaller one.
  QWheelEvent wheel(QPointF(45, 100), map->mapToGlobal(QPointF(45, 100)), QPoint(), QPoint(0, 120 * 5), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(map, &wheel);
  EXPECT_LT(page_->body()->topItem(), before);
  // The minimap follows the preference.
  reader_display().toggle_minimap = [] {};
  auto old_minimap = reader_display().minimap;
  reader_display().minimap = [] { return false; };
  // Replacing the getter changes nothing by itself. The hub tells the views to read the preference
  // again.
  ReaderDisplayHub::instance()->notify();
  EXPECT_FALSE(map->isVisible());
  reader_display().minimap = old_minimap;
  ReaderDisplayHub::instance()->notify();
  EXPECT_TRUE(map->isVisible());
}

TEST_F(ReaderTest, TheTimestampsSwitchFollowsThePreference) {
  bool stamps = true;
  auto old_get = reader_display().timestamps;
  auto old_set = reader_display().set_timestamps;
  reader_display().timestamps = [&] { return stamps; };
  // The setter must notify, as the views learn of a change through the hub. The switch calls it
  // with the new state.
  reader_display().set_timestamps = [&](bool on) {
    stamps = on;
    ReaderDisplayHub::instance()->notify();
  };
  open(recent().front().id);
  auto* sw = child<QCheckBox>("timestamps");
  EXPECT_TRUE(sw->isChecked());
  sw->click();
  EXPECT_FALSE(stamps);
  // Without timestamps the copy carries none.
  page_->copyTranscript();
  const auto& view = *page_->state().doc()->transcript;
  // The transcript has times, but the copy follows the switch, so the expected text is built
  // without them.
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), transcript_text(view.paragraphs, false));
  // Both hooks refer to the local stamps, so the saved ones must be back before it goes out of
  // scope.
  reader_display().timestamps = old_get;
  reader_display().set_timestamps = old_set;
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

TEST_F(ReaderTest, TheCopyKeyCopiesTheMouseSelection) {
  open(recent().front().id);
  // A drag across the first paragraph's first line.
  auto rect = page_->body()->itemRect(1);
  ASSERT_TRUE(rect);
  QWidget* vp = page_->body()->viewport();
  // Two pixels inside the left edge of the text, so the drag begins at the first character.
  const int left = vp->width() / 2 - 350 + 2;
  QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, QPoint(left, rect->top() + 12));
  // The event is built by hand so that it reports the left button as held during the move, which
  // makes it a drag.
  QMouseEvent move(QEvent::MouseMove, QPointF(left + 150, rect->top() + 12),
                   vp->mapToGlobal(QPointF(left + 150, rect->top() + 12)), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QApplication::sendEvent(vp, &move);
  QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, QPoint(left + 150, rect->top() + 12));
  ASSERT_TRUE(page_->body()->hasSelection());
  const QString paragraph = QString::fromStdString(page_->state().doc()->transcript->paragraphs[0].text);
  const QString selected = page_->body()->selectedText();
  // Starting at the first character, the selection must be the beginning of the paragraph, without
  // the timecode beside it.
  EXPECT_TRUE(paragraph.startsWith(selected)) << selected.toStdString();
  EXPECT_GT(selected.size(), 5);
  key(Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), selected);
  // Escape clears it; with nothing selected Escape is passed on.
  key(Qt::Key_Escape);
  EXPECT_FALSE(page_->body()->hasSelection());
  // False means the page didn't use the action, so the key stays free for another handler. The
  // copy key behaves the same with nothing selected.
  EXPECT_FALSE(page_->handleAction(ActionId::ClearSelection));
  EXPECT_FALSE(page_->handleAction(ActionId::InputCopy));
}

TEST_F(ReaderTest, ATickClickMakesItsParagraphsFirstMatchCurrent) {
  open(recent().front().id, {TermView{"cache", false}});
  // The tick rail shows only in the narrow layout.
  window_->resize(600, 720);
  QApplication::processEvents();
  auto* rail = child<QWidget>("tick-rail");
  ASSERT_TRUE(rail->isVisible());
  const auto& doc = *page_->state().active();
  ASSERT_GE(doc.marks.size(), 2u);
  // The last tick is used because the first could already be current before the click.
  const std::size_t k = doc.marks.size() - 1;
  // A mark is a fraction of the rail less 2 pixels at each end. On a rail 604 high, a mark of 0.5
  // is at 0.5 * 600 + 2 = 302.
  const int y = static_cast<int>(doc.marks[k] * (rail->height() - 4)) + 2;
  QTest::mouseClick(rail, Qt::LeftButton, Qt::NoModifier, QPoint(4, y));
  ASSERT_TRUE(page_->state().current_match());
  const auto para = static_cast<std::int64_t>(doc.matched_paragraphs[k]);
  // match_owner has one entry per match, so the first entry equal to this paragraph is the index
  // of its first match.
  const auto first = std::find(doc.match_owner.begin(), doc.match_owner.end(), para) - doc.match_owner.begin();
  EXPECT_EQ(*page_->state().current_match(), static_cast<std::size_t>(first));
  EXPECT_EQ(page_->state().current_tick(), k);
  EXPECT_TRUE(page_->body()->itemRect(static_cast<std::size_t>(para + 1)).has_value());
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

TEST_F(ReaderTest, DraggingTheMinimapFrameKeepsItUnderThePointer) {
  open(9);
  auto* map = child<MinimapView>("minimap");
  map->repaint();
  const double total = map->model()->rows.back();
  // The strip keeps 8 pixels free at the top and bottom, hence the 16. The scale turns content
  // height into strip pixels.
  const double s = readerview::minimap_scale(map->height() - 16, total);
  auto frame_top = [&] {
    map->repaint();
    // Works out where the frame is drawn: the visible start in strip pixels, below the 8 pixel
    // margin, with the edge 2 pixels above the content. The repaint comes first so that the
    // fraction matches the current scroll position.
    return 8 + map->visibleFraction().first * total * s - 2;
  };
  const double top0 = frame_top();
  const QPoint press(45, static_cast<int>(top0) + 4);  // inside the frame
  QTest::mousePress(map, Qt::LeftButton, Qt::NoModifier, press);
  EXPECT_TRUE(map->dragging());
  // Outside the frame a press jumps to that place. Inside, it must only take hold, or the frame
  // would leap before the drag begins.
  EXPECT_NEAR(frame_top(), top0, 1.5);  // a press inside the frame doesn't move it
  for (int dy : {40, 120, 200}) {
    QMouseEvent move(QEvent::MouseMove, QPointF(45, press.y() + dy), map->mapToGlobal(QPointF(45, press.y() + dy)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(map, &move);
    // Each dy is measured from the press and not from the step before, so the frame is compared
    // with top0 + dy and errors can't add up.
    EXPECT_NEAR(frame_top(), top0 + dy, 2.0) << dy;
  }
  QTest::mouseRelease(map, Qt::LeftButton, Qt::NoModifier, QPoint(45, press.y() + 200));
  EXPECT_FALSE(map->dragging());
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

TEST_F(ReaderTest, TheBodysContextMenu) {
  open(9);  // no stored TLDR
  QStringList items;
  std::vector<bool> enabled;
  // The menu holds up sendEvent() below until it closes, so the timer has to be set beforehand to
  // read and close it. If no menu opens, the list stays empty and the comparison fails.
  QTimer::singleShot(100, [&] {
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
      for (QAction* a : menu->actions()) {
        items << a->text().section('\t', 0, 0);  // the shortcut text is display only
        enabled.push_back(a->isEnabled());
      }
      menu->close();
    }
  });
  QWidget* vp = page_->body()->viewport();
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(200, 300), vp->mapToGlobal(QPoint(200, 300)));
  QApplication::sendEvent(vp, &event);
  EXPECT_EQ(items, (QStringList{"Select All Text", "Copy Transcript", "Copy TLDR"}));
  // Copy TLDR is listed but disabled, because this transcript has none to copy.
  EXPECT_EQ(enabled, (std::vector<bool>{true, true, false}));
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

TEST_F(ReaderTest, DarkAppearanceGrab) {
  testing::ScopedEnv appearance("VELMORA_APPEARANCE", std::string("dark"));
  // The variable is set first, so that applying the appearance picks it up; opening the transcript
  // afterwards draws it in the dark colours.
  appearance_.apply(true);
  open(recent().front().id, {TermView{"cache", false}});
  EXPECT_TRUE(palette_is_dark());
  EXPECT_EQ(page_->palette().color(QPalette::Window), reader_colors().paper);
  grab("reader-dark");
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// A hidden minimap keeps nothing of a transcript that is no longer shown.
TEST_F(ReaderTest, AnotherTranscriptDropsTheOldMinimap) {
  open(9);
  auto* map = child<MinimapView>("minimap");
  ASSERT_TRUE(map->model());
  EXPECT_EQ(map->model()->rows.size(), 3002u);
  // The minimap is hidden before the switch, since a hidden view gets no paint that would replace
  // its model by chance.
  window_->resize(600, 720);  // narrow: no minimap
  QApplication::processEvents();
  ASSERT_FALSE(map->isVisible());
  // Any transcript but 9 will do: the newest, or the last in the list if the newest is 9 itself.
  open(recent().front().id == 9 ? recent().back().id : recent().front().id);
  EXPECT_EQ(map->model(), nullptr);
  window_->resize(1100, 720);
  QApplication::processEvents();
  ASSERT_TRUE(map->model());
  // Once shown again, the minimap gets a model of the new transcript, with the same two extra rows
  // as before.
  EXPECT_EQ(map->model()->rows.size(), page_->state().doc()->transcript->paragraphs.size() + 2);
}

}  // namespace
}  // namespace velmora
