// Times the reader on the demo's 3,000-paragraph transcript (item 9): the
// core's document build, the first painted screen after opening it, a find
// that matches across the whole text, and the jump to its last match.
// Prints the median of several rounds in milliseconds.
#include <QApplication>
#include <QElapsedTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "client/engine.h"
#include "library/reader_body.h"
#include "library/reader_page.h"
#include "model/app_model.h"
#include "reader/document.h"
#include "reader/minimap_model.h"

using namespace velmora;

namespace {

// Drives a real reader against the demo engine and prints median timings. The transcript is
// fetched once, outside the timers, and shared by all rounds. Each round first times the core
// functions on that copy, then builds a new window and reader and times opening, find and jump
// through the widget. Event loop turns stand in for waiting, and explicit repaints put the
// painting inside the measured spans.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  // With seven rounds this is index 3, the true middle. An even count takes the upper of the two
  // middle values, index 2 of 4, and an empty list gives 0.
  return v.empty() ? 0 : v[v.size() / 2];
}

// Tests the condition before running any events, so one that already holds returns at once. False
// means the limit passed first.
bool spin_until(const std::function<bool()>& done, int limit_ms = 10000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > limit_ms) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

double ms(const QElapsedTimer& t) { return static_cast<double>(t.nsecsElapsed()) / 1e6; }

}  // namespace

int main(int argc, char** argv) {
  // Has to come before QApplication, which picks its platform plugin when constructed. A platform
  // the caller has set is kept.
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  AppModel model(EngineSource::demo_mode(DemoMode::Still));
  model.start_engine();
  if (!spin_until([&] { return model.ready() && model.request_client(); })) {
    std::fprintf(stderr, "the demo engine did not start\n");
    return 1;
  }
  TranscriptView view;
  engine::transcript(*model.request_client(), 9).then([&](CallResult<TranscriptView> r) {
    if (r.ok()) view = r.value();
  });
  spin_until([&] { return !view.paragraphs.empty(); });
  const char* word = "the";

  const int rounds = 7;
  std::vector<double> build, query, minimap, open, find, jump;
  std::size_t matches = 0;
  for (int round = 0; round < rounds; ++round) {
    QElapsedTimer t;
    t.start();
    auto doc = document_from_transcript(view, {}, true);
    build.push_back(ms(t));
    t.restart();
    auto found = document_with_query(*doc, word);
    query.push_back(ms(t));
    t.restart();
    auto mm = readerview::build_minimap_model(*doc);
    minimap.push_back(ms(t));

    // Local to the round, so the window takes its reader with it at the end and the next round
    // opens into a fresh one.
    QWidget window;
    auto* v = new QVBoxLayout(&window);
    v->setContentsMargins(0, 0, 0, 0);
    auto* page = static_cast<ReaderPage*>(make_reader(&model, {}, &window));
    v->addWidget(page);
    window.resize(1100, 720);
    window.show();
    QApplication::processEvents();

    // Open: from the request to the first screen painted with it.
    t.restart();
    page->showTranscript(9, {});
    spin_until([&] { return page->state().doc() != nullptr; });
    // repaint() paints before it returns, where update() would only queue the work and leave it
    // out of the time.
    window.repaint();
    open.push_back(ms(t));

    page->openFind();
    QApplication::processEvents();
    // Restarted here so that showing the find bar is not counted in the search.
    t.restart();
    page->setFindQuery(word);
    window.repaint();
    find.push_back(ms(t));
    matches = page->state().match_count();

    t.restart();
    page->findStep(-1);  // right after a search: the last match
    window.repaint();
    jump.push_back(ms(t));
    if (!page->body()->itemRect(page->body()->itemCount() - 1) && round == 0)
      std::fprintf(stderr, "note: the last match's paragraph is not the last item\n");
  }
  std::printf("transcript: %zu paragraphs; find \"%s\": %zu matches\n", view.paragraphs.size(), word, matches);
  std::printf("core document build     %8.2f ms\n", median(build));
  std::printf("core find document      %8.2f ms\n", median(query));
  std::printf("core minimap model      %8.2f ms\n", median(minimap));
  std::printf("open to first paint     %8.2f ms\n", median(open));
  std::printf("find over the whole text%8.2f ms\n", median(find));
  std::printf("jump to the last match  %8.2f ms\n", median(jump));
  return 0;
}
