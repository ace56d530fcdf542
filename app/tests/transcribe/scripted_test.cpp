// The page against an engine the test answers by hand: the exact requests
// its controls send, and a long queue whose rows are kept across updates.
#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include "../shell/scripted_engine.h"
#include "protocol/records_json.h"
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
    velmora::testing::settle();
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
  jobs.push_back(Scripted::job(3, "paused-by-user"));                   // a state we don't know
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
  EXPECT_EQ(p.find(id_of("job-row", 100)), untouched);
  EXPECT_EQ(untouched->findChild<QLabel*>("job-title"), untouched_title);
  EXPECT_EQ(p.find(id_of("job-row", 5))->findChild<QLabel*>("job-title")->text(), "A new title");

  p.s.event("job:removed", 7);
  QApplication::processEvents();
  EXPECT_EQ(p.find(id_of("job-row", 7)), nullptr);
}

}  // namespace
}  // namespace velmora
