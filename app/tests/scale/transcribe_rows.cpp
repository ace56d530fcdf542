// The Transcribe page with a long queue, over the real engine program:
//   - 300 transcript files added at once, beside the engine importing the
//     same 300 alone over its pipes;
//   - 300 recordings added and running through a whisper-cli double, beside
//     the idle window's own timer gap;
//   - the window crossing the two-column width with 300 jobs, beside a
//     resize that stays on one side of it.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMainWindow>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "startup/app_start.h"
#include "../../../engine/src/whisper/tests/whisper_double.h"
#include "model/app_model.h"
#include "scale_bench.h"
#include "engine_link/engine_source.h"
#include "transcribe/queue_panel.h"
#include "transcribe/transcribe_page.h"
#include "workspace/workspace.h"

namespace scale_bench {
namespace {

using velmora::AppModel;
using velmora::Job;
using velmora::JobState;

// Creates the parent folders and replaces any file already at the path. exec marks the file
// runnable, as a program found through PATH has to be.
bool write(const QString& path, const QByteArray& bytes, bool exec = false) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return false;
  f.write(bytes);
  f.close();
  if (exec) f.setPermissions(f.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
  return true;
}

// A fresh HOME with the settings, the speech model and a tools folder
// first on PATH; the engine started after this inherits it.
struct Home {
  // Deleted with everything in it when Home goes, so a Home must be declared before the App that
  // uses it and so outlive it.
  QTemporaryDir dir;
  QString out, bin;
  Home() {
    const QString root = dir.path();
    out = root + "/out";
    bin = root + "/bin";
    QDir().mkpath(bin);
    // These change the whole process and stay set after Home is gone; the next Home overwrites
    // them. They must be in place before a child process starts, since it gets a copy at that
    // moment.
    setenv("HOME", (root + "/home").toUtf8().constData(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/home/.config").toUtf8().constData(), 1);
    setenv("XDG_DATA_HOME", (root + "/home/.local/share").toUtf8().constData(), 1);
    setenv("XDG_CACHE_HOME", (root + "/home/.cache").toUtf8().constData(), 1);
    // The home's own bin folder comes first, so a whisper-cli written there is found before an
    // installed one. The system folders stay on the path for ffmpeg.
    setenv("PATH", (bin + ":/usr/bin:/bin").toUtf8().constData(), 1);
    setenv("VELMORA_ENGINE", VELMORA_ENGINE_PROGRAM, 1);
    // The file name carries the model that settings() selects, "tiny"; change one and the other
    // has to follow.
    write(root + "/home/.cache/velmora/models/ggml-tiny.bin", "lmgg" + QByteArray(1024, '\0'));
    write(root + "/home/.config/velmora/settings.json", settings());
  }
  // Used both for the settings file and inside the request of engine_alone_import, so both runs
  // import with the same choices. It reads out, which the constructor therefore sets before
  // calling it.
  QByteArray settings() const {
    return R"({"model":"tiny","language":"en","tldr":false,"tldrModel":"sonnet","fileFormat":"md","folder":")" +
           out.toUtf8() + R"(","fileTimestamps":true,"keepAudio":false})";
  }
  std::vector<std::string> transcripts(int n) const {
    std::vector<std::string> files;
    for (int i = 0; i < n; ++i) {
      QString path = dir.path() + QString("/in/talk-%1.md").arg(i);
      // One arg() call fills both %1 marks, so the heading and the text carry the same number and
      // no two files are alike.
      write(path, QString("# Talk %1 about rivers and markets\n\n## Transcript\n\nHello there, this is talk %1.\n")
                      .arg(i)
                      .toUtf8());
      files.push_back(path.toStdString());
    }
    return files;
  }
  // Runs ffmpeg once for a two-second mono tone and copies the result for the rest, so 300
  // recordings cost one run of ffmpeg. take-0 is in the list whatever n is, so n should be at
  // least 1.
  std::vector<std::string> recordings(int n) const {
    const QString first = dir.path() + "/rec/take-0.wav";
    QDir().mkpath(dir.path() + "/rec");
    QProcess::execute("ffmpeg", {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                 "sine=frequency=440:duration=2", "-ac", "1", first});
    std::vector<std::string> files{first.toStdString()};
    for (int i = 1; i < n; ++i) {
      QString path = dir.path() + QString("/rec/take-%1.wav").arg(i);
      QFile::copy(first, path);
      files.push_back(path.toStdString());
    }
    return files;
  }
};

// Confirm is left out here; App::finished_jobs adds it.
bool finished(JobState s) {
  return s == JobState::Done || s == JobState::DoneWarning || s == JobState::Failed || s == JobState::Cancelled;
}

// The engine alone: one addInputs over its pipes, until every job finished.
double engine_alone_import(const Home& home, const std::vector<std::string>& files) {
  // Uses a database and settings path of its own, so nothing it imports appears in the app
  // measured later. Returns -1 if the engine doesn't start or the jobs aren't all finished in 60
  // s; Table::add then shows a ratio of 0.
  QProcess engine;
  engine.setProgram(VELMORA_ENGINE_PROGRAM);
  engine.setArguments({"-db", home.dir.path() + "/alone.db", "-settings", home.dir.path() + "/alone-settings.json"});
  engine.setProcessChannelMode(QProcess::SeparateChannels);
  engine.start();
  if (!engine.waitForStarted(10000)) return -1;
  // The array is put together by hand, two files giving ["a","b"]. Paths go in unescaped, so they
  // must hold no quotes or backslashes.
  QByteArray inputs = "[";
  for (std::size_t i = 0; i < files.size(); ++i)
    inputs += (i ? ",\"" : "\"") + QByteArray::fromStdString(files[i]) + "\"";
  inputs += "]";
  QElapsedTimer t;
  t.start();
  // A request is one line of JSON, and the newline ends it. The timer is already running, so
  // whatever the engine still does before it reads the line is part of the time.
  engine.write(R"({"id":1,"method":"addInputs","params":{"inputs":)" + inputs + R"(,"settings":)" + home.settings() +
               "}}\n");
  // A set of ids and not a counter, because a job can report more than one of the final states
  // below and must count once.
  std::set<qint64> done;
  QByteArray pending;
  while (done.size() < files.size() && t.elapsed() < 60000) {
    // Waits at most a second at a time, so the 60 s limit is checked even when the engine says
    // nothing.
    if (!engine.waitForReadyRead(1000)) continue;
    pending += engine.readAllStandardOutput();
    int nl;
    // One read can hold several lines or stop in the middle of one. Full lines are taken off the
    // front, and the rest stays in pending until more arrives.
    while ((nl = pending.indexOf('\n')) >= 0) {
      QJsonObject o = QJsonDocument::fromJson(pending.left(nl)).object();
      pending.remove(0, nl + 1);
      // The reply to the request and other events share the same stream and are passed over.
      if (o.value("event").toString() != "job:update") continue;
      QJsonObject job = o.value("data").toObject();
      const QString state = job.value("state").toString();
      // A job in confirm counts as ended, the same rule App::finished_jobs uses, so both sides of
      // the row stop at a comparable point.
      if (state == "done" || state == "failed" || state == "doneWarning" || state == "confirm")
        done.insert(job.value("id").toInteger());
    }
  }
  const double took = ms(t);
  // Closing the pipe gives the engine end of input, its cue to leave; it is killed only if it is
  // still there after 10 s.
  engine.closeWriteChannel();
  if (!engine.waitForFinished(10000)) engine.kill();
  return done.size() == files.size() ? took : -1;
}

// The app as a user has it: the workspace in a main window on the
// Transcribe page, over the real engine.
struct App {
  // Call open() first and go on only if it returned true: window is null until the model is ready,
  // and the counting methods use it unchecked. page belongs to the window.
  std::unique_ptr<AppModel> model;
  std::unique_ptr<QMainWindow> window;
  velmora::transcribe::TranscribePage* page = nullptr;
  bool open(int width) {
    model = std::make_unique<AppModel>(velmora::EngineSource::program());
    // Registered before the workspace is built, so widgets that ask for the instance while being
    // made find it.
    AppModel::set_instance(model.get());
    model->start_engine();
    // The settings are waited for as well as the engine, so the page is built with them loaded.
    // After 30 s open() gives up and leaves window and page null.
    if (!spin_until([&] { return model->ready() && model->settings_loaded(); }, 30000)) return false;
    window = std::make_unique<QMainWindow>();
    auto* ws = new velmora::Workspace(model.get(), velmora::workspace_parts(), window.get());
    window->setCentralWidget(ws);
    window->resize(width, 720);
    window->show();
    ws->setPage(velmora::Workspace::Page::Transcribe);
    page = window->findChild<velmora::transcribe::TranscribePage*>();
    QApplication::processEvents();
    return page != nullptr;
  }
  ~App() {
    // The widgets hold the model, so the window goes first, then the engine is shut down, and the
    // shared instance is cleared last. model is null if open() was never called.
    window.reset();
    if (model) model->finish_shutdown(std::chrono::milliseconds(3000));
    AppModel::set_instance(nullptr);
  }
  // Every job the page lists: the rows and the running card.
  std::size_t rows() const {
    // With 300 recordings queued and one running, this is 1 for the card and 299 for the two
    // sections. The card is counted only while visible, as it can exist with nothing running.
    std::size_t n = 0;
    if (auto* card = window->findChild<QWidget*>("running-card"); card && card->isVisible()) ++n;
    for (const char* id : {"up-next", "finished"})
      if (auto* s = window->findChild<velmora::transcribe::JobSection*>(id)) n += s->rowCount();
    return n;
  }
  std::size_t finished_jobs() const {
    std::size_t n = 0;
    // Each job adds 0 or 1. This counts the model's jobs, while rows() counts what the page shows,
    // and the page may lag behind.
    for (const Job& j : model->jobs()) n += finished(j.state) || j.state == JobState::Confirm;
    return n;
  }
};

double idle_gap_ms(int for_ms) {
  // The longest gap between ticks with nothing asked of the app: the floor that the stall figures
  // are read against.
  StallProbe probe;
  probe.start();
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < for_ms) QApplication::processEvents(QEventLoop::AllEvents, 5);
  probe.stop();
  return probe.max_gap_ms();
}

// Rows whose lines or buttons don't show: a row drawn as only its icon and
// title.
int blank_rows(QWidget* window) {
  int blank = 0;
  for (const char* id : {"up-next", "finished"}) {
    auto* s = window->findChild<QWidget*>(id);
    if (!s) continue;
    // isVisible is also false when a parent is hidden, so the lines of a hidden row count as
    // blank. The zero height catches lines that are shown but were given no room.
    for (QLabel* line : s->findChildren<QLabel*>("job-line"))
      if (!line->isVisible() || line->height() == 0) ++blank;
  }
  return blank;
}

void add_files_row(const Options& o, Table& table) {
  const int n = o.quick ? 100 : 300;
  Home home;
  std::vector<std::string> files = home.transcripts(n);
  // Finished before the app is opened, so the two engines don't compete for the machine.
  const double alone = engine_alone_import(home, files);
  App app;
  if (!app.open(1100)) {
    std::fprintf(stderr, "the app did not start\n");
    return;
  }
  StallProbe probe;
  probe.start();
  QElapsedTimer t;
  t.start();
  app.model->queue_add_inputs(files, "file");
  // Waits for both sides: all jobs finished in the model and all rows on the page. On a timeout
  // the row is still added, marked as such, with the time waited.
  const bool listed = spin_until(
      [&] { return app.finished_jobs() == static_cast<std::size_t>(n) && app.rows() == static_cast<std::size_t>(n); },
      120000);
  const double took = ms(t);
  probe.stop();
  const std::string what = "add " + std::to_string(n) + " .md files: all listed";
  table.add({what + (listed ? "" : " (TIMED OUT)"), took, alone, "ms", "within 2x the engine alone"});
  // The idle gap is measured here, after the work and with its own probe; the first probe is
  // already stopped, so its figures don't change.
  table.add({"  longest UI stall while adding", probe.max_gap_ms(), idle_gap_ms(1000), "ms",
             "< 50 ms (anchor: idle gap); " + std::to_string(probe.stalls_over_50()) + " stalls > 50 ms"});

  // The window crossing the two-column width with the queue full, then
  // back; the anchor stays on the wide side.
  std::vector<double> cross, same, whole;
  int blank = 0;
  for (int round = 0; round < (o.quick ? 2 : 4); ++round) {
    // The window starts at 1100, so both steps cross 860 and each round gives two samples. It also
    // ends at 1100, where the next loop begins.
    for (int width : {800, 1100}) {
      QElapsedTimer r;
      r.start();
      app.window->resize(width, 720);
      // Counted in the same turn as the resize: rows must not wait for a
      // later one to show their lines.
      QApplication::sendPostedEvents(nullptr, QEvent::Resize);
      QElapsedTimer count;
      count.start();
      // Keeps the worst count over all rounds, so blank lines seen after a single resize still
      // reach the table.
      blank = std::max(blank, blank_rows(app.window.get()));
      // The count is the benchmark's own work, not the window's.
      const double counting = ms(count);
      // The second pass handles what the first one queued, such as layout and paint requests that
      // follow from the resize.
      QApplication::processEvents();
      QApplication::processEvents();
      cross.push_back(ms(r) - counting);
      // Every row in the new layout's form (the rows left for later turns
      // done too).
      spin_until([&] { return !app.page->refreshDue(); }, 30000);
      QApplication::processEvents();
      whole.push_back(ms(r) - counting);
    }
    // Both widths are above 860, so the layout keeps its two columns and this is the plain cost of
    // a resize.
    for (int width : {1000, 1100}) {
      QElapsedTimer r;
      r.start();
      app.window->resize(width, 720);
      QApplication::processEvents();
      QApplication::processEvents();
      same.push_back(ms(r));
    }
  }
  table.add({"resize across 860 px with " + std::to_string(n) + " jobs", median(cross), median(same), "ms",
             "< 100 ms; " + std::to_string(blank) + " blank row lines after it"});
  table.add({"  the same until every row is in its new form", median(whole), median(same), "ms", "< 100 ms"});
}

void recordings_row(const Options& o, Table& table) {
  const int n = o.quick ? 100 : 300;
  Home home;
  whisper_test::WhisperDouble whisper;
  whisper.pieces = {{0, 1500, "Hello from the queue."}};
  whisper.step_sleep = 0.05;
  // The script is written before the app opens and takes the name whisper-cli, so the real engine
  // runs it in place of the speech program.
  write(home.bin + "/whisper-cli", QByteArray::fromStdString(whisper_test::whisper_double_script(whisper)), true);
  std::vector<std::string> files = home.recordings(n);
  App app;
  if (!app.open(1100)) {
    std::fprintf(stderr, "the app did not start\n");
    return;
  }
  // Taken before anything is queued, because jobs will be running for the rest of this function.
  const double idle = idle_gap_ms(1000);
  StallProbe probe;
  probe.start();
  QElapsedTimer t;
  t.start();
  app.model->queue_add_inputs(files, "file");
  // Jobs may already run or finish while others are added; rows() counts them in every place, so
  // the total still reaches n.
  spin_until([&] { return app.rows() == static_cast<std::size_t>(n); }, 60000);
  probe.stop();
  // Kept in variables because the next start() sets the probe back to zero.
  const double added = probe.max_gap_ms();
  const int added_over = probe.stalls_over_50();
  table.add({"add " + std::to_string(n) + " recordings: longest UI stall", added, idle, "ms",
             "< 50 ms; " + std::to_string(added_over) + " stalls > 50 ms; listed at " +
                 std::to_string(static_cast<int>(ms(t))) + " ms"});

  probe.start();
  QElapsedTimer run;
  run.start();
  // Jobs that finished during the adding are subtracted, so the row reports only those completed
  // in the measured window.
  const std::size_t before = app.finished_jobs();
  // The condition is only the clock, so this watches a fixed 10 s, or 5 s in a quick run, however
  // many jobs finish.
  spin_until([&] { return run.elapsed() > (o.quick ? 5000 : 10000); }, 20000);
  probe.stop();
  const std::size_t ran = app.finished_jobs() - before;
  table.add({"  " + std::to_string(n) + " recordings running: longest stall", probe.max_gap_ms(), idle, "ms",
             "< 50 ms; " + std::to_string(probe.stalls_over_50()) + " stalls > 50 ms; " + std::to_string(ran) +
                 " jobs finished in the window"});
  app.model->clear_finished();
}

}  // namespace

// Each part makes its own Home and App and takes them down before returning, so the second starts
// with an empty queue and one model is registered at a time.
void transcribe_rows(const Options& o, Table& table) {
  add_files_row(o, table);
  recordings_row(o, table);
}

}  // namespace scale_bench
