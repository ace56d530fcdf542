/*
 * Drives the Updates entity in two settings. In the first, a scripted updater, a hand-advanced
 * clock and a queue of background work let a test choose when a check is due and when it ends; the
 * result then comes back as state, status text and notices. In the second, a real install in a
 * temporary folder is updated from a local forge, and the tests look at the window, the helper
 * process and the files on disk. In both, the updater's setup has to be ready before the entity is
 * made, because it looks for an earlier failed install at its start.
 */
#include "parts_support.h"
#include "updates/updates.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include "../frame/frame_support.h"
#include "manual_timers.h"
#include "shell_support.h"
#include "updates/tests/copy_fixture.h"
#include "updates/tests/forge_fixture.h"
#include "workspace/workspace.h"

namespace velmora {
namespace {

using updates::CheckResult;
using updates::UpdateStateKind;
using namespace std::chrono_literals;

// Plays back scripted results and records the calls it gets, so a test can tell a check that
// reached the updater from one the entity turned down.
struct FakeUpdater : updates::UpdaterApi {
  std::vector<CheckResult> results;  // one per check; the last repeats
  int checks = 0;
  // One entry per apply_update() call, holding its restart flag, so a single comparison proves
  // both the number of calls and their argument.
  std::vector<bool> applied;
  std::optional<std::string> apply_error;
  CheckResult check_and_download() override {
    ++checks;
    // An empty script has to return here: results.size() - 1 below would wrap around and the index
    // would run past the vector.
    if (results.empty()) return {CheckResult::Kind::NothingNew, {}};
    // The call is already counted, so the first one reads index 0. With two results, a third call
    // takes min(2, 1) = 1 and gets the last result again.
    return results[std::min<size_t>(static_cast<size_t>(checks - 1), results.size() - 1)];
  }
  std::optional<std::string> apply_update(bool restart) override {
    applied.push_back(restart);
    return apply_error;
  }
  std::optional<updates::FailedApply> failed_apply;
  // The exchange hands the failure out once and leaves nullopt behind, so a second entity made
  // over the same fake finds nothing to tell.
  std::optional<updates::FailedApply> take_failed_apply() override { return std::exchange(failed_apply, std::nullopt); }
};

// The callbacks given to the entity capture this fixture. Tests keep the entity in a local
// variable, so it is gone before the members those callbacks use.
class UpdatesTest : public ::testing::Test {
 protected:
  std::shared_ptr<testing::ManualTimers> timers = std::make_shared<testing::ManualTimers>();
  std::shared_ptr<FakeUpdater> fake = std::make_shared<FakeUpdater>();
  std::vector<Notice> notices;
  // Started checks wait here with their completion callbacks. Its size is the number of checks
  // begun but not yet finished.
  std::vector<std::pair<Updates::Work, Updates::Done>> running;
  bool pref = true;

  std::unique_ptr<Updates> make(bool with_updater = true) {
    Updates::Options o;
    // Left out, the updater pointer stays null, which is how the entity learns that this copy
    // can't update itself.
    if (with_updater) o.updater = fake;
    o.timers = timers;
    // Reads the member at call time, so a test can change pref after make() and the entity sees
    // the new value.
    o.check_updates = [this] { return pref; };
    o.post = [this](const Notice& n) { notices.push_back(n); };
    o.run_in_background = [this](Updates::Work w, Updates::Done d) {
      // Nothing runs yet: the entity stays in Checking until finish_checks(), which lets tests
      // look at the state in between.
      running.emplace_back(std::move(w), std::move(d));
    };
    return std::make_unique<Updates>(std::move(o));
  }
  // Runs the background checks that were started, in order.
  void finish_checks() {
    // The batch is moved out first, so a completion that starts another check appends to running
    // and not to the vector being walked. The clear() makes the moved-from vector empty for
    // certain.
    auto now = std::move(running);
    running.clear();
    for (auto& [work, done] : now) done(work());
  }
  std::vector<std::string> titles() const {
    std::vector<std::string> out;
    for (const Notice& n : notices) out.push_back(n.title);
    return out;
  }
};

TEST_F(UpdatesTest, ManualChecksReportEveryOutcome) {
  fake->results = {{CheckResult::Kind::NothingNew, {}}, {CheckResult::Kind::Error, "list: Timeout"}};
  auto u = make();
  EXPECT_EQ(u->statusText(), "Updates are checked shortly after the app starts.");
  int changes = 0;
  QObject::connect(u.get(), &Updates::changed, [&] { ++changes; });
  u->check(true);
  EXPECT_EQ(u->state().kind, UpdateStateKind::Checking);
  EXPECT_EQ(u->statusText(), "Checking for updates\u2026");
  finish_checks();
  EXPECT_EQ(u->statusText(), "Velmora is up to date.");
  u->check(true);
  finish_checks();
  EXPECT_EQ(u->statusText(), "Couldn't check for updates: list: Timeout");
  EXPECT_EQ(titles(),
            (std::vector<std::string>{"Velmora is up to date.", "Couldn't check for updates: list: Timeout"}));
  // Manual outcomes are plain notices: the title says it all, with no button and no identity. A
  // failed check is also of kind Finished, not Problem.
  for (const Notice& n : notices) {
    EXPECT_TRUE(n.message.empty());
    EXPECT_TRUE(n.action_label.empty());
    EXPECT_TRUE(n.identity.empty());
    EXPECT_EQ(n.kind, velmora::NoticeKind::Finished);
  }
  // Each check signals twice, once when it starts and once when its result arrives, so two checks
  // give 2 x 2 = 4.
  EXPECT_EQ(changes, 4);
}

TEST_F(UpdatesTest, ScheduledChecksAreSilentUnlessAnUpdateIsReady) {
  fake->results = {
      {CheckResult::Kind::Error, "boom"}, {CheckResult::Kind::NothingNew, {}}, {CheckResult::Kind::Ready, "2.0.0"}};
  auto u = make();
  // The first scheduled check is due 10 seconds after the entity is made: at 9 seconds nothing has
  // started, one second later exactly one check has.
  timers->advance(9s);
  EXPECT_TRUE(running.empty());
  timers->advance(1s);
  ASSERT_EQ(running.size(), 1u);
  finish_checks();
  EXPECT_EQ(u->state().kind, UpdateStateKind::Failed);
  // The failed check doesn't stop the daily task: the next one comes 24 hours later and replaces
  // Failed with UpToDate.
  timers->advance(24h);
  finish_checks();
  EXPECT_EQ(u->state().kind, UpdateStateKind::UpToDate);
  EXPECT_TRUE(notices.empty());
  timers->advance(24h);
  finish_checks();
  EXPECT_EQ(u->statusText(), "Velmora 2.0.0 is ready to install.");
  ASSERT_EQ(notices.size(), 1u);
  // This reference holds only until another notice is pushed, as the vector may then move its
  // elements. So n isn't used after the manual check below.
  const Notice& n = notices[0];
  EXPECT_EQ(n.title, "Velmora 2.0.0 is ready");
  EXPECT_EQ(n.message, "Restart to update now, or it installs when you quit.");
  EXPECT_EQ(n.action_label, "Restart to update");
  EXPECT_TRUE(n.action);
  EXPECT_EQ(n.identity, "update-ready");
  EXPECT_EQ(n.kind, velmora::NoticeKind::Problem);
  EXPECT_EQ(n.display_s, 60);
  // The button asks the window to restart to update.
  test::RecordingDispatcher dispatcher;
  set_app_dispatcher(&dispatcher);
  n.action();
  // The dispatcher is a local object, so the global pointer is cleared as soon as the action has
  // run.
  set_app_dispatcher(nullptr);
  EXPECT_EQ(dispatcher.actions, std::vector<ActionId>{ActionId::RestartToUpdate});
  // Ready is final: the daily task checks no more, a manual check only
  // shows the notice again.
  timers->advance(24h);
  EXPECT_TRUE(running.empty());
  u->check(false);
  EXPECT_EQ(notices.size(), 1u);
  u->check(true);
  EXPECT_TRUE(running.empty());
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[1].title, "Velmora 2.0.0 is ready");
  // The three scheduled checks are the whole count: neither the later wake-up nor the two direct
  // calls after Ready reached the updater.
  EXPECT_EQ(fake->checks, 3);
}

// The manual request in the middle is dropped, not merged: it doesn't turn the running silent
// check into one that reports its outcome.
TEST_F(UpdatesTest, ASecondCheckWhileOneRunsDoesNothing) {
  auto u = make();
  u->check(false);
  u->check(true);
  u->check(false);
  EXPECT_EQ(running.size(), 1u);
  EXPECT_TRUE(notices.empty());
  finish_checks();
  EXPECT_EQ(fake->checks, 1);
  EXPECT_TRUE(notices.empty());  // the running check was the scheduled one
}

TEST_F(UpdatesTest, ThePreferenceIsReadAtEachWakeUp) {
  pref = false;
  auto u = make();
  // The wake-up comes and finds the preference off. It starts no check but keeps the daily rhythm,
  // so switching the preference on later takes effect at the next wake-up without a new entity.
  timers->advance(10s);
  EXPECT_TRUE(running.empty());
  // Asked for, a check still runs.
  u->check(true);
  finish_checks();
  EXPECT_EQ(fake->checks, 1);
  EXPECT_EQ(titles(), std::vector<std::string>{"Velmora is up to date."});
  timers->advance(24h);
  EXPECT_TRUE(running.empty());
  pref = true;
  timers->advance(24h);
  EXPECT_EQ(running.size(), 1u);
}

TEST_F(UpdatesTest, WithoutAnUpdaterOnlyTheExplanation) {
  auto u = make(false);
  EXPECT_EQ(u->statusText(), "Updates come with the installed app (Setup, .pkg or AppImage).");
  // Without an updater no timer is set at all, so there is no wake-up that would have to look for
  // the missing updater.
  EXPECT_EQ(timers->pending(), 0u);
  u->check(false);
  EXPECT_TRUE(notices.empty());
  u->check(true);
  EXPECT_EQ(titles(), std::vector<std::string>{"Updates come with the installed app (Setup, .pkg or AppImage)."});
  EXPECT_EQ(u->state().kind, UpdateStateKind::NotInstalled);
  // Asking for an install here must be harmless too, although there is no updater to hand it to.
  u->install(true);
  EXPECT_TRUE(running.empty());
}

TEST_F(UpdatesTest, InstallOnlyAReadyUpdateAndOnlyOnce) {
  testing::LogCapture logs;
  auto u = make();
  // Nothing is ready yet, so the request must not reach the updater.
  u->install(false);
  EXPECT_TRUE(fake->applied.empty());
  fake->results = {{CheckResult::Kind::Ready, "2.0.0"}};
  u->check(false);
  finish_checks();
  fake->apply_error = "can't start helper";
  // This install fails, and still the second call is ignored. The one recorded value is true, from
  // the first call; a retry would have added false.
  u->install(true);
  u->install(false);
  EXPECT_EQ(fake->applied, std::vector<bool>{true});
  EXPECT_EQ(logs.of("velmora_gui::updates"),
            (std::vector<std::string>{"Velmora 2.0.0 is downloaded and ready to install",
                                      "the update can't be installed: can't start helper"}));
}

// The helper that failed ran after the last run ended: this start tells.
TEST_F(UpdatesTest, AnInstallThatFailedAfterTheLastRunIsShownOnceTheLoopRuns) {
  fake->failed_apply = updates::FailedApply{"2.0.0", "the package holds no program bin/velmora to run"};
  auto u = make();
  EXPECT_TRUE(notices.empty());  // the window isn't up yet
  // Advancing by zero runs what is due at once. The entity posts the failure from a timer and not
  // while it is being made, which the empty list above proves.
  timers->advance(0s);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].title, "Velmora 2.0.0 couldn't be installed");
  // The reason is stored with a small first letter and shown with a capital one, as it stands
  // alone as the message.
  EXPECT_EQ(notices[0].message, "The package holds no program bin/velmora to run");
  EXPECT_EQ(notices[0].identity, "update-failed");
  EXPECT_EQ(u->state().kind, UpdateStateKind::Idle);
  // Once only, and a copy without a failure shows nothing.
  timers->advance(1s);
  auto again = make();
  timers->advance(1s);
  EXPECT_EQ(notices.size(), 1u);
  // With an empty version the title falls back to wording without a number.
  fake->failed_apply = updates::FailedApply{"", "the cut-short update was rolled back: x"};
  auto unknown = make();
  timers->advance(0s);
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[1].title, "The update couldn't be installed");
}

TEST_F(UpdatesTest, AResultForAnEntityThatIsGoneIsDropped) {
  auto u = make();
  u->check(true);
  // The queued work and its completion outlive the entity here. The completion has to notice that
  // before it touches state or posts a notice.
  u.reset();
  finish_checks();
  EXPECT_TRUE(notices.empty());
}

TEST_F(UpdatesTest, FailuresAreLogged) {
  testing::LogCapture logs;
  fake->results = {{CheckResult::Kind::Error, "x: y"}};
  auto u = make();
  u->check(false);
  finish_checks();
  // A scheduled failure shows no notice, so the log has to carry the error text unchanged.
  EXPECT_EQ(logs.of("velmora_gui::updates"), std::vector<std::string>{"update check failed: x: y"});
}

// A copy installed with `cmake --install` into a temporary prefix, with its
// manifest, updated from a loopback forge by the real program as helper.
class InstalledAppTest : public ::testing::Test {
 protected:
  // Declared first because the paths below are built from it. Members are destroyed in reverse
  // order, so the folder also outlives the forge, the updater and the entity.
  updates::testing::TempDir dir;
  std::filesystem::path prefix = dir.path / "prefix";
  std::filesystem::path marker = dir.path / "marker";
  updates::testing::Forge forge;
  std::vector<Notice> notices;
  std::shared_ptr<updates::Updater> updater;
  std::unique_ptr<Updates> entity;

  void SetUp() override {
    QProcess install;
    install.start("cmake", {"--install", VELMORA_TEST_BINARY_DIR, "--prefix", QString::fromStdString(prefix.string())});
    // Needs cmake on the PATH and a finished build in the binary folder. The wait also returns
    // false when cmake can't be started, and a fatal failure here keeps the test body from
    // running.
    ASSERT_TRUE(install.waitForFinished(60000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAllStandardError().toStdString();
    ASSERT_TRUE(std::filesystem::exists(prefix / "bin" / "velmora"));
    // The manifest is what makes this copy count as installed: without it make_updater() gives no
    // updater, as a later test shows.
    updates::testing::spill(prefix / "bin" / updates::kManifestName, updates::testing::manifest_text(VELMORA_VERSION));
    ::setenv("VELMORA_UPDATE_MARKER", marker.c_str(), 1);
  }
  void TearDown() override {
    entity.reset();
    ::unsetenv("VELMORA_UPDATE_MARKER");
  }
  // The program's entity over this copy, for the window's update commands.
  void use_entity() {
    // Call this after the forge has published and the manifest is in its final state. The address
    // and the key must come from the same forge.
    updates::SetUpOptions o;
    o.base_address = forge.base();
    o.key_text = forge.key.public_text();
    o.program = prefix / "bin" / "velmora";
    updater = updates::make_updater(o);
    Updates::Options eo;
    eo.updater = updater;
    eo.post = [this](const Notice& n) { notices.push_back(n); };
    entity = make_window_updates(std::move(eo));
  }
};

TEST_F(InstalledAppTest, AboutShowsTheStateAndQuittingInstallsTheUpdate) {
  const std::string data = updates::testing::package_tar("9.0.0");
  // The same bytes go into the feed entry and the release asset, so the description and the
  // download agree.
  updates::testing::J entry = updates::testing::Forge::package("velmora", "9.0.0", "velmora-9.0.0.tar", data);
  auto& release = forge.add_release(updates::testing::Forge::feed_text({entry}), "2026-06-01T00:00:00Z");
  release["assets"].push_back(forge.asset("velmora-9.0.0.tar", data));
  forge.publish();
  use_entity();
  ASSERT_TRUE(updater);

  QMainWindow window;
  // The window owns the workspace, and the workspace borrows the entity. The window is a local
  // variable, so both are gone before TearDown() resets the entity.
  auto* ws = new Workspace(nullptr, test::frame_parts(std::make_unique<test::FakeBackend>(), entity.get()), &window);
  window.setCentralWidget(ws);
  window.resize(1100, 720);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  ws->handleAction(ActionId::ShowAbout);
  QApplication::processEvents();
  auto* label = ws->findChild<QLabel*>("about-updates");
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text(), "Updates are checked shortly after the app starts.");

  ws->handleAction(ActionId::CheckForUpdates);
  EXPECT_EQ(label->text(), "Checking for updates\u2026");
  ASSERT_TRUE(testing::wait_until([&] { return entity->state().kind != UpdateStateKind::Checking; }, 30s));
  ASSERT_EQ(entity->state().kind, UpdateStateKind::Ready) << entity->statusText().toStdString();
  EXPECT_EQ(label->text(), "Velmora 9.0.0 is ready to install.");
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].title, "Velmora 9.0.0 is ready");
  QDir().mkpath(QString(VELMORA_TEST_BINARY_DIR) + "/test-output/updates");
  window.grab().save(QString(VELMORA_TEST_BINARY_DIR) + "/test-output/updates/about-ready.png");

  pid_t app = updates::testing::fake_app(300);
  // The helper has to wait for the running app to end. The test process itself lives on, so a
  // short-lived child process takes that part.
  updater->set_wait_for(app);
  // The quit flow's last step, as "Restart to update" ends it.
  ASSERT_TRUE(ws->commands().update_on_quit);
  ws->commands().update_on_quit(true);
  ASSERT_GT(updater->helper(), 0);
  // Both children are waited for before anything is read: until the helper has ended, the prefix
  // may hold a mix of old and new files.
  EXPECT_EQ(updates::testing::wait_child(app), 0);
  EXPECT_EQ(updates::testing::wait_child(updater->helper()), 0);
  EXPECT_EQ(updates::read_manifest(prefix / "bin" / updates::kManifestName)->version, "9.0.0");
  EXPECT_EQ(updates::testing::read_file((prefix / "libexec/velmora/velmora-engine").string()), "new engine 9.0.0");
  // The new program writes this file when the helper starts it, which proves that the restart flag
  // passed to update_on_quit was carried through.
  EXPECT_EQ(updates::testing::read_file((marker).string()), "new app 9.0.0 started\n");
}

TEST_F(InstalledAppTest, ANotInstalledCopyExplainsWhereUpdatesComeFrom) {
  std::filesystem::remove(prefix / "bin" / updates::kManifestName);
  use_entity();
  EXPECT_FALSE(updater);
  QMainWindow window;
  auto* ws = new Workspace(nullptr, test::frame_parts(std::make_unique<test::FakeBackend>(), entity.get()), &window);
  window.setCentralWidget(ws);
  window.show();
  ws->handleAction(ActionId::ShowAbout);
  QApplication::processEvents();
  EXPECT_EQ(ws->findChild<QLabel*>("about-updates")->text(),
            "Updates come with the installed app (Setup, .pkg or AppImage).");
  ws->handleAction(ActionId::CheckForUpdates);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].title, "Updates come with the installed app (Setup, .pkg or AppImage).");
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

TEST_F(InstalledAppTest, StartingTheProgramFinishesACutShortUpdate) {
  namespace fs = std::filesystem;
  const fs::path work = prefix / updates::kWorkFolder;
  // The engine folder was swapped in; the program's folder still waits.
  updates::testing::spill(work / "new/bin" / updates::kManifestName, updates::testing::manifest_text("9.1.0"));
  // This script is the program still waiting to be moved in. The one started below is the real
  // program that the install put into the prefix.
  updates::testing::spill(work / "new/bin/velmora", "#!/bin/sh\n", fs::perms::owner_all);
  fs::create_directories(work / "old");
  // The old engine folder has to move aside first, so that the new engine can be written to a
  // fresh folder of the same name.
  fs::rename(prefix / "libexec", work / "old/libexec");
  updates::testing::spill(prefix / "libexec/velmora/velmora-engine", "new engine", fs::perms::owner_all);
  // The entries are in swap order: libexec is already in place with its old copy under old, while
  // bin still sits under new. Finishing the update therefore means moving bin alone.
  updates::testing::spill(work / "swap.json", R"({"entries":["libexec","bin"]})");

  QProcess app;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", QString::fromStdString(dir.path.string()));
  // Home and config folders point into the temporary folder, so the started program neither reads
  // nor changes the settings of the user running the tests.
  env.insert("XDG_CONFIG_HOME", QString::fromStdString((dir.path / "config").string()));
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("VELMORA_DEMO", "still");
  app.setProcessEnvironment(env);
  app.start(QString::fromStdString((prefix / "bin/velmora").string()), {});
  ASSERT_TRUE(app.waitForStarted(10000));
  // The swap is finished only when the list and both folders are gone, so all three are checked in
  // one condition.
  EXPECT_TRUE(testing::wait_until(
      [&] { return !fs::exists(work / "swap.json") && !fs::exists(work / "old") && !fs::exists(work / "new"); }, 20s));
  app.terminate();
  app.waitForFinished(10000);
  EXPECT_EQ(updates::read_manifest(prefix / "bin" / updates::kManifestName)->version, "9.1.0");
  // The engine that was swapped in before the cut must survive: neither rolled back from old nor
  // replaced a second time.
  EXPECT_EQ(updates::testing::read_file((prefix / "libexec/velmora/velmora-engine").string()), "new engine");
}

}  // namespace
}  // namespace velmora
