/*
 * Runs queue jobs along one shared path: enter the gate, do the work, report a library change when
 * an id came back, leave the gate. A media job first resolves its speech model and then hands over
 * to the pipeline, an import reads a transcript file and stores it, and a summary job starts from
 * a library id. Steps that belong to other modules are reached through function slots, which the
 * constructor fills before a job can call them. Failures travel back as the outcome's error,
 * beside a library id that stays 0 unless there is an entry to name.
 */
#include "runner/runner.h"

#include <sched.h>
#include <sys/stat.h>

#include <cerrno>
#include <thread>
#include <utility>

#include "base/filepath.h"
#include "base/os.h"
#include "library/import.h"
#include "library/library.h"
#include "models/models.h"
#include "pipeline/pipeline.h"
#include "jobs/record.h"
#include "summary/long.h"

namespace runner {

base::Error shutting_down_error() { return base::Error("the app is shutting down", kind_shutting_down); }

// ---- gate -------------------------------------------------------------------

base::Status JobGate::enter() {
  // The test and the count share one lock, so a job is either counted before drain() closes the
  // gate or refused. Each successful enter() needs one leave(); a refused one must not call it.
  std::lock_guard<std::mutex> lk(mu_);
  if (stopping_) return runner::shutting_down_error();
  ++running_;
  return base::ok();
}

void JobGate::leave() {
  std::lock_guard<std::mutex> lk(mu_);
  // A surplus leave() is ignored instead of taking the count below 0. With two jobs running, the
  // first call goes from 2 to 1 silently and the second wakes the waiters.
  if (running_ > 0 && --running_ == 0) idle_.notify_all();
}

bool JobGate::drain(std::chrono::nanoseconds deadline) {
  std::unique_lock<std::mutex> lk(mu_);
  // Nothing clears this flag again, so a drain that runs out of time still leaves the gate closed
  // and can simply be repeated.
  stopping_ = true;
  // The wait releases mu_ while it sleeps, which lets leave() in. The condition is tested first,
  // so an idle gate gives true at once.
  return idle_.wait_for(lk, deadline, [&] { return running_ == 0; });
}

bool JobGate::stopping() const {
  std::lock_guard<std::mutex> lk(mu_);
  return stopping_;
}

int JobGate::running() const {
  std::lock_guard<std::mutex> lk(mu_);
  return running_;
}

namespace {

// Leaves the gate however the job ends.
class GateGuard {
 public:
  explicit GateGuard(JobGate& g) : g_(g) {}
  ~GateGuard() { g_.leave(); }
  GateGuard(const GateGuard&) = delete;
  GateGuard& operator=(const GateGuard&) = delete;

 private:
  JobGate& g_;
};

// Slots are filled one by one, so a config can replace a single step and keep the real modules for
// the others.
RunnerOps with_defaults(RunnerOps ops) {
  if (!ops.run_pipeline) {
    ops.run_pipeline = [](const base::Context& ctx, const std::string& input, const JobSettings& js,
                          const JobHooks& hooks) {
      auto r = pipeline::run_pipeline(ctx, input, js, hooks);
      // The id goes out together with the error, so the caller still learns of an entry when a
      // later step failed.
      return RunOutcome{r.record.library_id, std::move(r.error)};
    };
  }
  if (!ops.model_present) {
    ops.model_present = [](const std::string& dir, const std::string& model) -> std::optional<bool> {
      // An unknown name gives nothing rather than false, so ensure_job_model announces no download
      // for a model that cannot be fetched.
      if (!models::model_catalogue(model).ok()) return std::nullopt;
      return models::model_downloaded(dir, model);
    };
  }
  if (!ops.ensure_model) {
    ops.ensure_model = [](const base::Context& ctx, const std::string& dir, const std::string& base_url,
                          const std::string& model, std::function<void(int64_t, int64_t)> progress) {
      models::DownloadSettings ds;
      ds.models_dir = dir;
      if (!base_url.empty()) ds.base_url = base_url;
      ds.progress = std::move(progress);
      return models::ensure_model(ctx, ds, model);
    };
  }
  if (!ops.tldr_job) {
    ops.tldr_job = [](const base::Context& ctx, int64_t id, const JobSettings& js, const JobHooks& hooks) {
      auto r = summary::tldr_from_library(ctx, id, js, hooks);
      if (r.record.library_id != 0 && hooks.set_media) hooks.set_media(r.record.metadata());
      RunOutcome out;
      out.library_id = r.record.library_id;
      if (!r.status.ok()) out.error = r.status.error();
      return out;
    };
  }
  if (!ops.import_tldr) {
    ops.import_tldr = [](const base::Context& ctx, const JobSettings& js, const JobHooks& hooks, int64_t library_id,
                         const transcriptfile::TranscriptFile& file, const std::string& path) -> base::Status {
      pipeline::TranscriptRecord rec;
      rec.metadata() = file.metadata();
      rec.library_id = library_id;
      rec.path = path;
      return summary::generate_tldr(ctx, js, hooks, rec, summary::join_paragraphs(file.paragraphs), path);
    };
  }
  if (!ops.store_import) {
    ops.store_import = [](const base::Context& ctx, const JobSettings& js, const transcriptfile::TranscriptFile& file,
                          const std::string& abs_path) -> base::Result<int64_t> {
      if (!js.library) return base::Error("no library to import into");
      auto rec = library::record_of(file.metadata(), "import", file.paragraphs);
      rec.filePath = abs_path;
      rec.timed = file.timed;
      return js.library->insert(ctx, rec);
    };
  }
  return ops;
}

}  // namespace

int64_t available_threads() {
  // The CPUs this process may run on (taskset, cgroups), else all of them.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  unsigned n = std::thread::hardware_concurrency();
  // The standard library may answer 0 when it cannot tell, and a job needs at least one thread.
  return n == 0 ? 1 : static_cast<int64_t>(n);
}

summary::ContextSetting context_choice(const std::string& text) {
  summary::ContextSetting out;
  auto parsed = settings::parse_context_choice(text);
  // Text that does not parse falls back to the default setting: "1024" is below the range and
  // gives automatic, not 2048.
  if (!parsed) return out;
  switch (parsed->kind) {
    case settings::TldrContext::Kind::ProviderSettings: out.mode = summary::ContextSetting::Mode::provider; break;
    case settings::TldrContext::Kind::TokenCount:
      out.mode = summary::ContextSetting::Mode::fixed;
      out.tokens = parsed->tokens;
      break;
    default: break;
  }
  return out;
}

Runner::Runner(RunnerConfig config) : cfg_(std::move(config)) {
  cfg_.ops = with_defaults(std::move(cfg_.ops));
  threads_ = cfg_.threads > 0 ? cfg_.threads : available_threads();
}

JobSettings Runner::job_settings(const settings::Settings& s, const std::string& model_path) const {
  JobSettings js;
  js.context = context_choice(s.tldrContext);
  js.model_path = model_path;
  js.language = s.language;
  js.file_format = s.fileFormat;
  js.tldr_model = s.tldrModel;
  js.out_path = pipeline::out_path_in(s.folder);
  js.threads = threads_;
  js.library = cfg_.library;
  js.timestamps = s.fileTimestamps;
  // Audio is kept only beside a transcript file, so keepAudio with an empty fileFormat comes out
  // as false.
  js.keep_audio = s.keepAudio && !s.fileFormat.empty();
  js.tldr = s.tldr;
  js.has_file = !s.fileFormat.empty();
  js.library_errors_as_warnings = false;
  return js;
}

base::Result<std::string> Runner::ensure_job_model(const base::Context& ctx, const std::string& model,
                                                   const JobHooks& hooks) {
  // The flag is shared with the progress relay, so the model stage announced below is not
  // announced again when progress arrives.
  auto reported = std::make_shared<std::atomic<bool>>(false);
  bool given_by_path = false;
  // A directory that happens to be called "base" does not count, so it cannot hide the catalogue
  // model of that name. A file given by path skips the presence check but still goes through
  // ensure_model.
  if (auto st = base::stat(model); st.ok() && !st->is_dir()) given_by_path = true;
  if (!given_by_path) {
    auto present = cfg_.ops.model_present(cfg_.models_dir, model);
    if (present && !*present && !reported->exchange(true) && hooks.set_stage) { hooks.set_stage(queue::Stage::Model); }
  }
  auto relay = queue::model_progress_relay(reported, hooks.set_stage, hooks.set_model_progress, nullptr);
  return cfg_.ops.ensure_model(ctx, cfg_.models_dir, cfg_.model_base_url, model, std::move(relay));
}

template <class Work>
queue::RunOutcome Runner::gated(Work&& work) {
  // A refused job returns before the guard exists, because it was not counted and must not leave.
  if (auto st = gate_.enter(); !st.ok()) return RunOutcome{0, st.error()};
  GateGuard guard(gate_);
  RunOutcome out = work();
  // The id decides, not success: an import whose summary failed has still changed the library. The
  // guard is alive here, so drain() also waits for this callback.
  if (out.library_id != 0 && cfg_.on_library_changed) cfg_.on_library_changed();
  return out;
}

queue::RunOutcome Runner::media(const base::Context& ctx, const std::string& input, const settings::Settings& s,
                                const JobHooks& hooks) {
  return gated([&]() -> RunOutcome {
    auto model_path = ensure_job_model(ctx, s.model, hooks);
    if (!model_path.ok()) {
      // A cancelled download can fail with any text, such as a reset connection, so the context is
      // asked first.
      if (ctx.is_done()) return RunOutcome{0, base::canceled_error()};
      return RunOutcome{0, model_path.error()};
    }
    return cfg_.ops.run_pipeline(ctx, input, job_settings(s, *model_path), hooks);
  });
}

queue::RunOutcome Runner::import(const base::Context& ctx, const std::string& path, const settings::Settings& s,
                                 const JobHooks& hooks) {
  return gated([&] { return import_transcript_file(ctx, path, job_settings(s, ""), hooks); });
}

queue::RunOutcome Runner::tldr(const base::Context& ctx, int64_t library_id, const settings::Settings& s,
                               const JobHooks& hooks) {
  return gated([&] { return cfg_.ops.tldr_job(ctx, library_id, job_settings(s, ""), hooks); });
}

queue::RunOutcome Runner::import_transcript_file(const base::Context& ctx, const std::string& path,
                                                 const JobSettings& js, const JobHooks& hooks) {
  RunOutcome out;
  auto st = base::stat(path);
  if (!st.ok()) {
    // An error without a system code would give 0, which means success, so EIO stands in.
    int err = st.error().sys_errno();
    out.error = base::input_error(path, err != 0 ? err : EIO);
    return out;
  }
  auto file = transcriptfile::read_import_file(ctx, path);
  if (!file.ok()) {
    out.error = file.error();
    return out;
  }
  transcriptfile::TranscriptFile tf = std::move(file).value();
  if (hooks.set_media) hooks.set_media(tf.metadata());
  // Reported only after the file was read and parsed, so an unreadable file does not show the
  // saving stage.
  if (hooks.set_stage) hooks.set_stage(queue::Stage::Saving);

  auto abs = base::abs_path(path);
  if (!abs.ok()) {
    // With library errors set to warnings the helper gives nothing, and the job ends with id 0 and
    // no error.
    if (auto e = library_step_error(js, ctx, hooks, abs.error())) out.error = *e;
    return out;
  }
  if (tf.source.empty()) tf.source = *abs;
  if (!tf.transcribed) {
    std::chrono::system_clock::time_point mtime(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(st->mtime_ns)));
    tf.transcribed = base::json::Time::local(mtime);
  }
  auto id = cfg_.ops.store_import(ctx, js, tf, *abs);
  if (!id.ok()) {
    if (auto e = library_step_error(js, ctx, hooks, id.error())) out.error = *e;
    return out;
  }
  out.library_id = *id;
  if (js.tldr) {
    // The entry is already stored, so a failed summary returns its error with the id still set.
    auto t = cfg_.ops.import_tldr(ctx, js, hooks, out.library_id, tf, *abs);
    if (!t.ok()) out.error = t.error();
  }
  return out;
}

}  // namespace runner
