// The reader with long transcripts, each row beside a QPlainTextEdit that
// holds the same text: find per key and the jump to the last match on
// 30,000 and 3,000 paragraphs, the memory left after reading a long
// transcript and opening another, and one paragraph of 1 MB without spaces.
// The transcripts are written by the engine's own library code and served
// by the real engine program.
#include <QDir>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QVBoxLayout>

#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "client/engine.h"
#include "base/context.h"
#include "library/library.h"
#include "library/minimap_view.h"
#include "library/reader_body.h"
#include "library/reader_page.h"
#include "model/app_model.h"
#include "reader/find_document.h"
#include "reader/minimap_model.h"
#include "scale_bench.h"

namespace scale_bench {
namespace {

// Four of the 24 entries are "the", the word find_rows searches for, so any stretch of text holds
// many matches.
const char* const kWords[] = {"the",   "system", "design", "river", "the",    "market", "garden", "of",
                              "music", "the",    "cache",  "and",   "energy", "school", "the",    "travel",
                              "light", "memory", "ocean",  "a",     "story",  "policy", "city",   "engine"};

// Builds paragraph i from i alone, so reader and editor can be given identical text. A paragraph
// has 30 to 46 words. The index formula walks the word list unevenly: paragraph 0 takes entries 0,
// 5, 10 and 16 and starts "the market cache light".
std::string paragraph_text(std::size_t i) {
  std::string text;
  const std::size_t words = 30 + i % 17;
  for (std::size_t w = 0; w < words; ++w) {
    if (w) text += ' ';
    text += kWords[(i * 7 + w * 5 + w / 3) % (sizeof kWords / sizeof *kWords)];
  }
  text += '.';
  return text;
}

// What write_library put in the library: the ids to open in the reader and the same texts for the
// editor. An id of 0 means the transcript was not inserted.
struct Fixture {
  std::int64_t long_id = 0, medium_id = 0, run_id = 0, other_id = 0;
  std::vector<std::string> long_paras, medium_paras;
  std::string run;
};

// Fills the library and f, then closes the library before the engine program is started on the
// same file. Returns false if the library can't be opened or any of the four inserts failed.
bool write_library(const std::string& path, const Options& o, Fixture& f) {
  auto lib = ::library::open_library(path);
  if (!lib.ok()) return false;
  auto ctx = base::Context::background();
  // Paragraphs start 12 s apart and the duration is 12 s for each plus 1 s, so every start lies
  // inside the recording. With 3000 paragraphs the last starts at 35,988 s of 36,001 s.
  auto add = [&](const std::string& title, const std::vector<std::string>& paras) -> std::int64_t {
    ::library::LibraryTranscript t;
    t.title = title;
    t.source = "/media/talks/" + title + ".mp3";
    t.sourceKind = "file";
    t.language = "en";
    t.model = "base";
    t.timed = true;
    t.duration = std::chrono::milliseconds(static_cast<std::int64_t>(paras.size()) * 12000 + 1000);
    for (std::size_t i = 0; i < paras.size(); ++i)
      t.paragraphs.push_back({paras[i], std::chrono::milliseconds(static_cast<std::int64_t>(i) * 12000)});
    auto id = lib->insert(ctx, t);
    // Turns a failed insert into id 0, which the check at the end of write_library relies on.
    return id.ok() ? *id : 0;
  };
  const std::size_t long_n = o.quick ? 10000 : 30000;
  for (std::size_t i = 0; i < long_n; ++i) f.long_paras.push_back(paragraph_text(i));
  // Shifted by 11, so the medium transcript opens with the text of the long one's twelfth
  // paragraph.
  for (std::size_t i = 0; i < 3000; ++i) f.medium_paras.push_back(paragraph_text(i + 11));
  // VELMORA_BENCH_RUN_KB sets a smaller run, for a build that takes minutes.
  const std::size_t run_bytes =
      qEnvironmentVariableIntValue("VELMORA_BENCH_RUN_KB") > 0
          ? static_cast<std::size_t>(qEnvironmentVariableIntValue("VELMORA_BENCH_RUN_KB")) * 1024
          : std::size_t{1} << 20;
  f.run.reserve(run_bytes);
  // Words are joined with no space or full stop, so there is nowhere to break a line between
  // words. The loop stops at the first word that reaches run_bytes; the longest word has six
  // letters, so the run is at most five bytes over. The 24 must stay equal to the length of
  // kWords.
  for (std::size_t i = 0; f.run.size() < run_bytes; ++i) f.run += kWords[i % 24];
  f.long_id = add("long", f.long_paras);
  f.medium_id = add("medium", f.medium_paras);
  f.run_id = add("run", {f.run});
  f.other_id = add("other", {paragraph_text(1), paragraph_text(2), paragraph_text(3)});
  (void)lib->close();
  return f.long_id && f.medium_id && f.run_id && f.other_id;
}

// What the program holds: freed heap goes back to the system first.
double rss_mb() {
  ::malloc_trim(0);
  // The second field of statm is the resident size in pages, counted here as 4096 bytes each:
  // 25,600 pages give 100 MB.
  std::ifstream in("/proc/self/statm");
  long pages = 0, resident = 0;
  in >> pages >> resident;
  return static_cast<double>(resident) * 4096.0 / (1024.0 * 1024.0);
}

// Heap bytes in use, to tell what is held from what the allocator keeps.
double heap_mb() {
  // uordblks counts the bytes handed out from the heap and hblkhd those in blocks mapped on their
  // own. Large allocations land in the second, so both are needed.
  const struct mallinfo2 m = ::mallinfo2();
  return static_cast<double>(m.uordblks + m.hblkhd) / (1024.0 * 1024.0);
}

// The blank line between paragraphs becomes a text block of its own in the editor: three
// paragraphs make five blocks.
std::string joined(const std::vector<std::string>& paras) {
  std::string out;
  for (std::size_t i = 0; i < paras.size(); ++i) {
    if (i) out += "\n\n";
    out += paras[i];
  }
  return out;
}

// The reader in a window of its own.
struct ReaderWindow {
  // The window owns the layout and the page, so page is valid just as long as this struct.
  QWidget window;
  velmora::ReaderPage* page = nullptr;
  explicit ReaderWindow(velmora::AppModel* model) {
    auto* v = new QVBoxLayout(&window);
    v->setContentsMargins(0, 0, 0, 0);
    page = static_cast<velmora::ReaderPage*>(velmora::make_reader(model, {}, &window));
    v->addWidget(page);
    window.resize(1100, 720);
    window.show();
    QApplication::processEvents();
  }
  // Asks for a transcript and runs the event loop until the page holds it. The id is compared
  // because the transcript shown before is still a document and would pass otherwise. Returns
  // false after spin_until's default of two minutes. Painting is left to the caller, which
  // repaints inside its own timing.
  bool open(std::int64_t id) {
    page->showTranscript(id, {});
    return spin_until(
        [&] { return page->state().doc() && page->state().doc()->transcript->id == id && !page->isLoading(); });
  }
};

// The anchor: a plain text editor with the same text and its own find.
struct EditorWindow {
  QWidget window;
  QPlainTextEdit* edit = nullptr;
  explicit EditorWindow(const std::string& text, bool anywhere = false) {
    auto* v = new QVBoxLayout(&window);
    v->setContentsMargins(0, 0, 0, 0);
    edit = new QPlainTextEdit(&window);
    // Lets a line break inside a word, which the run without spaces needs to wrap at all.
    if (anywhere) edit->setWordWrapMode(QTextOption::WrapAnywhere);
    v->addWidget(edit);
    window.resize(1100, 720);
    window.show();
    QApplication::processEvents();
    // The text is set once the empty window is up, and the repaint after it runs at once, so a
    // timer around the constructor covers everything up to painted text.
    edit->setPlainText(QString::fromStdString(text));
    window.repaint();
  }
  // A find bar's work in the editor: the count of every match (as "1 of
  // N" needs) and the first one selected.
  std::size_t find(const QString& q) {
    // The count runs over a fresh copy of the whole text and ignores case. Each search resumes
    // after the previous match, so matches don't overlap: "aa" is found twice in "aaaa". q must
    // not be empty, since a step of zero length would never reach the end.
    const QString text = edit->document()->toPlainText();
    std::size_t n = 0;
    for (qsizetype at = text.indexOf(q, 0, Qt::CaseInsensitive); at >= 0;
         at = text.indexOf(q, at + q.size(), Qt::CaseInsensitive))
      ++n;
    // The document's own find ignores case unless told otherwise, so it agrees with the count
    // above. A null cursor means no match, and the selection then stays where it was.
    QTextCursor c = edit->document()->find(q, QTextCursor(edit->document()));
    if (!c.isNull()) edit->setTextCursor(c);
    window.repaint();
    return n;
  }
  void last(const QString& q) {
    // Searching backward from the end finds the last match directly, without visiting the ones
    // before it.
    QTextCursor end(edit->document());
    end.movePosition(QTextCursor::End);
    QTextCursor c = edit->document()->find(q, end, QTextDocument::FindBackward);
    if (!c.isNull()) edit->setTextCursor(c);
    window.repaint();
  }
};

// Call it after stop(), which adds the final gap to the longest one. The two counts come from
// timer ticks alone.
void stall_line(const StallProbe& p) {
  std::printf("    stall probe: longest gap %.1f ms, %d over 50 ms, %d over 100 ms\n", p.max_gap_ms(),
              p.stalls_over_50(), p.stalls_over_100());
}

// Times typing "the" letter by letter and the jump to the last match, first in the reader and then
// in the editor, and adds the rows. id and paras must belong to the same transcript, or the two
// sides search different texts. If the transcript doesn't open, no row is added.
void find_rows(velmora::AppModel& model, std::int64_t id, const std::vector<std::string>& paras, const char* label,
               double aim_find, bool with_jump, const Options& o, Table& table) {
  const char* word = "the";
  std::vector<double> ours_keys, ours_set, anchor_keys, ours_jump, anchor_jump;
  std::size_t ours_n = 0, anchor_n = 0;
  StallProbe probe;
  const int rounds = o.quick ? 1 : 3;
  {
    // The block closes the reader before the editor is built, so the two windows are never up
    // together.
    ReaderWindow r(&model);
    if (!r.open(id)) return;
    // The first paint of the transcript is done before the probe starts, so the stall figures
    // cover finding and not opening.
    r.window.repaint();
    probe.start();
    for (int round = 0; round < rounds; ++round) {
      r.page->openFind();
      // Each round starts from an empty query that is already painted, so the first letter is
      // measured as a change from no matches.
      r.page->setFindQuery({});
      r.window.repaint();
      QString typed;
      for (const char* k = word; *k; ++k) {
        typed += QChar(*k);
        QElapsedTimer t;
        t.start();
        r.page->setFindQuery(typed);
        // Both figures come from one running timer: this one ends before the paint and the next
        // includes it. The summary line can then tell how much of a key is spent before painting.
        ours_set.push_back(ms(t));
        r.window.repaint();
        ours_keys.push_back(ms(t));
        // Queued work runs outside the key's own time but under the probe, so a stall it causes
        // still shows there.
        QApplication::processEvents();
      }
      ours_n = r.page->state().match_count();
      QElapsedTimer t;
      t.start();
      // One step back from where typing left the find; the table reports this as the jump to the
      // last match.
      r.page->findStep(-1);
      r.window.repaint();
      ours_jump.push_back(ms(t));
      QApplication::processEvents();
      r.page->closeFind();
    }
    // Stopped here because the parts below run back to back without the event loop and would be
    // counted as one long stall.
    probe.stop();
    // Where a key's time goes, in parts, and the jump's.
    if (auto doc = r.page->state().doc()) {
      QElapsedTimer t;
      t.start();
      auto found = velmora::readerview::find_document(*doc, word);
      const double query_ms = ms(t);
      // Not timed: the printed minimap figure is for placing the matches on a text that is already
      // built.
      const auto text = velmora::readerview::build_minimap_text(*found);
      t.restart();
      auto model_map = velmora::readerview::minimap_with_matches(text, *found);
      const double map_ms = ms(t);
      t.restart();
      // Freeing the result is timed by itself, since its cost grows with what was found.
      found.reset();
      const double drop_ms = ms(t);
      r.page->openFind();
      r.page->setFindQuery(word);
      // Painting the whole window first clears what the new query left to draw, so the two
      // repaints after it each measure one widget alone.
      r.window.repaint();
      t.restart();
      r.page->minimap()->repaint();
      const double map_paint = ms(t);
      t.restart();
      r.page->body()->viewport()->repaint();
      const double body_paint = ms(t);
      std::printf(
          "    parts of a key: find document %.1f ms, dropping it %.1f ms, minimap matches %.1f ms,"
          " minimap paint %.1f ms, body paint %.1f ms\n",
          query_ms, drop_ms, map_ms, map_paint, body_paint);
      t.restart();
      // No repaint inside this time, so it is the step itself; the body and the minimap are then
      // painted and timed apart.
      r.page->findStep(-1);
      const double step_ms = ms(t);
      t.restart();
      r.page->body()->viewport()->repaint();
      const double jump_body = ms(t);
      t.restart();
      r.page->minimap()->repaint();
      const double jump_map = ms(t);
      std::printf("    parts of the jump: step and layout %.1f ms, body paint %.1f ms, minimap paint %.1f ms\n",
                  step_ms, jump_body, jump_map);
      r.page->closeFind();
    }
  }
  {
    EditorWindow e(joined(paras));
    for (int round = 0; round < rounds; ++round) {
      QString typed;
      for (const char* k = word; *k; ++k) {
        typed += QChar(*k);
        QElapsedTimer t;
        t.start();
        // EditorWindow::find ends with a repaint, so this time runs to painted, as the reader's
        // does.
        anchor_n = e.find(typed);
        anchor_keys.push_back(ms(t));
      }
      QElapsedTimer t;
      t.start();
      e.last(typed);
      anchor_jump.push_back(ms(t));
    }
  }
  std::printf("  %s: find \"%s\": reader %zu matches, editor %zu\n", label, word, ours_n, anchor_n);
  char what[96];
  std::snprintf(what, sizeof what, "find at %s paragraphs, each key to painted", label);
  // The median is over all keys of all rounds, one-, two- and three-letter queries mixed: three
  // rounds give nine samples and the fifth smallest is taken. The comparison with 2 is exact
  // because callers pass that literal; any other aim prints "?".
  table.add({what, median(ours_keys), median(anchor_keys), "ms", aim_find == 2 ? "<= 2x the anchor" : "?"});
  std::printf("    worst key: reader %.1f ms, editor %.1f ms; of a key's median, %.1f ms before the paint\n",
              *std::max_element(ours_keys.begin(), ours_keys.end()),
              *std::max_element(anchor_keys.begin(), anchor_keys.end()), median(ours_set));
  stall_line(probe);
  if (with_jump) {
    // The buffer can be used again because the first row already copied its text into a string.
    std::snprintf(what, sizeof what, "jump to the last match, %s paragraphs", label);
    table.add({what, median(ours_jump), median(anchor_jump), "ms", "<= 3x the anchor"});
  }
}

}  // namespace

// Writes one library, starts one engine on it and measures memory, find and the long run in turn.
// The folder is declared before the model, so it is removed after the model is gone.
void reader_rows(const Options& o, Table& table) {
  QTemporaryDir dir =
      QDir("/dev/shm").exists() ? QTemporaryDir("/dev/shm/velmora-reader-bench-XXXXXX") : QTemporaryDir();
  const std::string db = dir.path().toStdString() + "/library.db";
  // Set before the model is made and the engine started, because a child process takes its
  // environment when it starts.
  qputenv("XDG_CONFIG_HOME", (dir.path() + "/config").toUtf8());
  qputenv("XDG_DATA_HOME", (dir.path() + "/data").toUtf8());
  qputenv("XDG_CACHE_HOME", (dir.path() + "/cache").toUtf8());
  Fixture f;
  if (!write_library(db, o, f)) {
    std::fprintf(stderr, "can't write the library\n");
    return;
  }
  velmora::AppModel::Options options;
  options.source = velmora::EngineSource::program();
  options.source.arguments = {"--db", db};
  options.app_path = VELMORA_APP_PROGRAM;
  velmora::AppModel model(options);
  model.start_engine();
  if (!spin_until([&] { return model.ready() && model.request_client(); }, 30000)) {
    std::fprintf(stderr, "the engine did not start\n");
    return;
  }
  const std::string long_label = std::to_string(f.long_paras.size());

  // Memory: the reader showing a small transcript, then the long one read
  // through (opened, searched, scrolled to the end), then another opened.
  {
    // The editor is measured and closed first; its growth is the anchor for the memory row.
    double editor_before = rss_mb(), editor_shown = 0;
    {
      EditorWindow e(joined(f.long_paras));
      QApplication::processEvents();
      editor_shown = rss_mb();
    }
    double before = 0, reading = 0, after = 0, heap_before = 0, heap_after = 0;
    StallProbe probe;
    {
      ReaderWindow r(&model);
      // The baseline is taken with a small transcript already shown, so the cost of the window and
      // page is in both figures and the difference is what the long transcript left behind.
      r.open(f.other_id);
      r.window.repaint();
      QApplication::processEvents();
      before = rss_mb();
      heap_before = heap_mb();
      probe.start();
      r.open(f.long_id);
      r.window.repaint();
      r.page->openFind();
      r.page->setFindQuery("the");
      r.window.repaint();
      r.page->closeFind();
      auto* body = r.page->body();
      for (int i = 0; i < 40; ++i) {
        // Each step is 45 viewport heights: 27,000 pixels for a viewport of 600. The repaint makes
        // every stop lay out and draw its paragraphs.
        body->scrollByPixels(body->viewport()->height() * 0.9 * 50);
        r.window.repaint();
      }
      // Forty steps need not reach the end of the transcript, so the last paragraph is asked for
      // by number.
      body->scrollToItem(body->itemCount() - 1, 1e9);
      r.window.repaint();
      QApplication::processEvents();
      reading = rss_mb();
      r.open(f.other_id);
      r.window.repaint();
      // The condition never holds, so this simply runs the event loop for 300 ms. Memory read
      // before that would still count objects waiting to be deleted.
      spin_until([] { return false; }, 300);  // let queued deletions run
      probe.stop();
      after = rss_mb();
      heap_after = heap_mb();
    }
    std::printf(
        "  memory: reader RSS %.0f MB before, %.0f MB reading %s paragraphs, %.0f MB after another opened;"
        " editor %.0f MB -> %.0f MB with the text shown\n",
        before, reading, long_label.c_str(), after, editor_before, editor_shown);
    std::printf("    heap in use: %.1f MB before, %.1f MB after\n", heap_before, heap_after);
    table.add({"memory kept after reading " + long_label + ", then another (growth)", after - before,
               editor_shown - editor_before, "MB", "within 10 MB of before"});
    stall_line(probe);
  }

  find_rows(model, f.long_id, f.long_paras, long_label.c_str(), 2, true, o, table);
  // The label is written out and must match the fixed count of medium paragraphs in write_library.
  find_rows(model, f.medium_id, f.medium_paras, "3000", 2, false, o, table);

  // One paragraph of 1 MB without a space: open to painted.
  {
    std::vector<double> ours;
    StallProbe probe;
    ReaderWindow r(&model);
    r.open(f.other_id);
    r.window.repaint();
    probe.start();
    for (int round = 0; round < (o.quick ? 1 : 3); ++round) {
      QElapsedTimer t;
      t.start();
      r.open(f.run_id);
      r.window.repaint();
      ours.push_back(ms(t));
      // Going back to the small transcript makes the next round load the run again; with the run
      // still shown, open() could return at once.
      r.open(f.other_id);
      r.window.repaint();
    }
    probe.stop();
    QElapsedTimer t;
    t.start();
    // This time includes making and showing the editor's window, while the reader's window is
    // already up when its timer starts.
    EditorWindow e(f.run, true);
    const double anchor = ms(t);
    const std::string what =
        "a paragraph of " + std::to_string(f.run.size() / 1024) + " KB without spaces, open to painted";
    table.add({what, median(ours), anchor, "ms", "< 100 ms"});
    stall_line(probe);
  }
}

}  // namespace scale_bench
