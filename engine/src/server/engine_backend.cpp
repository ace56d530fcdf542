/*
 * Implements the backend on top of the transcript library, the job queue, the runner and the
 * settings file. `open` finds the models directory and calls `build`, which wires the parts
 * together; `start_backend` then starts the queue's worker, and `stop_backend` or
 * `shutdown_backend` cancels it. Library, event sink and tool lookup sit in a shared Services
 * block that the queue's callbacks hold too. Requests either go to the queue or read and write the
 * library, and changes to library entries are announced as events. Separate mutexes guard the
 * settings, the settings file, the shutdown handle, the search state and grouping.
 */
#include "server/engine_backend.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <unordered_map>

#include "execx/execx.h"
#include "base/os.h"
#include "base/strconv.h"
#include "server/dispatch.h"
#include "server/events.h"
#include "server/links.h"
#include "library/import.h"
#include "models/models.h"
#include "filenames/filename.h"
#include "settings/store.h"
#include "summary/categorize.h"
#include "transcriptfile/transcriptfile.h"

namespace server {

using base::Context;
using base::Error;
using base::Result;
using base::Status;

// ---- tools -------------------------------------------------------------------

const std::vector<ToolRow>& pipeline_tool_rows() {
  static const std::vector<ToolRow> rows = {
      {"yt-dlp", "brew install yt-dlp",
       "curl -L https://github.com/yt-dlp/yt-dlp/releases/latest/download/yt-dlp_linux -o "
       "~/.local/bin/yt-dlp && chmod +x ~/.local/bin/yt-dlp",
       "", "winget install yt-dlp.yt-dlp"},
      {"ffmpeg", "brew install ffmpeg", "sudo apt install ffmpeg (or your distro's package)", "",
       "winget install Gyan.FFmpeg"},
      {"whisper-cli", "brew install whisper-cpp",
       "build whisper.cpp and put build/bin/whisper-cli on PATH (see README)",
       "see the Requirements section of the README, or build whisper.cpp from "
       "https://github.com/ggml-org/whisper.cpp and put whisper-cli on PATH",
       "the app comes with one; otherwise unzip whisper-bin-x64.zip from "
       "https://github.com/ggml-org/whisper.cpp/releases and put its folder on PATH"},
  };
  return rows;
}

// Works on a copy of the static pipeline rows, with the summary providers' tools after them.
// `tool_statuses` keeps this order in its result.
std::vector<ToolRow> all_tool_rows() {
  std::vector<ToolRow> rows = pipeline_tool_rows();
  for (auto& r : summary::provider_tool_rows()) rows.push_back(r);
  return rows;
}

// Linux and Windows fall back to the general hint when they have no text of their own, and an
// unrecognised platform gets it directly. The macOS text is returned as it stands, without a
// fallback.
std::string tool_hint(const ToolRow& row, std::string_view platform) {
  if (platform == "darwin") return row.macos_hint;
  if (platform == "linux") return row.linux_hint.empty() ? row.hint : row.linux_hint;
  if (platform == "windows") return row.windows_hint.empty() ? row.hint : row.windows_hint;
  return row.hint;
}

std::vector<ToolStatus> tool_statuses(std::string_view platform, const LookPath& look_path) {
  std::vector<ToolStatus> out;
  for (const auto& row : all_tool_rows()) {
    ToolStatus st;
    st.name = row.name;
    // A failed lookup is not an error: the row stays in the list with found false and an empty
    // path. The hint is filled in for found tools as well.
    auto found = look_path(row.name);
    if (found.ok()) {
      st.found = true;
      st.path = *found;
    }
    st.hint = tool_hint(row, platform);
    out.push_back(std::move(st));
  }
  return out;
}

std::vector<ToolStatus> Services::check_tools() {
  std::vector<ToolStatus> now;
  // `build` sets a locator only when no look_path was supplied, so an injected lookup goes through
  // the other branch and is asked for one name at a time.
  if (locator) {
    // One lookup for every row at once, so it can be reused whole.
    const auto rows = all_tool_rows();
    std::vector<std::string> names;
    for (const auto& row : rows) names.push_back(row.name);
    auto found = locator->locate(names);
    // Results are matched to names by index, so `names` and `found` must keep the same order. If a
    // name has no result at its index, it is looked up on its own.
    now = tool_statuses(platform, [&](std::string_view name) -> Result<std::string> {
      for (size_t i = 0; i < names.size() && i < found.size(); ++i)
        if (names[i] == name) return found[i];
      return execx::locate_tool(name);
    });
  } else {
    now = tool_statuses(platform, look_path);
  }
  bool changed = false;
  {
    // The lock covers the comparison and the swap, while the event goes out after it is released,
    // so the sink never runs with tools_mu held. Requests and the queue's probe both come through
    // here, and an unchanged list sends nothing.
    std::lock_guard lk(tools_mu);
    if (now != last_tools) {
      last_tools = now;
      changed = true;
    }
  }
  if (changed) sink.send(Event::tools_changed(now));
  return now;
}

// ---- records -----------------------------------------------------------------

namespace {

std::string date_text(const std::optional<library::DateTime>& t) {
  // A missing time gives the fixed text "0001-01-01", so the result always has the shape of a
  // date.
  if (!t) return "0001-01-01";
  using namespace std::chrono;
  // The offset is added before rounding down to a day, which gives the calendar date where the
  // transcript was made. With an offset of 7200 seconds, 23:30 UTC on 4 March becomes 01:30 on 5
  // March, so the text names the 5th.
  year_month_day ymd{floor<days>(t->instant + seconds(t->offset_seconds))};
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                     static_cast<unsigned>(ymd.day()));
}

}  // namespace

TranscriptView transcript_view(library::LibraryTranscript t) {
  // Must be worked out before the next line moves `t`, and the source with it, into the view.
  bool yt = youtube_url(t.source).has_value();
  return TranscriptView{std::move(t), yt};
}

std::string excerpt_text(const library::LibraryTranscript& t, size_t limit) {
  // The builder enforces the limit: once `add` returns false the remaining paragraphs are not
  // visited, so a long transcript costs no more than its start.
  library::ExcerptBuilder ex(limit);
  for (const auto& p : t.paragraphs)
    if (!ex.add(p.text)) break;
  return ex.take();
}

// ---- construction and stop -----------------------------------------------------

Result<std::shared_ptr<EngineBackend>> EngineBackend::open(library::Library lib, std::string settings_path,
                                                           EventSink sink, std::string platform,
                                                           BackendOptions options) {
  auto dir = models::models_dir();
  // The only failure `open` reports. Unreadable settings are handled inside `build` by falling
  // back to the defaults.
  if (!dir.ok()) return std::move(dir).error();
  std::shared_ptr<EngineBackend> b = build(std::move(lib), std::move(settings_path), std::move(sink),
                                           std::move(platform), *dir, base::getenv("HOME"), std::move(options));
  // The child PATH the first jobs run with; tools() recomputes it.
  b->options_.refresh_search_path(b->home_);
  return b;
}

// Takes the models directory and home as arguments and fills each unset option with the real
// implementation, so a caller can replace single parts. It does not start the worker; that is left
// to `start_backend`.
std::shared_ptr<EngineBackend> EngineBackend::build(library::Library lib, std::string settings_path, EventSink sink,
                                                    std::string platform, std::string models_dir, std::string home,
                                                    BackendOptions options) {
  std::shared_ptr<EngineBackend> b(new EngineBackend());
  b->settings_path_ = std::move(settings_path);
  b->models_dir_ = std::move(models_dir);
  b->home_ = std::move(home);
  if (!options.log) options.log = log_line;
  // Must be read before the next line fills look_path in, since afterwards an injected lookup and
  // the default one look the same.
  const bool real_lookup = !options.look_path;
  if (!options.look_path) options.look_path = [](std::string_view n) { return execx::locate_tool(n); };
  if (!options.refresh_search_path)
    options.refresh_search_path = [](const std::string& h) { execx::extend_child_path(h); };
  if (!options.categorize) options.categorize = summary::categorize_transcripts;
  b->options_ = std::move(options);

  auto loaded = settings::load_settings(b->settings_path_);
  if (loaded.ok()) {
    b->settings_ = *loaded;
  } else {
    // Bad settings do not keep the engine from opening: the error is logged and the defaults are
    // used. This comes after the options are stored because `log` reads the log function from
    // them.
    b->log(fmt::format("settings: {}", loaded.error().text()));
    b->settings_ = settings::default_settings(b->home_);
  }

  // The callbacks below capture this block and not the backend. They therefore stay usable as long
  // as the runner or queue holds them, and they do not keep the backend alive through a reference
  // cycle.
  auto services = std::make_shared<Services>();
  services->platform = std::move(platform);
  services->library = lib;
  services->sink = sink;
  services->look_path = b->options_.look_path;
  if (real_lookup) services->locator = std::make_shared<execx::ToolLocator>();
  b->services_ = services;

  runner::RunnerConfig rc;
  rc.models_dir = b->models_dir_;
  rc.model_base_url = b->options_.model_base_url;
  rc.library = lib;
  rc.on_library_changed = [services] { services->sink.send(Event::library_changed()); };
  rc.ops = b->options_.runner_ops;
  b->runner_ = std::make_shared<runner::Runner>(std::move(rc));

  queue::QueueConfig qc;
  qc.runner = b->runner_;
  qc.on_update = [services](const Job& job) { services->sink.send(Event::job_update(job)); };
  qc.on_removed = [services](int64_t id) { services->sink.send(Event::job_removed(id)); };
  qc.probe_tools = [services] { return services->check_tools(); };
  // Has three outcomes: an error if the lookup fails, an empty optional if the source has no
  // transcript, and otherwise the newest transcript's id with its date as text.
  qc.find_existing = [services](const std::string& input) -> Result<std::optional<queue::Existing>> {
    auto e = services->library.newest_for_source(Context::background(), input);
    if (!e.ok()) return std::move(e).error();
    if (!*e) return std::optional<queue::Existing>();
    return std::optional<queue::Existing>(queue::Existing{(*e)->id, date_text((*e)->transcribed)});
  };
  b->queue_ = queue::Queue::create(std::move(qc));
  return b;
}

void EngineBackend::log(std::string_view message) const {
  if (options_.log) options_.log(message);
}

void EngineBackend::library_changed() const { services_->sink.send(Event::library_changed()); }

void EngineBackend::start_backend(const Context& parent) {
  // Entries deleted within the last minute are spared. One deleted 90 seconds before the start is
  // purged, while one deleted 10 seconds before can still be undone. A failed purge is logged and
  // does not stop the start.
  auto cutoff = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()) -
                std::chrono::seconds(60);
  auto purged = services_->library.purge_deleted_before(Context::background(), cutoff);
  if (!purged.ok()) log(fmt::format("library: purging deleted transcripts: {}", purged.error().text()));
  auto [ctx, cancel] = Context::with_cancel(parent);
  {
    // The handle is stored before the worker starts, so a stop request that arrives right
    // afterwards can already cancel it.
    std::lock_guard lk(shutdown_mu_);
    shutdown_cancel_ = cancel;
  }
  queue_->start_worker(ctx);
}

// Copies the handle under the lock and calls it outside, so whatever cancellation sets off cannot
// block on shutdown_mu_. Before `start_backend` has run there is no handle and nothing happens.
void EngineBackend::cancel_shutdown_context() {
  std::optional<base::CancelHandle> h;
  {
    std::lock_guard lk(shutdown_mu_);
    h = shutdown_cancel_;
  }
  if (h) (*h)();
}

// The quick half of stopping: it signals and returns without waiting for the job or closing the
// library. `shutdown_backend` repeats both steps with a real wait.
void EngineBackend::stop_backend() {
  cancel_shutdown_context();
  // A zero wait only marks the gate as stopping.
  (void)runner_->gate().drain(std::chrono::nanoseconds(0));
}

// The order matters: cancel first so the job begins to end, then wait for the gate, then for the
// worker, and close the library last. The result is true only if both waits succeeded. The library
// is closed even when they did not, and a failed close is logged without changing the result.
bool EngineBackend::shutdown_backend(std::chrono::nanoseconds drain) {
  cancel_shutdown_context();
  bool drained = runner_->gate().drain(drain);
  if (!drained) log(fmt::format("the running job did not stop within {}", base::duration_text(drain)));
  // The worker may still be recording the last job's end or probing the
  // tools: nothing it uses may be torn down under it. Once cancelled it
  // ends at once unless a job still runs.
  if (drained && !queue_->wait_worker_stopped(std::chrono::seconds(2))) drained = false;
  // The library handle is shared: a job or request still using it finishes
  // its statement; later calls fail instead of touching a closed connection.
  Status st = services_->library.close();
  if (!st.ok()) log(fmt::format("library: {}", st.error().text()));
  return drained;
}

// ---- settings ----------------------------------------------------------------------

settings::Settings EngineBackend::settings() {
  // Returns a copy made under the lock, so a caller keeps a consistent set of values while another
  // request replaces them.
  std::lock_guard lk(settings_mu_);
  return settings_;
}

void EngineBackend::store_settings(settings::Settings s) {
  std::lock_guard lk(settings_mu_);
  settings_ = std::move(s);
}

Result<settings::Settings> EngineBackend::reloadSettings() {
  // Held across both the read and the store, so a reload and an update cannot interleave and leave
  // older values in memory than in the file. settings_mu_ is taken inside this lock; taking them
  // in the opposite order elsewhere could deadlock.
  std::lock_guard file_lock(settings_file_mu_);
  auto s = settings::load_settings(settings_path_);
  // On failure the settings in memory stay as they were.
  if (!s.ok()) return s;
  store_settings(*s);
  return s;
}

Result<settings::Settings> EngineBackend::updateSettings(const settings::Patch& patch) {
  std::lock_guard file_lock(settings_file_mu_);
  // The file is changed first and memory follows only on success, so a failed write does not leave
  // the engine running with values that were never saved.
  auto s = settings::update_settings_file(settings_path_, patch);
  if (!s.ok()) return s;
  store_settings(*s);
  return s;
}

// ---- tools and models --------------------------------------------------------------

std::vector<ToolStatus> EngineBackend::tools() {
  // The child PATH is the engine's own value; it is recomputed here and
  // given to every program started later, never written to the environment.
  options_.refresh_search_path(home_);
  auto list = services_->check_tools();
  // Comes after the new check and happens even when the list is unchanged, since a refreshed
  // search path can matter by itself.
  queue_->wake();
  return list;
}

std::vector<ModelInfo> EngineBackend::models() {
  std::vector<ModelInfo> out;
  for (const auto& e : models::model_entries()) {
    // Same test as the download's: a file with the ggml magic.
    out.push_back({e.alias, e.size_mb, e.speed, e.accuracy, models::model_downloaded(models_dir_, e.alias)});
  }
  return out;
}

// ---- queue -----------------------------------------------------------------------

Result<std::vector<Job>> EngineBackend::addInputs(const std::vector<std::string>& inputs, const settings::Settings& s) {
  auto valid = settings::validate_settings(s);
  if (!valid.ok()) return std::move(valid).error();
  // The queue gets the settings returned by validation, not the ones the caller sent.
  return queue_->add(inputs, *valid);
}

Result<std::vector<Job>> EngineBackend::addFromText(const std::string& text, const settings::Settings& s) {
  std::vector<std::string> links = find_links(text);
  // Settings are validated before the empty-links test, so text without links still reports bad
  // settings; with good settings it gives an empty list and no error.
  auto valid = settings::validate_settings(s);
  if (!valid.ok()) return std::move(valid).error();
  if (links.empty()) return std::vector<Job>{};
  return queue_->add(links, *valid);
}

std::vector<Job> EngineBackend::jobs() { return queue_->jobs(); }
Status EngineBackend::cancel(int64_t id) { return queue_->cancel(id); }

Status EngineBackend::answerContext(int64_t id, bool allow) {
  // The queue gives no answer here, so success means only that the reply was passed on, not that a
  // job was waiting for it.
  queue_->answer_context(id, allow);
  return {};
}

Status EngineBackend::retry(int64_t id, const std::string& tldr_model) {
  // The context setting is read from the stored settings at the moment of the retry, unlike
  // generateTLDR, which works with the settings sent in the request.
  return queue_->retry(id, tldr_model, settings().tldrContext);
}

Status EngineBackend::remove(int64_t id) { return queue_->remove(id); }
Status EngineBackend::confirm(int64_t id) { return queue_->confirm(id); }
void EngineBackend::clearFinished() { queue_->clear_finished(); }

bool EngineBackend::hasRunningJob() {
  // Works on the list the queue returned, so the answer may be out of date as soon as it is given.
  for (const auto& j : queue_->jobs())
    if (j.state == queue::JobState::Running) return true;
  return false;
}

bool EngineBackend::prepareQuit(int64_t attempt) { return queue_->prepare_quit(attempt); }
void EngineBackend::resumeQueue(int64_t attempt) { queue_->resume(attempt); }

Result<Job> EngineBackend::generateTLDR(int64_t id, const settings::Settings& s) {
  auto valid = settings::validate_settings(s);
  if (!valid.ok()) return std::move(valid).error();
  std::string title;
  // The title is optional: if the transcript cannot be read, it stays empty and the queue still
  // gets the request with the id.
  if (auto t = services_->library.get(Context::background(), id); t.ok()) title = t->title;
  return queue_->add_tldr(id, title, *valid);
}

// ---- library reads -----------------------------------------------------------------

Result<LibraryPage> EngineBackend::recent(int64_t offset) {
  Context ctx = Context::background();
  auto total = services_->library.count(ctx);
  if (!total.ok()) return std::move(total).error();
  // Pages hold up to 50 rows and a negative offset counts as 0. With 120 transcripts, offset 100
  // returns the last 20 while total still says 120. Count and page are separate reads, so a change
  // between them can make the two differ.
  auto rows = services_->library.page(ctx, 50, std::max<int64_t>(offset, 0));
  if (!rows.ok()) return std::move(rows).error();
  LibraryPage page;
  page.total = static_cast<uint64_t>(std::max<int64_t>(*total, 0));
  page.items = std::move(*rows);
  return page;
}

Result<SearchPage> EngineBackend::search(const std::string& q, int64_t seq) {
  auto [ctx, cancel] = Context::with_cancel(Context::background());
  {
    std::unique_lock lk(search_mu_);
    // Requests may arrive out of order. After seq 5 has been accepted, seq 4 is refused without
    // touching the running search, while another 5 is accepted and replaces the first.
    if (seq < search_seq_) {
      lk.unlock();
      cancel();
      return search_superseded_error();
    }
    // The stored handle may belong to a search that has already ended, since it is not cleared on
    // completion. Cancelling, storing the number and storing the new handle happen under one lock,
    // so two searches cannot both count as the latest.
    if (search_cancel_) (*search_cancel_)();
    search_seq_ = seq;
    search_cancel_ = cancel;
  }
  // Cancels this search's own context on every way out, including the early error returns below.
  struct CancelAtEnd {
    base::CancelHandle h;
    ~CancelAtEnd() { h(); }
  } at_end{cancel};

  SearchPage page;
  page.terms = library::search_terms(q);
  auto total = services_->library.count(ctx);
  if (!total.ok()) return std::move(total).error();
  page.total = static_cast<uint64_t>(std::max<int64_t>(*total, 0));
  // At most 200 hits are returned, but matched takes the search's own total. A query with 950
  // matches therefore reports 950 alongside 200 hits.
  auto found = services_->library.search(ctx, q, 200);
  if (!found.ok()) return std::move(found).error();
  page.matched = static_cast<uint64_t>(std::max<int64_t>(found->total, 0));
  page.hits = std::move(found->hits);
  return page;
}

Result<TranscriptView> EngineBackend::transcript(int64_t id) {
  auto t = services_->library.get(Context::background(), id);
  if (!t.ok()) return std::move(t).error();
  return transcript_view(std::move(*t));
}

Result<std::vector<SummaryView>> EngineBackend::indexEntries(const library::IndexSlice& slice) {
  // One read of the whole index on one connection, a few side by side.
  index_readers_.acquire();
  auto items = services_->library.index_items(Context::background(), kExcerptLimit, slice);
  index_readers_.release();
  if (!items.ok()) return std::move(items).error();
  std::vector<SummaryView> out;
  out.reserve(items->size());
  for (auto& it : *items) {
    out.push_back(SummaryView{it.id, std::move(it.title), std::move(it.channel), std::move(it.tldr),
                              std::move(it.excerpt), transcribed_text(it.transcribed)});
  }
  return out;
}

// ---- transcript actions -----------------------------------------------------------

Result<ExportView> EngineBackend::exportText(int64_t id, const std::string& format, bool timestamps) {
  // Checked before the library is read, so a bad format is reported even when the id does not
  // exist either. Past this point the format is "md" or "txt", which the renderer choice and the
  // file extension rely on.
  if (format != "md" && format != "txt")
    return Error("unknown export format " + base::quote(format), kind_unknown_export_format);
  auto t = services_->library.get(Context::background(), id);
  if (!t.ok()) return std::move(t).error();
  transcriptfile::TranscriptFile f = library::file_of(*t);
  // Asking for timestamps has no effect on a transcript without times; it is exported plain
  // instead of failing.
  bool stamps = timestamps && f.timed;
  ExportView v;
  v.content = format == "md" ? transcriptfile::render_markdown(f, f.paragraphs, stamps)
                             : transcriptfile::render_plain(f, f.paragraphs, stamps);
  v.filename = filenames::slug(t->title) + "." + format;
  return v;
}

Result<SourceTarget> EngineBackend::sourceTarget(int64_t id, int64_t at_seconds) {
  auto t = services_->library.get(Context::background(), id);
  if (!t.ok()) return std::move(t).error();
  if (t->source.empty()) return Error("the transcript has no source");
  // The order of the tests matters: a YouTube address is also a web link, so it has to be caught
  // first to get its start time. Other web links are returned unchanged, and a source that is not
  // a link counts as a path only if it was recorded as a file.
  if (auto yt = youtube_url(t->source)) return SourceTarget{"url", link_at_time(*yt, at_seconds)};
  if (base::is_web_link(t->source)) return SourceTarget{"url", t->source};
  if (t->sourceKind == "file") return SourceTarget{"path", t->source};
  return Error("the source is not a link or a local recording");
}

Status EngineBackend::delete_(int64_t id) {
  // A failure returns here, so the queue and the listeners hear of the deletion only once the
  // library has accepted it.
  BASE_TRY(services_->library.soft_delete(Context::background(), id));
  queue_->forget_library_entry(id);
  library_changed();
  return {};
}

Status EngineBackend::undo(int64_t id) {
  BASE_TRY(services_->library.undo_delete(Context::background(), id));
  // Reverses the forget step in `delete_`, and again only after the library has restored the
  // entry.
  queue_->restore_library_entry(id);
  library_changed();
  return {};
}

Status EngineBackend::purge(int64_t id) {
  BASE_TRY(services_->library.purge(Context::background(), id));
  library_changed();
  return {};
}

// ---- grouping -----------------------------------------------------------------------

Result<CategorizeResult> EngineBackend::categorize(bool all, const std::string& model) {
  // One grouping runs at a time; a second request waits here until the first has finished, and
  // then reads its rows fresh.
  std::lock_guard grouping(grouping_mu_);
  // Not tied to the engine's shutdown: a grouping that is running when the
  // app quits gets the grace the server gives every running request.
  Context ctx = Context::background();
  const library::Library& lib = services_->library;
  // The `all` flag goes through the whole method: it picks the rows, decides whether existing
  // categories are offered, and sets when the results are written.
  auto rows = lib.rows_to_group(ctx, all);
  if (!rows.ok()) return std::move(rows).error();
  settings::Settings s = settings();
  // The request's model wins, then the grouping model from the settings, then the summary model.
  // With an empty request and an empty groupingModel, tldrModel is used.
  std::string choice = !model.empty() ? model : !s.groupingModel.empty() ? s.groupingModel : s.tldrModel;

  CategorizeResult result;
  int64_t stored = 0;
  if (!rows->empty()) {
    std::vector<std::string> existing;
    // Existing categories are passed along only when part of the library is grouped. A full
    // regrouping starts with an empty list, so the old names do not steer it.
    if (!all) {
      auto cats = lib.categories(ctx);
      if (!cats.ok()) return std::move(cats).error();
      existing = std::move(*cats);
    }
    std::vector<summary::CategoryItem> items;
    for (const auto& r : *rows) items.push_back(summary::CategoryItem{r.id, r.title, r.channel, r.text});
    summary::StoreStep store = [&](const std::vector<summary::Assignment>& batch) -> Status {
      // A full regrouping writes nothing per batch, so a failure midway leaves the old categories
      // in place. A partial one saves each batch as it arrives, so finished batches survive a
      // later failure.
      if (all) return {};
      std::vector<library::CategoryAssignment> pairs;
      for (const auto& a : batch) pairs.push_back({a.id, a.category});
      auto n = lib.set_categories(ctx, pairs);
      if (!n.ok()) return std::move(n).error();
      stored += *n;
      return {};
    };
    auto assigned = options_.categorize(ctx, "claude", items, existing, choice, store);
    if (!assigned.ok()) {
      // Batches saved before the failure are real changes, so listeners are told of them even
      // though the request itself fails.
      if (stored > 0) library_changed();
      return std::move(assigned).error();
    }
    if (all) {
      // Indexed by id so each row can be matched whatever order the answers came in; if an id
      // appears twice, the later assignment wins.
      std::unordered_map<int64_t, std::string> by_id;
      for (const auto& a : *assigned) by_id[a.id] = a.category;
      std::vector<library::CategoryAssignment> pairs;
      for (const auto& r : *rows) {
        auto it = by_id.find(r.id);
        // A row without an answer is written with an empty category, not skipped, so it does not
        // keep a name from the previous grouping.
        pairs.push_back({r.id, it == by_id.end() ? std::string() : it->second});
      }
      auto n = lib.set_categories(ctx, pairs);
      if (!n.ok()) return std::move(n).error();
      stored += *n;
    }
    // Counts the assignments returned, not the rows the library reports as written; `stored` holds
    // those and only decides whether to send the event.
    result.categorized = assigned->size();
    if (stored > 0) library_changed();
  }
  // Read after the writes so the list includes new names. It also runs when there was nothing to
  // group, in which case categorized keeps its default and the caller still gets the current
  // categories.
  auto cats = lib.categories(ctx);
  if (!cats.ok()) return std::move(cats).error();
  result.categories = std::move(*cats);
  return result;
}

}  // namespace server
