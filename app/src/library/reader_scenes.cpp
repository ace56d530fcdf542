// The reader's scenes: a timed transcript, the untimed one, the long one,
// find with its matches, find stepped on, and a transcript opened from a
// library search with its terms marked.
#include "library/library_scenes.h"

#include <QApplication>

#include "client/engine.h"
#include "library/reader_page.h"
#include "model/app_model.h"
#include "scene/scene.h"
#include "workspace/pages.h"
#include "workspace/workspace.h"

namespace velmora::scene {
namespace {

ReaderPage* reader_of(QWidget* window) {
  if (!window) return nullptr;
  for (ReaderPage* r : window->findChildren<ReaderPage*>())
    if (r->isVisible()) return r;
  return nullptr;
}

bool reader_settled(QWidget* window) {
  ReaderPage* r = reader_of(window);
  return r && r->state().doc() && !r->isLoading();
}

// The newest transcript, asked of the engine directly (the demo answers at
// once).
std::optional<std::int64_t> first_id(AppModel* model) {
  auto client = model ? model->request_client() : nullptr;
  if (!client) return std::nullopt;
  std::optional<std::int64_t> id;
  engine::recent(*client, 0).then([&](CallResult<LibraryPage> r) {
    if (r.ok() && !r.value().items.empty()) id = r.value().items.front().id;
  });
  return id;
}

// Opens a transcript through the Library page, and in the reader itself
// when the page can't (no list row for it).
Step open_transcript(std::function<std::optional<std::int64_t>(Context&)> pick, std::vector<TermView> terms = {}) {
  return run([pick = std::move(pick), terms](Context& c) -> Failure {
    const auto id = pick(c);
    if (!id) return std::string("no transcript to open");
    Workspace* ws = Workspace::of(c.window.data());
    if (ws && terms.empty()) {
      if (LibraryPageApi* lib = ws->libraryApi()) lib->openTranscript(*id);
    }
    QApplication::processEvents();
    ReaderPage* r = reader_of(c.window.data());
    if (!r) return std::string("the reader is not there");
    if (!r->state().selected() || *r->state().selected() != *id || !terms.empty()) r->showTranscript(*id, terms);
    return std::nullopt;
  });
}

Step on_reader(std::function<void(ReaderPage&)> fn) {
  return run([fn = std::move(fn)](Context& c) -> Failure {
    ReaderPage* r = reader_of(c.window.data());
    if (!r) return std::string("the reader is not there");
    fn(*r);
    return std::nullopt;
  });
}

bool reader_there(QWidget* window) { return reader_of(window) != nullptr; }

Steps opened(std::function<std::optional<std::int64_t>(Context&)> pick, std::vector<TermView> terms = {}) {
  return Steps{show_page(AppPage::Library),
               wait_until(reader_there),
               wait(200),
               open_transcript(std::move(pick), std::move(terms)),
               wait_until(reader_settled),
               wait(300)};
}

auto first = [](Context& c) { return first_id(c.model); };
auto fixed(std::int64_t id) {
  return [id](Context&) -> std::optional<std::int64_t> { return id; };
}

}  // namespace
}  // namespace velmora::scene

namespace velmora {

void add_reader_scenes() {
  using namespace scene;
  add_scene("reader", [] { return opened(first); });
  add_scene("reader-untimed", [] { return opened(fixed(8)); });
  add_scene("reader-long", [] { return opened(fixed(9)); });
  add_scene("find", [] {
    Steps s = opened(first);
    s.push_back(on_reader([](ReaderPage& r) {
      r.openFind();
      r.setFindQuery("cache");
    }));
    s.push_back(wait(300));
    return s;
  });
  add_scene("find-next", [] {
    Steps s = opened(first);
    s.push_back(on_reader([](ReaderPage& r) {
      r.openFind();
      r.setFindQuery("cache");
      for (int i = 0; i < 5; ++i) r.findStep(1);
    }));
    s.push_back(wait(300));
    return s;
  });
  add_scene("reader-search", [] { return opened(first, {TermView{"cache", false}}); });
}

}  // namespace velmora
