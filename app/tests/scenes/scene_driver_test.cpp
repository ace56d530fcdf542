// The scene driver in this process: the table of names, the bounded wait
// at its real length, and the wait for the engine before the first step.

#include <QElapsedTimer>
#include <QWidget>

#include <algorithm>

#include <gtest/gtest.h>

#include "model/app_model.h"
#include "scene/scene.h"
#include "shell_support.h"

namespace velmora {
namespace {

using velmora::testing::LogCapture;
using velmora::testing::wait_until;

// Checks one direction only: each wanted name must be registered and have steps. Further names are
// allowed, which matters because other tests in this process add scenes of their own.
TEST(SceneTable, HoldsEveryScene) {
  const std::vector<std::string> want = {"quit",
                                         "about",
                                         "shortcuts",
                                         "transcribe",
                                         "library",
                                         "library-empty",
                                         "library-groups",
                                         "reader",
                                         "deleted",
                                         "reader-untimed",
                                         "reader-long",
                                         "find",
                                         "find-next",
                                         "search",
                                         "reader-search",
                                         "palette",
                                         "palette-query",
                                         "notification",
                                         "queue-failed",
                                         "drop-veil",
                                         "preferences",
                                         "preferences-tools",
                                         "preferences-appearance",
                                         "transcribe-empty",
                                         "transcribe-model",
                                         "transcribe-missing",
                                         "real-import"};
  // Guards the list above, so that a name dropped from it by accident is noticed.
  ASSERT_EQ(want.size(), 27u);
  const auto names = scene::scene_names();
  for (const auto& name : want) {
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    // The result is optional, so its presence is asserted before the steps are looked at.
    auto steps = scene::find_scene(name);
    ASSERT_TRUE(steps) << name;
    ASSERT_FALSE(steps->empty()) << name;
  }
  // Names are compared exactly.
  EXPECT_FALSE(scene::find_scene("Library"));
  // A trailing space counts as well: names are not trimmed before the look-up.
  EXPECT_FALSE(scene::find_scene("library "));
}

TEST(SceneDriver, AConditionThatNeverHoldsTimesOutAfterALittleMoreThanTenSeconds) {
  // Ending on wait(400) keeps the run from getting a further settling wait, as the 400 ms case of
  // the next test shows.
  scene::add_scene("test-never-holds", [] {
    return scene::Steps{scene::wait_until([](QWidget*) { return false; }), scene::wait(400)};
  });
  LogCapture logs;
  QWidget w;
  bool done = false;
  QElapsedTimer clock;
  clock.start();
  // The Driver is a temporary, gone at the end of this statement, while `done` is set much later.
  // A run therefore must not rely on its Driver object staying alive. The null model means there
  // is no engine to wait for.
  scene::Driver().run("test-never-holds", &w, nullptr, nullptr, [&] { done = true; });
  ASSERT_TRUE(wait_until([&] { return done; }, std::chrono::seconds(15)));
  // The lower bound shows the wait isn't cut short. The upper one leaves 1.5 seconds for the
  // polling and for the 400 ms wait.
  EXPECT_GT(clock.elapsed(), 10000);
  EXPECT_LT(clock.elapsed(), 11500);
  // A timed-out scene still logs its ready line, so whoever waits for that line isn't left
  // hanging.
  EXPECT_EQ(logs.of("velmora_gui::scene"),
            (std::vector<std::string>{"scene test-never-holds: timed out", "scene ready: test-never-holds"}));
}

TEST(SceneDriver, EveryRunEndsWithTheSettlingWait) {
  struct Case {
    scene::Steps steps;
    // The shortest time the run may take. A run whose last step is a 400 ms wait gets nothing
    // added; the others get 400 ms more, so 10 becomes 410, 300 becomes 700 and no steps at all
    // take 400.
    int at_least_ms;
  };
  const Case cases[] = {
      {{scene::wait(10)}, 410},
      {{scene::wait(300)}, 700},
      {{scene::wait(400)}, 400},
      {{}, 400},
  };
  for (const Case& c : cases) {
    // The name is registered again on each turn, so the newer steps have to replace the older
    // ones. The steps are copied into the lambda, which the scene table keeps.
    scene::add_scene("test-settle", [steps = c.steps] { return steps; });
    QWidget w;
    bool done = false;
    QElapsedTimer clock;
    clock.start();
    scene::Driver().run("test-settle", &w, nullptr, nullptr, [&] { done = true; });
    ASSERT_TRUE(wait_until([&] { return done; }));
    EXPECT_GE(clock.elapsed(), c.at_least_ms);
    // The slack is smaller than one settling wait, so a needless extra one is caught: the third
    // case would then take 800 ms, and its bound is 750.
    EXPECT_LT(clock.elapsed(), c.at_least_ms + 350);
  }
}

TEST(SceneDriver, AnUnknownNameIsLoggedThenReady) {
  LogCapture logs;
  QWidget w;
  bool done = false;
  scene::Driver().run("no-such-scene", &w, nullptr, nullptr, [&] { done = true; });
  // Asserted without running the event loop: for an unknown name the callback comes from inside
  // run().
  ASSERT_TRUE(done);
  EXPECT_EQ(logs.of("velmora_gui::scene"),
            (std::vector<std::string>{"scene no-such-scene: unknown scene", "scene ready: no-such-scene"}));
}

// With a model, the steps start once the engine has answered; an engine
// that can't start still lets the scene run to its end.
TEST(SceneDriver, StepsWaitForTheEngineOrItsFailure) {
  struct Case {
    EngineSource source;
    // Whether start_engine() is called. Without that call the model never gets its answer, which
    // stands in for an engine that can't start.
    bool start;
  };
  for (const Case& c :
       {Case{EngineSource::demo_mode(DemoMode::Still), true}, Case{EngineSource::demo_mode(DemoMode::Still), false}}) {
    scene::Driver scenes;
    // Shortened from the real ten seconds, so that the case without an engine times out well
    // within the five seconds allowed below.
    scenes.timing = {10, 300};
    AppModel model(c.source);
    bool ran = false;
    bool jobs_seen = false;
    // The scene refers to this turn's locals, and so must be registered anew before the name is
    // run on the next turn.
    scene::add_scene("test-first-step", [&] {
      return scene::Steps{scene::run([&](scene::Context& ctx) -> scene::Failure {
                            ran = true;
                            // Jobs in the model show that the demo data had arrived by the time
                            // the first step ran.
                            jobs_seen = !ctx.model->jobs().empty();
                            return std::nullopt;
                          }),
                          scene::wait(1)};
    });
    LogCapture logs;
    QWidget w;
    bool done = false;
    // The run begins before the engine is started, so the driver really has to wait, and doesn't
    // just find a model that is ready.
    scenes.run("test-first-step", &w, &model, nullptr, [&] { done = true; });
    if (c.start) model.start_engine();
    ASSERT_TRUE(wait_until([&] { return done; }, std::chrono::seconds(5)));
    // Without an engine the step is skipped, yet `done` is still called.
    EXPECT_EQ(ran, c.start);
    EXPECT_EQ(jobs_seen, c.start);
    if (!c.start) { EXPECT_EQ(logs.of("velmora_gui::scene").front(), "scene test-first-step: timed out"); }
    // The link is shut down while the model and the widget still exist; both go at the end of this
    // turn.
    model.finish_shutdown(std::chrono::milliseconds(500));
  }
}

}  // namespace
}  // namespace velmora
