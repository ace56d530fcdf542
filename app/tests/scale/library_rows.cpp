// The Library page with a big library: a fresh database written by the
// engine's own library code and served by the real engine program.
//   - scrolling the plain list to its end, page by page, against a plain
//     QListView over a QStringListModel of the same titles grown 50 at a time;
//   - a library change with the whole list loaded, until the visible rows
//     are right, against one `recent` round trip;
//   - the grouped view loading the whole library, against the engine's own
//     `recent` round trips for the same pages.
#include <QDir>
#include <QMainWindow>
#include <QMenuBar>
#include <QScrollBar>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QListView>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "startup/app_start.h"
#include "actions/menus.h"
#include "base/context.h"
#include "library/library.h"
#include "library/library_page.h"
#include "library/library_prefs.h"
#include "library/rows_model.h"
#include "model/app_model.h"
#include "model/calls.h"
#include "protocol/records_json.h"
#include "scale_bench.h"
#include "engine_link/engine_source.h"
#include "workspace/workspace.h"

namespace scale_bench {
namespace {

// The database rows, the plain comparison list and the waits for a new top row all take their
// titles from here. The index in the text keeps titles distinct whatever words follow, so a wait
// for one title can't be met by another row.
std::string title_of(int i) { return "Talk " + std::to_string(i) + ": " + word(i) + " and " + word(i * 7 + 3); }

::library::LibraryTranscript transcript(int i, std::chrono::system_clock::time_point at) {
  ::library::LibraryTranscript t;
  t.title = title_of(i);
  t.channel = "Channel " + std::to_string(i % 50);
  t.source = "https://example.com/v/" + std::to_string(i);
  t.sourceKind = "url";
  // Every third transcript is German: 0, 3 and 6 are "de", while 1, 2, 4 and 5 are "en".
  t.language = i % 3 ? "en" : "de";
  t.model = "base";
  // Lengths repeat every 120 rows, from 60000 ms (one minute) at i = 0 up to 3630000 ms (60.5
  // minutes) at i = 119.
  t.duration = std::chrono::milliseconds(60000 + (i % 120) * 30000);
  t.transcribed = ::library::in_local_zone(std::chrono::time_point_cast<std::chrono::nanoseconds>(at));
  t.paragraphs.push_back({"We talk about " + word(i) + " and " + word(i * 3), std::chrono::milliseconds(0)});
  t.timed = true;
  return t;
}

// Stops at the first insert that fails. Topics are gathered on the way, because they need the ids
// that the inserts return, and are stored in one call at the end.
bool make_library(const std::string& path, int count) {
  auto lib = ::library::open_library(path);
  if (!lib.ok()) return false;
  auto ctx = base::Context::background();
  // Row 0 is an hour old and each later row is a minute older, so index order is newest first. The
  // hour also leaves room for the rows added later with the current time to land on top.
  auto base = std::chrono::system_clock::now() - std::chrono::hours(1);
  std::vector<::library::CategoryAssignment> topics;
  for (int i = 0; i < count; ++i) {
    auto t = transcript(i, base - std::chrono::minutes(i));
    auto id = lib->insert(ctx, t);
    if (!id.ok()) return false;
    // Multiples of 7 get no topic, so the grouped view also has transcripts without one. The
    // others share twelve names: row 8 gets "Topic 8" and row 13 gets "Topic 1".
    if (i % 7) topics.push_back({*id, "Topic " + std::to_string(i % 12)});
  }
  if (!lib->set_categories(ctx, topics).ok()) return false;
  (void)lib->close();
  return true;
}

// Members are destroyed in reverse order, so the model goes before the directory that holds its
// database is removed.
struct Bench {
  // On Linux /dev/shm is held in memory, which keeps disk speed out of the timings; without it Qt
  // picks the place.
  QTemporaryDir dir{QDir("/dev/shm").exists() ? QString("/dev/shm/velmora-scale-XXXXXX") : QString()};
  std::string db;
  std::unique_ptr<velmora::AppModel> model;
};

// A window over the shared model; each row gets a fresh page.
struct Window {
  // The main window owns the workspace and the lists found inside it. The raw pointers are
  // borrowed and hold only while this struct lives.
  explicit Window(velmora::AppModel* model) {
    window = std::make_unique<QMainWindow>();
    ws = new velmora::Workspace(model, velmora::workspace_parts(), window.get());
    window->setCentralWidget(ws);
    velmora::build_menu_bar(window->menuBar());
    window->resize(1100, 720);
    window->show();
    ws->setPage(velmora::Workspace::Page::Library);
    page = dynamic_cast<velmora::LibraryPageView*>(ws->libraryPage());
    rows = window->findChild<velmora::LibraryListView*>("library-rows");
    grouped = window->findChild<velmora::LibraryListView*>("library-groups-list");
  }
  std::unique_ptr<QMainWindow> window;
  velmora::Workspace* ws = nullptr;
  velmora::LibraryPageView* page = nullptr;
  velmora::LibraryListView* rows = nullptr;
  velmora::LibraryListView* grouped = nullptr;
};

// Counts transcripts in the page state, not list items, so the plain and the grouped runs share
// one measure of progress.
std::size_t loaded(const Window& w) { return w.page->state().list.recent_list.items.size(); }

// `count` sequential `recent` round trips, 50 rows apart: the engine floor.
double recent_round_trips(velmora::AppModel& model, int pages) {
  auto client = model.request_client();
  QElapsedTimer t;
  t.start();
  for (int i = 0; i < pages; ++i) {
    bool done = false;
    // The callback writes to a local of this pass, and the wait below keeps the requests one after
    // another, so the total is a sum of round trips.
    velmora::send_request(*client, "recent", velmora::Json{{"offset", i * 50}},
                          [&](velmora::RawOutcome) { done = true; });
    spin_until([&] { return done; });
  }
  return ms(t);
}

// The median of seven first-page requests, so one slow reply doesn't move the reference value.
double one_round_trip(velmora::AppModel& model) {
  std::vector<double> v;
  for (int i = 0; i < 7; ++i) v.push_back(recent_round_trips(model, 1));
  return median(v);
}

// The plain QListView grown page by page to `count` titles, scrolled to the
// end after each page.
double anchor_scroll(int count) {
  QStringListModel model;
  QListView view;
  // Equal row heights spare the view from measuring each item, which keeps the comparison list
  // cheap.
  view.setUniformItemSizes(true);
  view.setModel(&model);
  view.resize(360, 600);
  view.show();
  QElapsedTimer t;
  t.start();
  for (int start = 0; start < count; start += 50) {
    // The last page may be short: 120 titles would come as 50, 50 and 20.
    const int n = std::min(50, count - start);
    model.insertRows(model.rowCount(), n);
    for (int i = 0; i < n; ++i) model.setData(model.index(start + i), QString::fromStdString(title_of(start + i)));
    view.scrollToBottom();
    // Layout and painting happen in the event loop, so it runs inside the timed part for each
    // page.
    QApplication::processEvents();
  }
  return ms(t);
}

long rss_kb(const std::string& name) {
  // The resident size of the youngest process of that name that is ours.
  long best = 0;
  QDir proc("/proc");
  for (const QString& pid : proc.entryList(QDir::Dirs)) {
    bool ok = false;
    // Process directories have numeric names; anything else in /proc is skipped.
    pid.toInt(&ok);
    if (!ok) continue;
    // The kernel cuts comm to 15 characters, so only a name that fits, such as the 14 of
    // velmora-engine, can match exactly.
    std::ifstream comm(("/proc/" + pid + "/comm").toStdString());
    std::string c;
    std::getline(comm, c);
    if (c != name) continue;
    std::ifstream status(("/proc/" + pid + "/status").toStdString());
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("VmRSS:", 0) == 0) best = std::max(best, std::atol(line.c_str() + 6));
  }
  return best;
}

}  // namespace

// Writes a library of 10000 or 50000 transcripts, starts the engine on it and measures bare round
// trips first, since later results are set against them. The scroll block then loads the whole
// list and keeps its window open for the change test, which needs every row loaded. The grouped
// block starts over with a fresh window on the same model.
void library_rows(const Options& options, Table& table) {
  const int count = options.quick ? 10000 : 50000;
  Bench b;
  b.db = b.dir.path().toStdString() + "/library.db";
  // The three paths are set before the model exists, so settings, data and cache of this run stay
  // in the temporary directory.
  qputenv("XDG_CONFIG_HOME", (b.dir.path() + "/config").toUtf8());
  qputenv("XDG_DATA_HOME", (b.dir.path() + "/data").toUtf8());
  qputenv("XDG_CACHE_HOME", (b.dir.path() + "/cache").toUtf8());
  velmora::set_library_prefs(std::make_unique<velmora::MemoryLibraryPrefs>());
  QElapsedTimer setup;
  setup.start();
  if (!make_library(b.db, count)) {
    std::printf("library: couldn't write the library\n");
    return;
  }
  std::printf("library: %d transcripts written in %.0f ms\n", count, ms(setup));

  velmora::AppModel::Options mo;
  mo.source = velmora::EngineSource::program();
  // The engine opens the same file that make_library has just filled and closed.
  mo.source.arguments = {"--db", b.db};
  mo.app_path = VELMORA_APP_PROGRAM;
  b.model = std::make_unique<velmora::AppModel>(mo);
  velmora::AppModel& model = *b.model;
  velmora::AppModel::set_instance(&model);
  model.start_engine();
  if (!spin_until([&] { return model.ready(); }, 30000)) {
    std::printf("library: the engine did not start\n");
    return;
  }
  // Rounds up so a partial page counts: 10000 rows give 200 pages, 10001 would give 201.
  const int pages = (count + 49) / 50;
  const double floor_ms = recent_round_trips(model, pages);
  const double one_rt = one_round_trip(model);
  std::printf("engine floor: %d `recent` round trips %.0f ms; one %.2f ms\n", pages, floor_ms, one_rt);

  // ---- scrolling the plain list to its end ----
  {
    Window w(&model);
    spin_until([&] { return w.page->isReady(); });
    // Runs before the clock below starts, so its time isn't counted as the page's own.
    const double anchor = anchor_scroll(count);
    QScrollBar* bar = w.rows->verticalScrollBar();
    StallProbe probe;
    int moved = 0;
    probe.start();
    QElapsedTimer t;
    t.start();
    // Gives up after 180 seconds, so a list that stops growing can't hang the run.
    while (loaded(w) < static_cast<std::size_t>(count) && t.elapsed() < 180000) {
      bar->setValue(bar->maximum());
      QApplication::processEvents();
      // Read once the jump to the end has been handled, so a different value after the next page
      // loads means the view moved by itself.
      const int at = bar->value();
      const std::size_t before = loaded(w);
      spin_until([&] { return loaded(w) > before || t.elapsed() > 180000; }, 10000);
      QApplication::processEvents();
      // Nobody scrolled: the view should stay where it was.
      if (bar->value() != at) ++moved;
    }
    const double took = ms(t);
    probe.stop();
    std::printf("  scroll to the end: %zu rows, the view moved by itself %d times, longest stall %.0f ms\n", loaded(w),
                moved, probe.max_gap_ms());
    // The limit is only printed beside the result: an anchor of 400 ms and a floor of 900 ms would
    // show 1700 ms.
    table.add({"scroll the Library list to the end, " + std::to_string(count / 1000) + "k", took, anchor, "ms",
               "<= 2x anchor + round trips (" + std::to_string(static_cast<int>(2 * anchor + floor_ms)) +
                   " ms); the view never moves"});

    // ---- a library change with the list loaded ----
    {
      // The newest transcript shows at the top of the list.
      auto top_title_is = [&](const std::string& want) {
        auto* m = w.rows->rowsModel();
        return m->rowCount() > 0 && m->rowAt(0)->summary.title == want;
      };
      // A second connection writes straight to the database, past the engine, which is why the
      // code below emits libraryChanged itself.
      auto lib = ::library::open_library(b.db);
      std::vector<double> took_rows, took_all;
      double worst_gap = 0;
      for (int round = 0; round < 3; ++round) {
        // Indexes from count upwards are unused, so each round waits for a title that can't be on
        // screen already.
        const int i = count + round;
        auto ctx = base::Context::background();
        auto t = transcript(i, std::chrono::system_clock::now());
        (void)lib->insert(ctx, t);
        const std::string want = title_of(i);
        StallProbe p2;
        p2.start();
        QElapsedTimer c;
        // Starts after the insert and before the signal, so the write is left out and slots that
        // run during the emit are counted.
        c.start();
        emit model.libraryChanged();
        spin_until([&] { return top_title_is(want); }, 60000);
        took_rows.push_back(ms(c));
        // The same clock runs on, so this time includes the wait for the top row.
        spin_until([&] { return w.page->isReady(); }, 60000);
        took_all.push_back(ms(c));
        p2.stop();
        worst_gap = std::max(worst_gap, p2.max_gap_ms());
      }
      // A change while the reload of the one before is still fetching.
      {
        auto ctx = base::Context::background();
        // Offsets 10 and 11 stay clear of the three rounds above, which used 0 to 2.
        auto first = transcript(count + 10, std::chrono::system_clock::now());
        (void)lib->insert(ctx, first);
        emit model.libraryChanged();
        // The condition is never true, so this just runs the event loop for 300 ms and lets the
        // first reload get under way.
        spin_until([] { return false; }, 300);
        auto second_one = transcript(count + 11, std::chrono::system_clock::now());
        (void)lib->insert(ctx, second_one);
        const std::string want = title_of(count + 11);
        QElapsedTimer c;
        c.start();
        emit model.libraryChanged();
        spin_until([&] { return top_title_is(want); }, 60000);
        const double second = ms(c);
        spin_until([&] { return w.page->isReady(); }, 60000);
        std::printf("  library change during a reload: visible rows right in %.0f ms, all back in %.0f ms\n", second,
                    ms(c));
      }
      (void)lib->close();
      std::printf("  library change: whole list back in %.0f ms (median), longest stall %.0f ms\n", median(took_all),
                  worst_gap);
      table.add({"library change, list loaded, visible rows right", median(took_rows), one_rt, "ms", "<= 100 ms"});
    }
  }

  // ---- the grouped view ----
  {
    Window w(&model);
    spin_until([&] { return w.page->isReady(); });
    // Taken from the page because the change test added five rows: 10000 written means 10005 to
    // load.
    const std::size_t total = static_cast<std::size_t>(w.page->state().list.recent_list.total);
    StallProbe probe;
    probe.start();
    QElapsedTimer t;
    t.start();
    double half = 0;
    w.page->setGrouping(true);
    spin_until(
        [&] {
          // Zero means not reached yet, so only the first crossing is kept. Similar times for both
          // halves show that loading grows linearly.
          if (half == 0 && loaded(w) >= total / 2) half = ms(t);
          return loaded(w) >= total && w.page->isReady();
        },
        240000);
    // repaint draws at once instead of queuing an update, so the first full drawing falls inside
    // the measured time.
    w.grouped->viewport()->repaint();
    const double took = ms(t);
    probe.stop();
    std::printf(
        "  grouped: %zu rows, %d list items; first half %.0f ms, second half %.0f ms; longest stall %.0f ms;"
        " engine RSS %ld MB\n",
        loaded(w), w.grouped->rowsModel()->rowCount(), half, took - half, probe.max_gap_ms(),
        rss_kb("velmora-engine") / 1024);
    table.add({"grouped view, " + std::to_string(count / 1000) + "k, all loaded and drawn", took, floor_ms, "ms",
               "<= 2x the engine floor, linear"});
    w.page->setGrouping(false);
  }

  // Both windows are gone by now, so none of their widgets still uses the model. The shared
  // instance is cleared before b destroys the model on return, or it would dangle.
  model.set_quitting();
  model.finish_shutdown();
  velmora::AppModel::set_instance(nullptr);
}

}  // namespace scale_bench
