// The page against the built engine: a spoken WAV dropped on the window goes
// through conversion (the real ffmpeg) and a whisper-cli double to done.
#include <QMimeData>
#include <QProcess>
#include <QAbstractButton>
#include <QPushButton>
#include <QUrl>

#include <set>

#include <gtest/gtest.h>

#include "../../../engine/src/whisper/tests/whisper_double.h"
#include "page_support.h"
#include "protocol/records.h"
#include "temp_env.h"

namespace velmora {
namespace {

using velmora::testing::wait_until;

// A home whose whisper-cli is `whisper`, with the speech model in place (so
// nothing is downloaded) and settings that keep transcripts in out/.
void set_up_home(velmora_test::TempEnv& env, const whisper_test::WhisperDouble& whisper) {
  env.add_tool("whisper-cli", whisper_test::whisper_double_script(whisper));
  velmora_test::write_file(env.home() + "/.cache/velmora/models/ggml-tiny.bin", "lmgg" + std::string(1024, '\0'));
  velmora_test::write_file(env.home() + "/.config/velmora/settings.json",
                           R"({"model":"tiny","language":"en","tldr":false,"tldrModel":"sonnet",)"
                           R"("fileFormat":"md","folder":")" +
                               env.path("out") + "\"}");
}

TEST(TranscribePageRealEngine, ADroppedRecordingRunsToDone) {
  velmora_test::TempEnv env;
  whisper_test::WhisperDouble whisper;
  whisper.pieces = {{0, 1500, "Hello from the queue."}};
  // Slow enough that the transcribing stage reaches the model on its own
  // turn of the event loop, not in one batch with the end.
  whisper.step_sleep = 0.05;
  set_up_home(env, whisper);
  const std::string wav = env.path("talk.wav");
  ASSERT_EQ(QProcess::execute("espeak-ng", {"-w", QString::fromStdString(wav), "Hello from the queue."}), 0);

  velmora::testing::ScopedEnv engine("VELMORA_ENGINE", velmora::testing::real_engine_path());
  test::PageFixture f;
  f.open(EngineSource::program());

  std::vector<std::string> notices;
  QObject::connect(f.model.get(), &AppModel::notice, [&](const Notice& n) { notices.push_back(n.message); });
  // What the page showed on the way: the stages and the running card.
  std::set<Stage> stages;
  bool card_seen = false;
  QObject::connect(f.model.get(), &AppModel::changed, [&] {
    if (f.model->jobs().empty()) return;
    stages.insert(f.model->jobs().front().stage);
    if (QWidget* card = f.find("running-card")) card_seen = card_seen || card->isVisible();
  });
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(wav))});
  QPoint at(f.workspace->width() / 2, f.workspace->height() / 2);
  QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(f.workspace, &enter);
  QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(f.workspace, &drop);
  EXPECT_TRUE(drop.isAccepted());

  ASSERT_TRUE(wait_until([&] { return !f.model->jobs().empty(); })) << (notices.empty() ? "" : notices[0]);
  const std::int64_t id = f.model->jobs().front().id;
  EXPECT_EQ(f.model->jobs().front().input, wav);
  ASSERT_TRUE(wait_until([&] { return !notices.empty(); }));
  EXPECT_EQ(notices[0], "Added 1 file to the queue");
  ASSERT_TRUE(wait_until(
      [&] {
        const Job& j = f.model->jobs().front();
        return j.state == JobState::Done || j.state == JobState::Failed;
      },
      std::chrono::seconds(60)));
  const Job& done = f.model->jobs().front();
  ASSERT_EQ(done.state, JobState::Done) << done.error;
  EXPECT_NE(done.libraryId, 0);
  EXPECT_TRUE(stages.count(Stage::Converting) || stages.count(Stage::Transcribing));
  EXPECT_TRUE(card_seen);
  f.settle();
  // The finished row opens the new transcript in the Library.
  auto* open = f.find<QPushButton>(QString("Open-%1").arg(id));
  ASSERT_NE(open, nullptr);
  EXPECT_TRUE(open->isVisible());
  EXPECT_FALSE(f.find("running-card")->isVisible());
  test::save_grab(f.window.get(), "transcribe-real-done");
  open->click();
  EXPECT_EQ(f.workspace->page(), Workspace::Page::Library);
}

// A recording already in the library waits for a choice; the row can also
// just be dismissed, which takes it out of the queue.
TEST(TranscribePageRealEngine, ADuplicateRecordingCanBeRemoved) {
  velmora_test::TempEnv env;
  whisper_test::WhisperDouble whisper;
  whisper.pieces = {{0, 1500, "Hello again."}};
  set_up_home(env, whisper);
  const std::string md = env.path("again.wav");
  ASSERT_EQ(QProcess::execute("espeak-ng", {"-w", QString::fromStdString(md), "Hello again."}), 0);
  velmora::testing::ScopedEnv engine("VELMORA_ENGINE", velmora::testing::real_engine_path());
  test::PageFixture f;
  f.open(EngineSource::program());

  f.model->queue_add_inputs({md}, "file");
  ASSERT_TRUE(wait_until([&] { return f.job_in(JobState::Done) != nullptr; }, std::chrono::seconds(60)));
  f.model->queue_add_inputs({md}, "file");
  ASSERT_TRUE(wait_until([&] { return f.job_in(JobState::Confirm) != nullptr; }, std::chrono::seconds(20)));
  const std::int64_t id = f.job_in(JobState::Confirm)->id;
  f.settle();
  auto* remove = f.find<QAbstractButton>(QString("Remove-%1").arg(id));
  ASSERT_NE(remove, nullptr);
  EXPECT_TRUE(remove->isVisible());
  remove->click();
  ASSERT_TRUE(wait_until([&] { return f.job_in(JobState::Confirm) == nullptr; }));
  ASSERT_TRUE(wait_until([&] { return f.find(QString("job-row-%1").arg(id)) == nullptr; }));
  EXPECT_EQ(f.model->jobs().size(), 1u);
}

}  // namespace
}  // namespace velmora
