// The engine's one Backend: the live settings, the library, the job queue
// and its runner, the search in progress and the context that ends with the
// engine.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>
#include <vector>

#include "execx/execx.h"
#include "base/context.h"
#include "base/result.h"
#include "server/backend.h"
#include "server/transport.h"
#include "library/library.h"
#include "queue/queue.h"
#include "runner/runner.h"
#include "summary/categorize.h"
#include "summary/providers.h"

namespace server {

// A program to check and its install hints (the pipeline's three rows, then
// the providers').
using ToolRow = summary::ToolRow;
const std::vector<ToolRow>& pipeline_tool_rows();
std::vector<ToolRow> all_tool_rows();

// The hint shown for a row on a platform ("darwin", "linux", "windows").
std::string tool_hint(const ToolRow& row, std::string_view platform);

using LookPath = std::function<base::Result<std::string>(std::string_view name)>;

// The status of every row: found on the search path or not, with its hint.
std::vector<ToolStatus> tool_statuses(std::string_view platform, const LookPath& look_path);

// What the backend shares with the queue's hooks.
struct Services {
  std::string platform;
  library::Library library;
  EventSink sink;
  LookPath look_path;
  // The real lookup, which re-checks only what changed; none when a test
  // gives look_path.
  std::shared_ptr<execx::ToolLocator> locator;
  std::mutex tools_mu;
  std::vector<ToolStatus> last_tools;

  // Computes the statuses and, when they changed, keeps them and sends
  // "tools:changed" (after the lock is released).
  std::vector<ToolStatus> check_tools();
};

// Parts the tests replace; empty members use the real modules.
struct BackendOptions {
  LookPath look_path;                                                // execx::locate_tool
  std::function<void(const std::string& home)> refresh_search_path;  // execx::extend_child_path
  runner::RunnerOps runner_ops;
  std::string model_base_url;
  // Runs the topic grouping (summary::categorize_transcripts).
  std::function<base::Result<std::vector<summary::Assignment>>(
      const base::Context&, std::string_view claude_command, const std::vector<summary::CategoryItem>&,
      const std::vector<std::string>& existing, std::string_view model, const summary::StoreStep&)>
      categorize;
  LogFn log;  // log_line
};

class EngineBackend : public Backend, public std::enable_shared_from_this<EngineBackend> {
 public:
  // Works out the models folder and the home folder, builds, and sets up
  // the child search path.
  static base::Result<std::shared_ptr<EngineBackend>> open(library::Library lib, std::string settings_path,
                                                           EventSink sink, std::string platform,
                                                           BackendOptions options = {});
  static std::shared_ptr<EngineBackend> build(library::Library lib, std::string settings_path, EventSink sink,
                                              std::string platform, std::string models_dir, std::string home,
                                              BackendOptions options = {});

  // Purges old deletions, creates the shutdown context and starts the worker.
  void start_backend(const base::Context& parent);
  // Stops taking work: the shutdown context ends and no job can start.
  void stop_backend();
  // Cancels, waits up to `drain` for the running job, closes the library.
  // True when no job was left running.
  bool shutdown_backend(std::chrono::nanoseconds drain = std::chrono::seconds(10));

  settings::Settings settings() override;
  base::Result<settings::Settings> reloadSettings() override;
  base::Result<settings::Settings> updateSettings(const settings::Patch& patch) override;
  std::vector<ToolStatus> tools() override;
  std::vector<ModelInfo> models() override;
  base::Result<std::vector<Job>> addInputs(const std::vector<std::string>& inputs,
                                           const settings::Settings& s) override;
  base::Result<std::vector<Job>> addFromText(const std::string& text, const settings::Settings& s) override;
  std::vector<Job> jobs() override;
  base::Status cancel(int64_t id) override;
  base::Status answerContext(int64_t id, bool allow) override;
  base::Status retry(int64_t id, const std::string& tldr_model) override;
  base::Status remove(int64_t id) override;
  base::Status confirm(int64_t id) override;
  void clearFinished() override;
  bool hasRunningJob() override;
  bool prepareQuit(int64_t attempt) override;
  void resumeQueue(int64_t attempt) override;
  base::Result<Job> generateTLDR(int64_t id, const settings::Settings& s) override;
  base::Result<LibraryPage> recent(int64_t offset) override;
  base::Result<SearchPage> search(const std::string& q, int64_t seq) override;
  base::Result<TranscriptView> transcript(int64_t id) override;
  base::Status delete_(int64_t id) override;
  base::Status undo(int64_t id) override;
  base::Status purge(int64_t id) override;
  base::Result<SourceTarget> sourceTarget(int64_t id, int64_t at_seconds) override;
  base::Result<ExportView> exportText(int64_t id, const std::string& format, bool timestamps) override;
  base::Result<std::vector<SummaryView>> indexEntries(const library::IndexSlice& slice = {}) override;
  base::Result<CategorizeResult> categorize(bool all, const std::string& model) override;

 private:
  EngineBackend() = default;
  void log(std::string_view message) const;
  void library_changed() const;
  void store_settings(settings::Settings s);
  void cancel_shutdown_context();

  std::string settings_path_;
  std::string models_dir_;
  std::string home_;
  BackendOptions options_;
  std::shared_ptr<Services> services_;
  std::shared_ptr<runner::Runner> runner_;
  std::shared_ptr<queue::Queue> queue_;

  std::mutex search_mu_;
  int64_t search_seq_ = 0;
  std::optional<base::CancelHandle> search_cancel_;

  // Whole-index reads running at once: as many as the library keeps idle
  // connections, so concurrent calls reuse warm connections and memory
  // instead of each opening, mapping and dropping its own.
  std::counting_semaphore<64> index_readers_{2};

  std::mutex grouping_mu_;
  std::mutex settings_file_mu_;
  mutable std::mutex settings_mu_;
  settings::Settings settings_;

  mutable std::mutex shutdown_mu_;
  std::optional<base::CancelHandle> shutdown_cancel_;
};

TranscriptView transcript_view(library::LibraryTranscript t);
// The paragraphs joined by one blank, cut to at most `limit` bytes on a
// character boundary.
inline constexpr size_t kExcerptLimit = 4000;
std::string excerpt_text(const library::LibraryTranscript& t, size_t limit = kExcerptLimit);

}  // namespace server
