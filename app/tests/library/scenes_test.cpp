// Each Library scene shows what its name promises; the pictures are kept
// under test-output/library for a person to look at.
#include "library/library_prefs.h"
#include "library/library_scenes.h"
#include "library_support.h"
#include "scene/scene.h"
#include "ui/layers.h"

namespace velmora {
namespace {

using test::LibraryWindow;
using testing::wait_until;

// Plays one scene to its end and gives false if the engine never gets ready or `done` is not set
// within 15 seconds. The driver and `done` are locals that the callback relies on, so the wait has
// to happen in here, before they go out of scope.
bool run_named(LibraryWindow& w, const std::string& name) {
  if (!wait_until([&] { return w.model->ready(); })) return false;
  // The frame's host, as the program fills it.
  scene::Driver scenes;
  scene::Host& host = scenes.host;
  // A window without a workspace answers false instead of being dereferenced.
  host.show_page = [](QWidget* window, AppPage page) {
    Workspace* ws = Workspace::of(window);
    if (!ws) return false;
    ws->setPage(page);
    return true;
  };
  host.dispatch = [](QWidget*, std::string_view) { return false; };
  fill_library_scene_host(host);
  bool done = false;
  scenes.run(
      name, w.window.get(), w.model.get(), [] { return false; }, [&] { done = true; });
  return wait_until([&] { return done; }, std::chrono::seconds(15));
}

class LibraryScenes : public ::testing::Test {
 protected:
  // Preferences are process-wide and kept in memory here, so one test's settings don't reach the
  // next.
  void SetUp() override { set_library_prefs(std::make_unique<MemoryLibraryPrefs>()); }
};

TEST_F(LibraryScenes, EachShowsItsScreen) {
  struct Case {
    const char* name;
    DemoMode mode;
    std::function<void(LibraryWindow&)> check;
  };
  const Case cases[] = {
      {"library", DemoMode::Still,
       [](LibraryWindow& w) {
         EXPECT_EQ(w.summary(), "9 transcripts · Newest first");
         EXPECT_TRUE(w.find<QWidget>("library-rows")->isVisible());
       }},
      {"library-empty", DemoMode::Empty, [](LibraryWindow& w) { EXPECT_TRUE(w.page()->emptyShown()); }},
      {"library-groups", DemoMode::Still,
       [](LibraryWindow& w) {
         EXPECT_TRUE(w.find<QWidget>("library-groups-list")->isVisible())
             << w.summary().toStdString() << " page " << static_cast<int>(w.workspace()->page()) << " group "
             << library_prefs().group_library();
       }},
      {"search", DemoMode::Still,
       [](LibraryWindow& w) { EXPECT_EQ(w.text("library-summary"), "3 of 9 mention “cache”"); }},
      {"deleted", DemoMode::Still,
       [](LibraryWindow& w) {
         // One of the nine transcripts in the still library is gone, and at least one toast is up.
         EXPECT_EQ(w.summary(), "8 transcripts · Newest first");
         EXPECT_GE(w.workspace()->toasts()->count(), 1);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp runs once for the whole table, so each case replaces the preferences itself, before
    // its window is built. Otherwise a setting changed by one scene would carry over to the next.
    set_library_prefs(std::make_unique<MemoryLibraryPrefs>());
    LibraryWindow w(c.mode);
    // A scene that doesn't finish ends the whole test, while a failed check only records itself,
    // so its picture is still saved.
    ASSERT_TRUE(run_named(w, c.name));
    c.check(w);
    test::save_grab(w.window.get(), QString("scene-%1").arg(c.name));
  }
}

}  // namespace
}  // namespace velmora
