// The engine's runner: does the work of one job of each kind for the queue's
// worker, keeps the job gate that lets the engine stop taking jobs and wait
// for the running one, and turns a job's settings into its JobSettings.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/context.h"
#include "base/result.h"
#include "jobs/hooks.h"
#include "jobs/settings.h"
#include "summary/providers.h"
#include "queue/queue.h"
#include "settings/settings.h"
#include "transcriptfile/transcriptfile.h"

namespace runner {

// A job started after shutdown began.
inline constexpr std::string_view kind_shutting_down = "ShuttingDown";
base::Error shutting_down_error();  // "the app is shutting down"

using jobs::context_done;
using jobs::JobHooks;
using jobs::JobSettings;
using jobs::library_step_error;
using jobs::OutPath;
using jobs::RunOutcome;
using jobs::stage_error;
using jobs::wait_context;

// Admits jobs until the engine stops; drain waits for the admitted ones.
class JobGate {
 public:
  // ShuttingDown ("the app is shutting down") once stopping.
  base::Status enter();
  void leave();
  // Stops admitting; true when no job runs any more within the deadline.
  bool drain(std::chrono::nanoseconds deadline);
  bool stopping() const;
  int running() const;

 private:
  mutable std::mutex mu_;
  std::condition_variable idle_;
  bool stopping_ = false;
  int running_ = 0;
};

// The parts of a job that live in other modules. Empty slots use the real
// modules (pipeline, models, summary, library); tests put fakes in.
struct RunnerOps {
  // The transcription pipeline for one input; library_id of what it stored.
  std::function<RunOutcome(const base::Context&, const std::string& input, const JobSettings&, const JobHooks&)>
      run_pipeline;
  // For a catalogue model: whether its file is already in the models
  // folder; nothing for a name the catalogue does not know.
  std::function<std::optional<bool>(const std::string& models_dir, const std::string& model)> model_present;
  // Makes sure the model file is there (downloading it), reporting progress;
  // gives its path.
  std::function<base::Result<std::string>(const base::Context&, const std::string& models_dir,
                                          const std::string& base_url, const std::string& model,
                                          std::function<void(int64_t done, int64_t total)> progress)>
      ensure_model;
  // Summary of a stored transcript (a TLDR job): the entry's metadata is
  // shown through set_media; gives the library id.
  std::function<RunOutcome(const base::Context&, int64_t library_id, const JobSettings&, const JobHooks&)> tldr_job;
  // The summary step after an import stored its transcript.
  std::function<base::Status(const base::Context&, const JobSettings&, const JobHooks&, int64_t library_id,
                             const transcriptfile::TranscriptFile& file, const std::string& path)>
      import_tldr;
  // Stores an imported transcript file (source kind "import"); gives its id.
  std::function<base::Result<int64_t>(const base::Context&, const JobSettings&,
                                      const transcriptfile::TranscriptFile& record, const std::string& abs_path)>
      store_import;
};

struct RunnerConfig {
  std::string models_dir;
  std::string model_base_url;  // empty: the catalogue's public address
  std::optional<library::Library> library;
  int64_t threads = 0;  // 0: the hardware threads available, at least 1
  std::function<void()> on_library_changed;
  RunnerOps ops;
};

class Runner : public queue::JobRunner {
 public:
  explicit Runner(RunnerConfig config);

  queue::RunOutcome media(const base::Context& ctx, const std::string& input, const settings::Settings& settings,
                          const JobHooks& hooks) override;
  queue::RunOutcome import(const base::Context& ctx, const std::string& path, const settings::Settings& settings,
                           const JobHooks& hooks) override;
  queue::RunOutcome tldr(const base::Context& ctx, int64_t library_id, const settings::Settings& settings,
                         const JobHooks& hooks) override;

  JobGate& gate() { return gate_; }
  int64_t threads() const { return threads_; }

  // The job's JobSettings (library errors are never warnings here).
  JobSettings job_settings(const settings::Settings& s, const std::string& model_path) const;

  // The speech model's path: a file given by path is used as it is; a
  // catalogue model is downloaded when missing (the "model" stage first).
  base::Result<std::string> ensure_job_model(const base::Context& ctx, const std::string& model, const JobHooks& hooks);

  queue::RunOutcome import_transcript_file(const base::Context& ctx, const std::string& path, const JobSettings& js,
                                           const JobHooks& hooks);

 private:
  // Runs one job behind the gate and reports a changed library afterwards.
  template <class Work>
  queue::RunOutcome gated(Work&& work);

  RunnerConfig cfg_;
  int64_t threads_ = 1;
  JobGate gate_;
};

// tldrContext: "" automatic, "provider", or 2048..1048576 tokens; anything
// else automatic.
summary::ContextSetting context_choice(const std::string& text);

// The number of hardware threads available to the process, 1 when unknown.
int64_t available_threads();

}  // namespace runner
