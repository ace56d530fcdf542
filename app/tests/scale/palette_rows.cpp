// The command palette over a big library: Ctrl+K until the transcripts are
// listed, with the UI-thread stall probe running, the app's resident memory
// over two openings, and the engine's whole-index request (all transcripts
// with excerpts, one line) as the anchor. The library is written by the
// engine's own library code and served by the real engine program.
#include <QDir>
#include <QLineEdit>
#include <QMainWindow>
#include <QTemporaryDir>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "startup/app_start.h"
#include "base/context.h"
#include "library/library.h"
#include "model/app_model.h"
#include "model/calls.h"
#include "palette/palette_view.h"
#include "scale_bench.h"
#include "engine_link/engine_source.h"
#include "ui/layers.h"
#include "workspace/workspace.h"

namespace scale_bench {

namespace {

// Adds transcripts numbered [from, to) with a dozen ordinary paragraphs each
// (about 1.6 kB of text, so every excerpt is long).
bool add_transcripts(const std::string& path, int from, int to) {
  auto lib = ::library::open_library(path);
  if (!lib.ok()) {
    std::fprintf(stderr, "can't open the library: %s\n", lib.error().message().c_str());
    return false;
  }
  auto ctx = base::Context::background();
  auto base = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
  for (int i = from; i < to; ++i) {
    ::library::LibraryTranscript t;
    t.title = "Talk " + std::to_string(i) + ": " + word(i) + " and " + word(i * 7 + 3);
    t.channel = "Channel " + std::to_string(i % 50);
    t.source = "https://example.com/v/" + std::to_string(i);
    t.sourceKind = "url";
    t.language = "en";
    t.model = "base";
    t.duration = std::chrono::milliseconds(60000 + (i % 120) * 30000);
    t.transcribed = ::library::in_local_zone(base - std::chrono::minutes(to - i));
    if (i % 5 == 0) t.tldr = "A short summary of " + word(i) + " and " + word(i + 1) + ".";
    for (int p = 0; p < 12; ++p) {
      t.paragraphs.push_back({"In this part we talk about " + word(i + p) + ", " + word(i * 3 + p) + " and " +
                                  word(i * 5 + p) + " with more words to make a paragraph of ordinary length.",
                              std::chrono::milliseconds(p * 30000)});
    }
    t.timed = true;
    if (auto id = lib->insert(ctx, t); !id.ok()) {
      std::fprintf(stderr, "can't insert: %s\n", id.error().message().c_str());
      return false;
    }
  }
  (void)lib->close();
  return true;
}

double rss_mb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

struct Opening {
  double listed_ms = -1;  // -1: never listed within the limit
  double whole_ms = -1;   // until the index holds every transcript
  double max_gap_ms = 0;
  double rss_after_mb = 0;
};

bool transcripts_listed(velmora::Workspace* ws) {
  velmora::PaletteCard* card = velmora::open_palette_card(ws);
  return card && card->groupTitles().contains("Recent transcripts");
}

// Ctrl+K on a palette state that starts empty or holds the last list; the
// time until the open palette lists transcripts. `fresh` drops the kept list
// first, so a reply must arrive before anything is listed.
Opening open_once(velmora::Workspace* ws, bool fresh, int limit_ms, std::size_t count) {
  velmora::PaletteState* st = velmora::PaletteState::of(ws);
  if (fresh) st->index = std::make_shared<std::vector<velmora::IndexEntry>>();
  StallProbe probe;
  Opening o;
  QElapsedTimer t;
  probe.start();
  t.start();
  ws->handleAction(velmora::ActionId::OpenPalette);
  if (spin_until([&] { return transcripts_listed(ws); }, limit_ms)) o.listed_ms = ms(t);
  if (spin_until([&] { return st->index->size() >= count && !st->freshness.reading(); }, limit_ms)) o.whole_ms = ms(t);
  // Whatever the engine still sends for this opening lands while the probe runs.
  QElapsedTimer settle;
  settle.start();
  while (settle.elapsed() < 1500) QApplication::processEvents(QEventLoop::AllEvents, 5);
  probe.stop();
  o.max_gap_ms = probe.max_gap_ms();
  ws->dialogLayer()->close();
  QApplication::processEvents();
  o.rss_after_mb = rss_mb();
  return o;
}

// The whole index with excerpts in one reply: what every opening asked
// for. 0 when no answer came (a reply longer than the client reads).
double whole_index_round_trip(velmora::AppModel& model) {
  auto client = model.request_client();
  std::vector<double> took;
  for (int i = 0; i < 3; ++i) {
    auto done = std::make_shared<bool>(false);
    QElapsedTimer t;
    t.start();
    velmora::send_request(*client, "indexEntries", nullptr, [done](velmora::RawOutcome) { *done = true; });
    if (!spin_until([&] { return *done; }, 15000)) return 0;
    took.push_back(ms(t));
  }
  return median(took);
}

void run_size(const std::string& db, int count, int limit_ms, Table& table) {
  velmora::AppModel::Options options;
  options.source = velmora::EngineSource::program();
  options.source.arguments = {"--db", db};
  options.app_path = VELMORA_APP_PROGRAM;
  velmora::AppModel model(options);
  velmora::AppModel::set_instance(&model);
  QMainWindow window;
  auto* ws = new velmora::Workspace(&model, velmora::workspace_parts(), &window);
  window.setCentralWidget(ws);
  window.resize(1100, 720);
  window.show();
  model.start_engine();
  if (!spin_until([&] { return model.ready(); }, 30000)) {
    std::fprintf(stderr, "the engine did not start\n");
    return;
  }
  // Let the pages' own first requests settle.
  QElapsedTimer settle;
  settle.start();
  while (settle.elapsed() < 1500) QApplication::processEvents(QEventLoop::AllEvents, 5);

  const std::string n = count >= 1000 ? std::to_string(count / 1000) + "k" : std::to_string(count);
  const double rss0 = rss_mb();
  const std::size_t all = static_cast<std::size_t>(count);
  const Opening first = open_once(ws, true, limit_ms, all);
  const Opening second = open_once(ws, false, limit_ms, all);
  const Opening third = open_once(ws, false, limit_ms, all);
  // After a library change the kept list shows while the index is read
  // again; three rounds, so the last two show whether memory keeps growing.
  Opening changed[3];
  for (Opening& o : changed) {
    emit model.libraryChanged();
    o = open_once(ws, false, limit_ms, all);
  }

  // Typing a query that matches no transcript: every key scans the whole index.
  double worst_key = 0;
  {
    ws->handleAction(velmora::ActionId::OpenPalette);
    spin_until([&] { return transcripts_listed(ws); }, limit_ms);
    if (velmora::PaletteCard* card = velmora::open_palette_card(ws)) {
      QString typed;
      for (QChar c : QString("zqxv")) {
        typed += c;
        QElapsedTimer k;
        k.start();
        card->input()->setText(typed);
        emit card->input()->textEdited(typed);
        QApplication::processEvents();
        worst_key = std::max(worst_key, ms(k));
      }
    }
    ws->dialogLayer()->close();
    QApplication::processEvents();
  }
  const double anchor = whole_index_round_trip(model);

  std::printf("  %s: RSS %.0f MB before, %.0f / %.0f / %.0f MB after three openings\n", n.c_str(), rss0,
              first.rss_after_mb, second.rss_after_mb, third.rss_after_mb);
  table.add({"Ctrl+K at " + n + ": transcripts listed (first opening)",
             first.listed_ms < 0 ? double(limit_ms) : first.listed_ms, anchor, "ms",
             first.listed_ms < 0 ? "NEVER LISTED (limit); aim: within 1 s" : "within 1 s"});
  table.add({"Ctrl+K at " + n + ": whole index in (first opening)",
             first.whole_ms < 0 ? double(limit_ms) : first.whole_ms, anchor, "ms",
             first.whole_ms < 0 ? "NEVER (limit)" : "-"});
  table.add({"Ctrl+K at " + n + ": longest UI stall, first opening", first.max_gap_ms, anchor, "ms", "<= 50 ms"});
  table.add({"Ctrl+K at " + n + ": longest UI stall, opened again", std::max(second.max_gap_ms, third.max_gap_ms),
             anchor, "ms", "<= 50 ms"});
  table.add({"Ctrl+K at " + n + ": RSS growth, 2nd+3rd opening", third.rss_after_mb - first.rss_after_mb,
             first.rss_after_mb - rss0, "MB", "no growth (anchor: growth of the first opening)"});
  std::printf("  %s: RSS %.0f / %.0f / %.0f MB after three openings that read again\n", n.c_str(),
              changed[0].rss_after_mb, changed[1].rss_after_mb, changed[2].rss_after_mb);
  table.add({"Ctrl+K at " + n + " after a library change: longest stall",
             std::max({changed[0].max_gap_ms, changed[1].max_gap_ms, changed[2].max_gap_ms}), anchor, "ms",
             "<= 50 ms"});
  table.add({"Ctrl+K at " + n + " after a library change: index again in", changed[0].whole_ms, anchor, "ms", "-"});
  table.add({"Ctrl+K at " + n + ": RSS growth, 1st re-read (two lists at once)",
             changed[0].rss_after_mb - third.rss_after_mb, first.rss_after_mb - rss0, "MB", "-"});
  table.add({"Ctrl+K at " + n + ": RSS growth, 2nd+3rd re-read", changed[2].rss_after_mb - changed[0].rss_after_mb,
             first.rss_after_mb - rss0, "MB", "no growth"});
  table.add({"typing a query matching nothing at " + n + ": worst key", worst_key, anchor, "ms", "<= 50 ms"});

  window.close();
  model.set_quitting();
  model.finish_shutdown();
  velmora::AppModel::set_instance(nullptr);
}

}  // namespace

void palette_rows(const Options& options, Table& table) {
  const int small = options.quick ? 2000 : 20000;
  const int big = options.quick ? 5000 : 50000;
  // Fsync-bound writes go to a memory-backed folder; the reads measured are the same.
  QTemporaryDir dir = QDir("/dev/shm").exists() ? QTemporaryDir("/dev/shm/velmora-palette-XXXXXX") : QTemporaryDir();
  const std::string db = dir.path().toStdString() + "/library.db";
  qputenv("XDG_CONFIG_HOME", (dir.path() + "/config").toUtf8());
  qputenv("XDG_DATA_HOME", (dir.path() + "/data").toUtf8());
  qputenv("XDG_CACHE_HOME", (dir.path() + "/cache").toUtf8());
  std::printf("  (anchor: the whole-index request with excerpts, round trip, median of 3; 0: never answered)\n");

  QElapsedTimer t;
  t.start();
  if (!add_transcripts(db, 0, small)) return;
  std::printf("  library: %d transcripts written in %.0f ms\n", small, ms(t));
  run_size(db, small, 10000, table);
  // The freed heap of the smaller run goes back first, so the bigger run's
  // memory figures start from what is live.
  malloc_trim(0);
  t.restart();
  if (!add_transcripts(db, small, big)) return;
  std::printf("  library: %d transcripts in all, written in %.0f ms more\n", big, ms(t));
  run_size(db, big, 10000, table);
}

}  // namespace scale_bench
