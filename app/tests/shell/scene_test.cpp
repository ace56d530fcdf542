/*
 * Runs named scenes through a driver whose host writes down each page switch, action and search
 * instead of carrying it out. A test starts a scene, turns the event loop until the done callback
 * has fired, and then compares the recorded calls and the captured log lines. Scenes are looked up
 * by name, and two are added here to provoke failures. Whether a scene succeeds or fails, its last
 * log line is the ready line, and the tests hold the driver to that.
 */
#include <gtest/gtest.h>

#include <QWidget>

#include "scene/scene.h"
#include "shell_support.h"

using velmora::testing::LogCapture;
using velmora::testing::ScopedEnv;
using velmora::testing::wait_until;
namespace scene = velmora::scene;

namespace {

// Remembers whether a scene has ended. The callback captures `this`, so the object has to live
// until the run is over.
struct SceneRun {
  bool done = false;
  void run(const scene::Driver& driver, const std::string& name, QWidget* window,
           std::function<bool()> quitting = nullptr) {
    driver.run(name, window, nullptr, std::move(quitting), [this] { done = true; });
  }
};

// A driver whose host records what the steps ask of it.
struct HostRecorder {
  std::vector<std::string> calls;
  scene::Driver driver;
  HostRecorder() {
    scene::Host& h = driver.host;
    h.show_page = [this](QWidget*, velmora::AppPage page) {
      // Pages are recorded by their enum value, so a change in the order of AppPage changes the
      // strings expected below.
      calls.push_back("page " + std::to_string(static_cast<int>(page)));
      return true;
    };
    h.dispatch = [this](QWidget*, std::string_view action) {
      calls.push_back(std::string(action));
      return true;
    };
    h.search_library = [this](QWidget*, std::string_view q) {
      calls.push_back("search " + std::string(q));
      return true;
    };
  }
};

}  // namespace

TEST(Scene, UnsetVariableStartsNothing) {
  ScopedEnv unset("VELMORA_SCENE", std::nullopt);
  LogCapture logs;
  QWidget w;
  scene::Driver().start(&w, nullptr, nullptr);
  // Gives a scene that was started by mistake time to log something before the log is checked.
  velmora::testing::spin(std::chrono::milliseconds(50));
  EXPECT_TRUE(logs.of("velmora_gui::scene").empty());
}

TEST(Scene, StepsRunInOrderAndReadyIsLogged) {
  HostRecorder host;
  LogCapture logs;
  QWidget w;
  SceneRun r;
  // The quit action is merely recorded by the host, so the test process goes on running.
  r.run(host.driver, "quit", &w);
  ASSERT_TRUE(wait_until([&] { return r.done; }));
  EXPECT_EQ(host.calls, (std::vector<std::string>{"page 0", "velmora::Quit"}));
  EXPECT_EQ(logs.of("velmora_gui::scene"), std::vector<std::string>{"scene ready: quit"});
}

TEST(Scene, FailuresEndTheSceneAndReadyStillFollows) {
  scene::add_scene("test-never", [] {
    // The condition never holds, so this scene can end only by its time limit.
    return scene::Steps{scene::wait_until([](QWidget*) { return false; }), scene::show_page(velmora::AppPage::Library)};
  });
  scene::add_scene("test-steps", [] {
    // The wait at the start leaves time to destroy the window before the condition is looked at.
    // The final page switch is there to show that steps after a failure do not run.
    return scene::Steps{scene::wait(50), scene::show_page(velmora::AppPage::Library),
                        scene::wait_until([](QWidget*) { return true; }),
                        scene::show_page(velmora::AppPage::Transcribe)};
  });
  struct Case {
    std::string scene;
    std::string failure;
  };
  for (const Case& c : {Case{"test-never", "timed out"}, Case{"test-steps", "window not found"},
                        Case{"test-steps", "app is quitting"}}) {
    HostRecorder host;
    // Shorter times than the default, so the scene that never succeeds times out well within the
    // five seconds allowed below.
    host.driver.timing = {10, 200};
    LogCapture logs;
    auto w = std::make_unique<QWidget>();
    SceneRun r;
    // The quitting check is true from the beginning in the third case and false in the others, so
    // one scene can serve two failures.
    r.run(host.driver, c.scene, w.get(), [&] { return c.failure == "app is quitting"; });
    // run() has returned, but the scene is still in its first wait, so the window disappears in
    // the middle of the run.
    if (c.failure == "window not found") w.reset();
    ASSERT_TRUE(wait_until([&] { return r.done; }, std::chrono::seconds(5))) << c.failure;
    // Exactly two lines are expected, the reason first and the ready line after it.
    EXPECT_EQ(logs.of("velmora_gui::scene"),
              (std::vector<std::string>{"scene " + c.scene + ": " + c.failure, "scene ready: " + c.scene}));
    // Page switches ignore a window that is gone; nothing runs after the failure.
    for (const auto& call : host.calls) EXPECT_NE(call, "page 0") << c.failure;
  }
}

TEST(Scene, RealImportNeedsItsInputAndSearchesForCacheByDefault) {
  struct Case {
    std::optional<std::string> input;
    std::optional<std::string> query;
    // A want that starts with "search" is the last call the host should see. Otherwise it is the
    // start of the failure line.
    std::string want;  // failure, or the search
  };
  // The input is required and must be valid UTF-8, so a missing one or the byte 0xff ends the
  // scene. The query is optional: unset, empty or invalid, it falls back to "cache".
  const Case cases[] = {
      {std::nullopt, std::nullopt, "scene real-import: environment variable not found"},
      {std::string("/tmp/a\xff.mp3"), std::nullopt, "scene real-import: environment variable was not valid unicode: "},
      {std::string("/tmp/a.mp3"), std::nullopt, "search cache"},
      {std::string("/tmp/a.mp3"), std::string(""), "search cache"},
      {std::string("/tmp/a.mp3"), std::string("\xfe"), "search cache"},
      {std::string("/tmp/a.mp3"), std::string("whisper"), "search whisper"},
  };
  for (const auto& c : cases) {
    HostRecorder host;
    LogCapture logs;
    ScopedEnv input("VELMORA_SCENE_INPUT", c.input);
    ScopedEnv query("VELMORA_SCENE_QUERY", c.query);
    QWidget w;
    SceneRun r;
    r.run(host.driver, "real-import", &w);
    ASSERT_TRUE(wait_until([&] { return r.done; }));
    auto lines = logs.of("velmora_gui::scene");
    if (c.want.rfind("search", 0) == 0) {
      ASSERT_FALSE(host.calls.empty());
      EXPECT_EQ(host.calls.back(), c.want);
      EXPECT_EQ(lines.back(), "scene ready: real-import");
    } else {
      ASSERT_EQ(lines.size(), 2u);
      // Compares the beginning only, because the message for a bad value goes on after the colon.
      EXPECT_EQ(lines[0].rfind(c.want, 0), 0u) << lines[0];
      EXPECT_EQ(lines[1], "scene ready: real-import");
    }
  }
}

TEST(Scene, LibraryScenesWaitUntilTheLibraryIsReady) {
  HostRecorder host;
  bool ready = false;
  // Reads the flag by reference, so the test can open the gate in the middle of the run.
  host.driver.host.library_ready = [&](QWidget*) { return ready; };
  QWidget w;
  SceneRun r;
  r.run(host.driver, "palette", &w);
  // Long enough for the scene to get past the page switch. That the palette action is still
  // missing shows that the scene is waiting and has not merely been slow to start.
  velmora::testing::spin(std::chrono::milliseconds(250));
  EXPECT_EQ(host.calls, std::vector<std::string>{"page 1"});
  ready = true;
  ASSERT_TRUE(wait_until([&] { return r.done; }));
  EXPECT_EQ(host.calls, (std::vector<std::string>{"page 1", "velmora::OpenPalette"}));
}

TEST(Scene, LibraryAndPreferencesScenesAskThePagesThroughTheHost) {
  HostRecorder host;
  // The recorder does not set this hook itself, so it is added here and writes to the same list,
  // which keeps the order between actions and sections visible.
  host.driver.host.preferences_section = [&](QWidget*, std::string_view s) {
    host.calls.push_back("section " + std::string(s));
    return true;
  };
  struct Case {
    std::string scene;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"search", {"page 1", "search cache"}},
      {"preferences-appearance", {"velmora::OpenPreferences", "section Appearance"}},
  };
  for (const auto& c : cases) {
    // One recorder serves all cases, so the calls of the previous scene must go first.
    host.calls.clear();
    QWidget w;
    SceneRun r;
    r.run(host.driver, c.scene, &w);
    ASSERT_TRUE(wait_until([&] { return r.done; })) << c.scene;
    EXPECT_EQ(host.calls, c.calls) << c.scene;
  }
}
