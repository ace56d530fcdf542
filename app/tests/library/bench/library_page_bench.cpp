// How fast the Library page answers with a big library: 20,000 transcripts
// written by the engine's own library code into a fresh database, served by
// the real engine program. It prints
//   - reload to the first painted page of rows,
//   - a query to the painted result rows (the 160 ms typing pause left out),
//   - the engine's own search time for the same query, in process,
//   - the round trip of the `search` request alone.
// Run: QT_QPA_PLATFORM=offscreen build/app/tests/library/library_page_bench [count]

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QDir>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "startup/app_start.h"
#include "actions/menus.h"
#include "base/context.h"
#include "library/library.h"
#include "library/library_page.h"
#include "library/rows_model.h"
#include "model/app_model.h"
#include "model/calls.h"
#include "protocol/records_json.h"
#include "engine_link/engine_source.h"
#include "workspace/workspace.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

bool spin_until(const std::function<bool()>& done, int limit_ms = 120000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > limit_ms) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

const char* const kWords[] = {"system", "design", "river",  "market", "garden", "music",   "history",
                              "cache",  "energy", "school", "travel", "health", "science", "story",
                              "policy", "city",   "ocean",  "engine", "memory", "light"};

std::string word(std::size_t i) { return kWords[i % (sizeof kWords / sizeof *kWords)]; }

// Writes `count` transcripts with a few paragraphs each; one in 40 mentions
// "latency" in its text, so the query finds a few hundred.
bool make_library(const std::string& path, int count) {
  auto lib = ::library::open_library(path);
  if (!lib.ok()) {
    std::fprintf(stderr, "can't open the library: %s\n", lib.error().message().c_str());
    return false;
  }
  auto ctx = base::Context::background();
  auto base = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
  for (int i = 0; i < count; ++i) {
    ::library::LibraryTranscript t;
    t.title = "Talk " + std::to_string(i) + ": " + word(i) + " and " + word(i * 7 + 3);
    t.channel = "Channel " + std::to_string(i % 50);
    t.source = "https://example.com/v/" + std::to_string(i);
    t.sourceKind = "url";
    t.language = i % 3 ? "en" : "de";
    t.model = "base";
    t.duration = std::chrono::milliseconds(60000 + (i % 120) * 30000);
    t.transcribed = ::library::in_local_zone(base - std::chrono::minutes(i));
    for (int p = 0; p < 4; ++p) {
      std::string text = "In this part we talk about " + word(i + p) + ", " + word(i * 3 + p) + " and " +
                         word(i * 5 + p) + " with more words to make a paragraph of ordinary length.";
      if (i % 40 == 0 && p == 2) text += " The latency came down once the data stayed close.";
      t.paragraphs.push_back({text, std::chrono::milliseconds(p * 30000)});
    }
    t.timed = true;
    auto id = lib->insert(ctx, t);
    if (!id.ok()) {
      std::fprintf(stderr, "can't insert: %s\n", id.error().message().c_str());
      return false;
    }
  }
  (void)lib->close();
  return true;
}

// Counts paints of a widget.
class PaintCounter : public QObject {
 public:
  int paints = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const int count = argc > 1 ? std::atoi(argv[1]) : 20000;
  const std::string query = "latency";

  // Writing 20,000 transcripts one transaction at a time is bound by fsync;
  // a memory-backed folder keeps the setup short (the reads measured are
  // the same).
  QTemporaryDir dir = QDir("/dev/shm").exists() ? QTemporaryDir("/dev/shm/velmora-bench-XXXXXX") : QTemporaryDir();
  const std::string db = dir.path().toStdString() + "/library.db";
  qputenv("XDG_CONFIG_HOME", (dir.path() + "/config").toUtf8());
  qputenv("XDG_DATA_HOME", (dir.path() + "/data").toUtf8());
  qputenv("XDG_CACHE_HOME", (dir.path() + "/cache").toUtf8());

  auto t0 = Clock::now();
  if (!make_library(db, count)) return 1;
  std::printf("library: %d transcripts written in %.0f ms\n", count, ms_since(t0));

  // The engine's own search, in process.
  {
    auto lib = ::library::open_library(db);
    auto ctx = base::Context::background();
    double best = 1e9;
    std::size_t hits = 0;
    for (int i = 0; i < 5; ++i) {
      auto t = Clock::now();
      auto r = lib->search(ctx, query, 200);
      best = std::min(best, ms_since(t));
      if (r.ok()) hits = r->hits.size();
    }
    (void)lib->close();
    std::printf("engine search (in process, best of 5): %.1f ms, %zu hits\n", best, hits);
  }

  velmora::AppModel::Options options;
  options.source = velmora::EngineSource::program();
  options.source.arguments = {"--db", db};
  options.app_path = VELMORA_APP_PROGRAM;
  velmora::AppModel model(options);
  velmora::AppModel::set_instance(&model);
  QMainWindow window;
  auto* ws = new velmora::Workspace(&model, velmora::workspace_parts(), &window);
  window.setCentralWidget(ws);
  velmora::build_menu_bar(window.menuBar());
  window.resize(1100, 720);
  window.show();
  model.start_engine();
  if (!spin_until([&] { return model.ready(); }, 30000)) {
    std::fprintf(stderr, "the engine did not start\n");
    return 1;
  }
  ws->setPage(velmora::Workspace::Page::Library);
  auto* page = dynamic_cast<velmora::LibraryPageView*>(ws->libraryPage());
  auto* rows = window.findChild<velmora::LibraryListView*>("library-rows");
  if (!page || !rows) return 1;
  if (!spin_until([&] { return page->isReady(); })) {
    std::fprintf(stderr, "the first listing did not arrive\n");
    return 1;
  }
  PaintCounter counter;
  rows->viewport()->installEventFilter(&counter);

  // Reload to the first painted page.
  for (int round = 0; round < 3; ++round) {
    int before = counter.paints;
    auto t = Clock::now();
    page->reload();
    spin_until([&] { return page->isReady(); });
    double settled = ms_since(t);
    rows->viewport()->update();
    spin_until([&] { return counter.paints > before; }, 10000);
    std::printf("reload to painted first page: %.1f ms (reply applied at %.1f ms, %d rows)\n", ms_since(t), settled,
                rows->rowsModel()->rowCount());
  }

  // Query to painted result rows.
  for (int round = 0; round < 3; ++round) {
    page->clearSearch();
    spin_until([&] { return page->isReady(); });
    int before = counter.paints;
    auto t = Clock::now();
    page->setSearchText(QString::fromStdString(query));
    spin_until([&] { return page->isReady(); });
    double settled = ms_since(t);
    rows->viewport()->update();
    spin_until(
        [&] {
          return counter.paints > before && rows->rowsModel()->rowCount() > 0 &&
                 rows->rowsModel()->rowAt(0)->hit.has_value();
        },
        10000);
    std::printf("query to painted results: %.1f ms (reply applied at %.1f ms, %d hits shown)\n", ms_since(t), settled,
                rows->rowsModel()->rowCount());
  }

  // The search request's round trip alone (after the page's searches: the engine
  // drops a search numbered below the newest it has seen).
  {
    auto client = model.request_client();
    double best = 1e9;
    for (int i = 0; i < 5; ++i) {
      bool done = false;
      auto t = Clock::now();
      double took = 0;
      velmora::send_request(*client, "search", velmora::Json{{"q", query}, {"seq", 100000 + i}},
                            [&](velmora::RawOutcome) {
                              took = ms_since(t);
                              done = true;
                            });
      spin_until([&] { return done; });
      best = std::min(best, took);
    }
    std::printf("search request round trip (best of 5): %.1f ms\n", best);
    for (std::int64_t offset : {std::int64_t{0}, std::int64_t{count / 2}, std::int64_t{count - 50}}) {
      bool done = false;
      auto t = Clock::now();
      double took = 0;
      velmora::send_request(*client, "recent", velmora::Json{{"offset", offset}}, [&](velmora::RawOutcome) {
        took = ms_since(t);
        done = true;
      });
      spin_until([&] { return done; });
      std::printf("recent request round trip at offset %lld: %.1f ms\n", static_cast<long long>(offset), took);
    }
  }

  // Moving the selection through the loaded list.
  {
    page->clearSearch();
    spin_until([&] { return page->isReady(); });
    auto t = Clock::now();
    for (int i = 0; i < 50; ++i) page->handleAction(velmora::ActionId::SelectNext);
    QApplication::processEvents();
    std::printf("selection step: %.2f ms each\n", ms_since(t) / 50);
  }

  // The grouped view holds the whole library: every page is fetched.
  {
    auto* grouped = window.findChild<velmora::LibraryListView*>("library-groups-list");
    auto t = Clock::now();
    page->setGrouping(true);
    spin_until([&] {
      return page->state().list.recent_list.items.size() >= static_cast<std::size_t>(count) && page->isReady();
    });
    double loaded = ms_since(t);
    PaintCounter gc;
    grouped->viewport()->installEventFilter(&gc);
    grouped->viewport()->update();
    spin_until([&] { return gc.paints > 0; }, 10000);
    std::printf("grouped view, whole library loaded and painted: %.0f ms (%zu rows, %d list items)\n", ms_since(t),
                page->state().list.recent_list.items.size(), grouped->rowsModel()->rowCount());
    (void)loaded;
    auto s = Clock::now();
    for (int i = 0; i < 20; ++i) page->handleAction(velmora::ActionId::SelectNext);
    QApplication::processEvents();
    std::printf("selection step with %d rows loaded: %.2f ms each\n", count, ms_since(s) / 20);
  }

  window.close();
  model.set_quitting();
  model.finish_shutdown();
  return 0;
}
