// The Library page's scenes: the list, the empty library (with the demo's
// empty mode), the groups, a search and a delete with its Undo notice.
#include "library/library_page.h"
#include "scene/scene.h"
#include "workspace/workspace.h"

namespace velmora::scene {
namespace {

LibraryPageView* page_of(QWidget* window) {
  Workspace* ws = Workspace::of(window);
  return ws ? dynamic_cast<LibraryPageView*>(ws->libraryPage()) : nullptr;
}

bool page_ready(QWidget* window) {
  LibraryPageView* page = page_of(window);
  return page && page->isReady() && !page->listMotionRunning();
}

Step on_page(std::function<void(LibraryPageView&)> fn) {
  return run([fn = std::move(fn)](Context& c) -> Failure {
    LibraryPageView* page = page_of(c.window.data());
    if (!page) return std::string("the Library page is not there");
    fn(*page);
    return std::nullopt;
  });
}

Registration library_scene("library", [] { return Steps{show_page(1), wait_until(page_ready), wait(400)}; });

Registration library_empty("library-empty", [] {
  return Steps{show_page(1), wait_until(page_ready), wait(400)};
});

Registration library_groups("library-groups", [] {
  return Steps{show_page(1), wait_until(page_ready), on_page([](LibraryPageView& p) { p.setGrouping(true); }),
               wait(200), wait_until(page_ready), wait(400)};
});

Registration search_scene("search", [] {
  return Steps{show_page(1), wait_until(page_ready),
               on_page([](LibraryPageView& p) {
                 p.focusSearch();
                 p.setSearchText("cache");
               }),
               wait_until(page_ready), wait(400)};
});

Registration deleted_scene("deleted", [] {
  return Steps{show_page(1), wait_until(page_ready),
               on_page([](LibraryPageView& p) {
                 const auto& st = p.state();
                 if (st.selected) p.deleteTranscript(*st.selected, st.title_of(*st.selected).value_or(""));
               }),
               wait(300), wait_until(page_ready), wait(400)};
});

}  // namespace
}  // namespace velmora::scene
