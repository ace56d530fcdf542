// The Library page's part of the scenes: it fills the scene host's library
// steps (settled, search, groups, open the n-th transcript) that the shell's
// "library", "library-empty", "library-groups" and "search" scenes use, and
// adds "deleted": a delete with its Undo notice.
#include "library/library_scenes.h"

#include "library/library_page.h"
#include "scene/scene.h"
#include "workspace/workspace.h"

namespace velmora {

namespace {

LibraryPageView* page_of(QWidget* window) {
  Workspace* ws = Workspace::of(window);
  return ws ? dynamic_cast<LibraryPageView*>(ws->libraryPage()) : nullptr;
}

bool page_ready(QWidget* window) {
  LibraryPageView* page = page_of(window);
  return page && page->isReady() && !page->listMotionRunning();
}

using namespace scene;

}  // namespace

void fill_library_scene_host(scene::Host& host) {
  if (!host.library_ready) host.library_ready = page_ready;
  if (!host.search_library) {
    host.search_library = [](QWidget* window, std::string_view query) {
      LibraryPageView* page = page_of(window);
      if (!page) return false;
      page->focusSearch();
      page->setSearchText(QString::fromUtf8(query.data(), static_cast<int>(query.size())));
      return true;
    };
  }
  if (!host.show_groups) {
    host.show_groups = [](QWidget* window) {
      LibraryPageView* page = page_of(window);
      if (!page) return false;
      page->setGrouping(true);
      return true;
    };
  }
}

void add_library_scenes() {
  using namespace scene;
  add_scene("deleted", [] {
    return Steps{show_page(AppPage::Library),
                 wait_until(page_ready),
                 run([](Context& c) -> Failure {
                   LibraryPageView* page = page_of(c.window.data());
                   if (!page) return std::string("the Library page is not there");
                   const auto& st = page->state();
                   if (st.selected) page->deleteTranscript(*st.selected, st.title_of(*st.selected).value_or(""));
                   return std::nullopt;
                 }),
                 wait(300),
                 wait_until(page_ready),
                 wait(400)};
  });
}

}  // namespace velmora
