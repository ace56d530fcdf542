// The page against an engine the test answers by hand: the exact requests
// its controls send, and a long queue whose rows are kept across updates.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QLabel>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include "../shell/scripted_engine.h"
#include "protocol/records_json.h"
#include "shell_support.h"
#include "transcribe/page_pieces.h"
#include "transcribe/queue_panel.h"
#include "transcribe/transcribe_page.h"

namespace velmora {
namespace {

using velmora::testing::Scripted;

QString id_of(const char* stem, std::int64_t id) { return QString("%1-%2").arg(stem).arg(id); }

struct ScriptedPage {
  Scripted s;
  std::unique_ptr<transcribe::TranscribePage> page;
  explicit ScriptedPage(const Json& jobs) {
    s.handshake(jobs);
    page = std::make_unique<transcribe::TranscribePage>(s.model.get(), nullptr);
    page->resize(1100, 720);
    page->show();
    settle();
  }
  // A long queue's rows are made over several turns of the event loop.
  void settle() {
    velmora::testing::settle();
    EXPECT_TRUE(velmora::testing::wait_until([&] { return !page->refreshDue(); }));
  }
  template <class T = QWidget>
  T* find(const QString& id) const {
    return page->findChild<T*>(id);
  }
  std::vector<Json> sent() {
    std::vector<Json> out(s.sink->requests.begin() + static_cast<std::ptrdiff_t>(s.seen), s.sink->requests.end());
    s.seen = s.sink->requests.size();
    return out;
  }
};

TEST(ScriptedPage, TldrSwitchSendsOneSingleFieldPatch) {
  ScriptedPage p(Json::array());
  auto* tldr = p.find<QCheckBox>("tldr-switch");
  ASSERT_TRUE(tldr->isEnabled());
  EXPECT_FALSE(tldr->isChecked());
  tldr->click();
  velmora::testing::settle();
  std::vector<Json> sent = p.sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["method"], "updateSettings");
  EXPECT_EQ(sent[0]["params"], (Json{{"patch", {{"tldr", true}}}}));
}

TEST(ScriptedPage, RetryWithTheNewSummaryModelSendsIt) {
  Json jobs = Json::array();
  Json used_other = Scripted::job(4, "done-warning");
  used_other["retryTldr"] = true;
  used_other["libraryId"] = 9;
  used_other["settings"]["tldrModel"] = "codex";
  jobs.push_back(used_other);
  Json same = Scripted::job(5, "done-warning");
  same["retryTldr"] = true;
  same["settings"]["tldrModel"] = "claude:sonnet";
  jobs.push_back(same);
  ScriptedPage p(jobs);

  auto* other = p.find<QAbstractButton>(id_of("Retry TLDR", 4));
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->text(), "Retry with Claude");
  EXPECT_TRUE(other->toolTip().contains("Anthropic through Claude Code"));
  other->click();
  auto* plain = p.find<QAbstractButton>(id_of("Retry TLDR", 5));
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->text(), "Retry TLDR");
  EXPECT_TRUE(plain->toolTip().isEmpty());
  plain->click();
  velmora::testing::settle();
  std::vector<Json> sent = p.sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]["method"], "retry");
  EXPECT_EQ(sent[0]["params"], (Json{{"id", 4}, {"tldrModel", "claude:sonnet"}}));
  EXPECT_EQ(sent[1]["params"], (Json{{"id", 5}}));
}

TEST(ScriptedPage, CancelAndClearFinishedSendTheirRequests) {
  Json jobs = Json::array({Scripted::job(1, "running", "media", "transcribing"), Scripted::job(2, "done")});
  ScriptedPage p(jobs);
  p.find<QAbstractButton>("cancel-running")->click();
  p.find<QAbstractButton>("clear-finished")->click();
  velmora::testing::settle();
  std::vector<Json> sent = p.sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]["method"], "cancel");
  EXPECT_EQ(sent[0]["params"], (Json{{"id", 1}}));
  EXPECT_EQ(sent[1]["method"], "clearFinished");
}

TEST(ScriptedPage, ALongQueueKeepsItsRowsAcrossUpdates) {
  Json jobs = Json::array();
  jobs.push_back(Scripted::job(1, "running", "media", "transcribing"));
  jobs.push_back(Scripted::job(2, "running", "media", "converting"));  // a second one
  jobs.push_back(Scripted::job(3, "paused-by-user"));                  // a state we don't know
  for (int id = 4; id < 304; ++id) jobs.push_back(Scripted::job(id, id % 2 ? "queued" : "done"));
  ScriptedPage p(jobs);

  EXPECT_NE(p.find("running-card"), nullptr);
  // The second running job and the unknown one are listed, and removable.
  ASSERT_NE(p.find(id_of("job-row", 2)), nullptr);
  ASSERT_NE(p.find(id_of("job-row", 3)), nullptr);
  EXPECT_NE(p.find(id_of("Cancel", 2)), nullptr);
  EXPECT_NE(p.find(id_of("Remove", 3)), nullptr);
  EXPECT_TRUE(p.find("up-next")->isAncestorOf(p.find(id_of("job-row", 3))));
  EXPECT_EQ(p.page->findChildren<transcribe::JobRow*>().size(), 302);

  QWidget* untouched = p.find(id_of("job-row", 100));
  QLabel* untouched_title = untouched->findChild<QLabel*>("job-title");
  Json update = Scripted::job(5, "queued");
  update["title"] = "A new title";
  p.s.event("job:update", update);
  p.settle();
  EXPECT_EQ(p.find(id_of("job-row", 100)), untouched);
  EXPECT_EQ(untouched->findChild<QLabel*>("job-title"), untouched_title);
  EXPECT_EQ(p.find(id_of("job-row", 5))->findChild<QLabel*>("job-title")->text(), "A new title");

  p.s.event("job:removed", 7);
  QApplication::processEvents();
  EXPECT_EQ(p.find(id_of("job-row", 7)), nullptr);
}

// Rows whose lines and buttons have not shown yet: a row drawn as only its
// icon and title.
int rows_missing_parts(QWidget* list) {
  int missing = 0;
  for (auto* row : list->findChildren<transcribe::JobRow*>()) {
    if (row->objectName().isEmpty()) continue;  // a retired row
    const auto lines = row->findChildren<QLabel*>("job-line");
    const auto buttons = row->findChildren<QAbstractButton*>();
    bool whole = !lines.isEmpty() && !buttons.isEmpty();
    for (QLabel* l : lines)
      if (!l->objectName().isEmpty()) whole = whole && l->isVisible() && l->height() > 0;
    for (QAbstractButton* b : buttons)
      if (!b->objectName().isEmpty()) whole = whole && b->isVisible() && b->width() > 0;
    missing += !whole;
  }
  return missing;
}

// Crossing the two-column width with a long list: every row keeps its
// status lines and buttons on screen, in the same turn as the resize, and
// ends in the new layout's form (Open as an icon when narrow).
TEST(ScriptedPage, RowsStayWholeAcrossTheLayoutSwitch) {
  Json jobs = Json::array();
  for (int id = 1; id <= 140; ++id) {
    Json done = Scripted::job(id, "done");
    done["libraryId"] = 1000 + id;
    jobs.push_back(done);
  }
  Scripted s;
  s.handshake(jobs);
  QMainWindow window;
  auto* page = new transcribe::TranscribePage(s.model.get(), nullptr);
  window.setCentralWidget(page);
  window.resize(1100, 720);
  window.show();
  auto settle = [&] {
    velmora::testing::settle();
    EXPECT_TRUE(velmora::testing::wait_until([&] { return !page->refreshDue(); }));
  };
  settle();
  QWidget* finished = page->findChild<QWidget*>("finished");
  ASSERT_NE(finished, nullptr);
  ASSERT_EQ(finished->findChildren<transcribe::JobRow*>().size(), 140u);
  EXPECT_EQ(rows_missing_parts(finished), 0);

  for (int width : {800, 1100, 800}) {
    SCOPED_TRACE(width);
    window.resize(width, 720);
    // The resize itself, before any later turn of the event loop.
    QApplication::sendPostedEvents(nullptr, QEvent::Resize);
    ASSERT_EQ(page->narrow(), width < transcribe::TranscribePage::kSplitWidth);
    EXPECT_EQ(rows_missing_parts(finished), 0);
    settle();
    EXPECT_EQ(rows_missing_parts(finished), 0);
    auto* open = page->findChild<QAbstractButton*>(id_of("Open", 70));
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->text().isEmpty(), width < transcribe::TranscribePage::kSplitWidth);
  }
}

// Visible labels whose text runs past their edge: a line too wide for a
// label that doesn't wrap, a word too wide for one that wraps only at
// spaces, more lines than fit for one that wraps anywhere.
std::vector<std::string> cut_labels(QWidget* page) {
  std::vector<std::string> cut;
  for (QLabel* l : page->findChildren<QLabel*>()) {
    if (!l->isVisible() || l->text().isEmpty() || l->textFormat() == Qt::RichText) continue;
    const int width = l->contentsRect().width() - 2 * l->margin();
    const QFontMetrics fm(l->font());
    bool fits;
    if (auto* wrap = qobject_cast<transcribe::WrapLabel*>(l)) {
      fits = wrap->heightForWidth(l->width()) <= l->height();
    } else if (l->wordWrap()) {
      fits = true;
      for (const QString& word : l->text().split(QRegularExpression("\\s+"), Qt::SkipEmptyParts))
        fits = fits && fm.horizontalAdvance(word) <= width;
    } else {
      fits = fm.horizontalAdvance(l->text()) <= width;
    }
    if (!fits) cut.push_back(l->objectName().toStdString() + ": " + l->text().left(40).toStdString());
  }
  return cut;
}

// A 200-character model id, summary model path, folder and title: the page
// stays as wide as the window, each long text shortened or wrapped inside
// its card, with the whole text in its tooltip.
TEST(ScriptedPage, LongNamesStayInsideTheirCards) {
  const std::string long_name(200, 'q');
  const std::string path = "/models/" + long_name + "/random-tiny-qwen.gguf";
  Json jobs = Json::array();
  Json running = Scripted::job(1, "running", "media", "transcribing");
  running["title"] = "Running " + long_name;
  jobs.push_back(running);
  Json waiting = Scripted::job(2, "queued");
  waiting["title"] = "Waiting " + long_name;
  jobs.push_back(waiting);
  Json done = Scripted::job(3, "done");
  done["title"] = "Done " + long_name;
  done["libraryId"] = 7;
  jobs.push_back(done);
  Scripted s;
  s.model->start_engine();
  s.reply("hello", Json{{"protocol", 2}, {"version", "t1"}});
  s.reply("jobs", jobs);
  s.reply("tools", Scripted::tools());
  s.reply("models", Json::array({Json{{"alias", long_name}, {"sizeMB", 75}}}));
  Json settings = Scripted::settings();
  settings["model"] = long_name;
  settings["tldr"] = true;
  settings["tldrModel"] = "llamacpp:" + path;
  settings["fileFormat"] = "md";
  settings["folder"] = "/tmp/" + long_name;
  s.reply("reloadSettings", settings);
  s.take_methods();

  QMainWindow window;
  auto* page = new transcribe::TranscribePage(s.model.get(), nullptr);
  window.setCentralWidget(page);
  for (int width : {1100, 700}) {
    SCOPED_TRACE(width);
    window.resize(width, 720);
    window.show();
    velmora::testing::settle();
    ASSERT_EQ(page->width(), width);
    for (const char* area : {"add-content", "queue-panel"}) {
      QWidget* w = page->findChild<QWidget*>(area);
      ASSERT_NE(w, nullptr);
      QWidget* viewport = w->parentWidget();
      ASSERT_NE(viewport, nullptr);
      EXPECT_LE(w->width(), viewport->width()) << area;
    }
    // Nothing reaches past the page's right edge.
    for (QWidget* w : page->findChildren<QWidget*>()) {
      if (!w->isVisible() || w->isWindow() || w->objectName().isEmpty()) continue;
      const int right = w->mapTo(page, QPoint(w->width(), 0)).x();
      EXPECT_LE(right, width) << w->objectName().toStdString();
    }
    for (const char* id : {"tldr-switch", "saved-to", "model-select", "clear-finished"}) {
      QWidget* control = page->findChild<QWidget*>(id);
      ASSERT_NE(control, nullptr) << id;
      EXPECT_TRUE(control->isVisible()) << id;
    }
    EXPECT_EQ(cut_labels(page), std::vector<std::string>{});
    EXPECT_TRUE(page->findChild<QLabel*>("tldr-status")->toolTip().contains(QString::fromStdString(path)));
    EXPECT_TRUE(page->findChild<QLabel*>("saved-to-text")->toolTip().contains(QString::fromStdString(long_name)));
    QWidget* row = page->findChild<QWidget*>(id_of("job-row", 3));
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->findChild<QLabel*>("job-title")->toolTip().contains(QString::fromStdString(long_name)));
  }
}

// The selects show the settings, never a search left behind or the first
// item of a list that came before them.
TEST(ScriptedPage, SelectsShowOnlyTheSetting) {
  Scripted s;
  s.model->start_engine();
  s.reply("hello", Json{{"protocol", 2}, {"version", "t1"}});
  s.reply("jobs", Json::array());
  s.reply("tools", Scripted::tools());
  s.reply("models", Json::array({Json{{"alias", "tiny"}, {"sizeMB", 75}}, Json{{"alias", "turbo"}, {"sizeMB", 800}}}));
  QMainWindow window;
  auto* page = new transcribe::TranscribePage(s.model.get(), nullptr);
  window.setCentralWidget(page);
  window.resize(1100, 720);
  window.show();
  velmora::testing::settle();
  auto* model = page->findChild<QComboBox*>("model-select");
  auto* language = page->findChild<QComboBox*>("language-select");
  ASSERT_FALSE(s.model->settings_loaded());
  EXPECT_EQ(model->currentText(), "");
  EXPECT_EQ(model->currentIndex(), -1);

  s.reply("reloadSettings", Scripted::settings());
  s.take_methods();
  EXPECT_EQ(model->currentText(), "turbo");
  const QString detect = language->currentText();
  EXPECT_FALSE(detect.isEmpty());

  // A search that names nothing, Enter, then the focus elsewhere.
  for (QComboBox* select : {language, model}) {
    SCOPED_TRACE(select->objectName().toStdString());
    const QString shown = select->currentText();
    select->lineEdit()->setFocus();
    select->lineEdit()->selectAll();
    QTest::keyClicks(select->lineEdit(), "zzz");
    QTest::keyClick(select->lineEdit(), Qt::Key_Return);
    page->findChild<QWidget*>("link-entry")->setFocus();
    velmora::testing::settle();
    EXPECT_EQ(select->currentText(), shown);
  }
  EXPECT_TRUE(s.take_methods().empty());
  EXPECT_EQ(s.model->effective_settings()->language, "auto");
}

// Closing the window with the focus inside the page: the page hears no
// focus change once it is half gone.
TEST(ScriptedPage, ClosingWithTheFocusInsideThePage) {
  Scripted s;
  s.handshake();
  for (int width : {1100, 700}) {
    auto window = std::make_unique<QMainWindow>();
    auto* page = new transcribe::TranscribePage(s.model.get(), nullptr);
    window->setCentralWidget(page);
    window->resize(width, 720);
    window->show();
    velmora::testing::settle();
    page->focusLinkEntry();
    velmora::testing::settle();
    QPointer<QWidget> alive(page);
    window.reset();
    EXPECT_TRUE(alive.isNull());
  }
}

}  // namespace
}  // namespace velmora
