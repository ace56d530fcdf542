#pragma once

// The one application-wide model. It owns the engine link (an EngineLink,
// which holds the children, client, generations and timers), the job list,
// the settings state, the tool and model lists and the engine status. Views
// read it, connect to its signals and call its operations; every request to
// the engine leaves through it and every reply and event lands in it.
// User-interface thread only.

#include <QObject>
#include <QString>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/timers.h"
#include "protocol/records.h"
#include "engine_link/engine_source.h"
#include "text/languages.h"
#include "transcribe/jobtext.h"

namespace velmora {

class LineSink;
class Client;

// The engine status the workspace shows.
enum class EngineStatus { Starting, Ready, Failed };

struct EngineState {
  EngineStatus status = EngineStatus::Starting;
  std::string text;         // the failure text while Failed
  std::string engine_said;  // while Failed: the engine's last standard-error line
};

// A notification the workspace shows as a toast.
struct Notice {
  std::string title;  // may be empty
  std::string message;
  std::string action_label;      // empty: no button
  std::function<void()> action;  // run at most once by the toast button
  std::string identity;          // "job-{}", "undo-{}"; empty: none
  // Job notices: the text's kind, which picks the button; the update-ready
  // notice is a Problem.
  NoticeKind kind = NoticeKind::Finished;
  int display_s = 0;   // how long it shows; 0: the usual time
  bool stays = false;  // shown until the user acts on it or closes it
};

// Requests from the model to the workspace (job notice buttons).
enum class WorkspaceRequest { ShowQueue, ShowTranscript, TranscribeAgain };

class AppModel : public QObject {
  Q_OBJECT
 public:
  struct Options {
    EngineSource source;
    // Clock and timers; QtTimers when empty.
    std::shared_ptr<Timers> timers{};
    // The application's own program path (for the engine lookup); the
    // running program's path when empty.
    std::string app_path{};
    // Tests: request lines go to this sink instead of an engine program;
    // the answers come back through deliver_line and deliver_exit.
    std::shared_ptr<LineSink> scripted_sink{};
    // Tests: wraps the demo engine's input, to see the request lines.
    std::function<std::shared_ptr<LineSink>(std::shared_ptr<LineSink>)> wrap_demo_sink{};
    // Whether new transcripts are grouped on their own (an interface
    // preference); never when empty.
    std::function<bool()> auto_grouping{};
  };

  explicit AppModel(Options options, QObject* parent = nullptr);
  explicit AppModel(EngineSource source, QObject* parent = nullptr);
  ~AppModel() override;

  // The application-wide model (set by start-up; tests may set their own).
  static AppModel* instance();
  static void set_instance(AppModel* model);

  // ---- state ----
  const EngineSource& engine_source() const;
  bool is_demo() const;
  const EngineState& engine_error() const;
  // False while a request has waited far longer than its kind takes.
  bool engine_answering() const;
  const std::string& engine_version() const;
  std::uint64_t generation() const;
  std::uint64_t call_generation() const;
  bool quitting() const;

  const std::vector<Job>& jobs() const;
  const std::vector<ToolStatus>& tools() const;
  const std::vector<ModelInfo>& models() const;
  const std::optional<std::vector<LocalProvider>>& providers() const;
  // The confirmed settings with the pending patches laid over; none before
  // the engine has sent its settings.
  std::optional<Settings> effective_settings() const;
  bool settings_loaded() const;

  bool ready() const;
  bool grouping_running() const;
  std::optional<bool> grouping_queued() const;
  bool providers_loading() const;
  bool job_notices_muted() const;
  bool settings_gate_held() const;
  std::size_t deferred_count() const;
  // Engine programs started and not yet seen to exit.
  std::size_t child_count() const;

  // The page switch writes it: job notices are muted exactly while the
  // Transcribe page is visible.
  void set_transcribe_visible(bool visible);

  // The client requests go through: set after a good handshake, empty
  // before it and after a reset.
  std::shared_ptr<Client> request_client() const;
  // The model's clock and timers (for the quit flow's time-outs).
  Timers& timers() const;

  // Runs `fn` once the engine's settings have loaded (at once when they
  // have); held-back operations run in the order they came.
  void run_when_settings_loaded(std::function<void()> fn);
  void generate_tldr_when_settings_loaded(std::int64_t id);

  // ---- engine link ----
  void start_engine();
  // "Try Again": empties the restart history, then starts the engine.
  void restart_by_hand();
  // The quit flow: set once quitting has begun.
  void set_quitting();
  // Closes every engine's input and starts its shutdown (16 s, then
  // SIGTERM, 5 s, then SIGKILL).
  void shut_down_children();
  // After the event loop has ended: closes inputs, waits up to `wait` for
  // the engines to exit, then SIGTERM, waits, SIGKILL, reaps.
  void finish_shutdown(std::chrono::milliseconds wait = std::chrono::milliseconds(5000));

  // Tests: a line of the current engine's output, and its exit.
  void deliver_line(const std::string& line);
  void deliver_exit(std::optional<int> code);

  // ---- model calls ----
  void answer_context(std::int64_t id, bool allow);
  void clear_finished();
  void confirm_job(std::int64_t id);
  void cancel_job(std::int64_t id);
  void retry_job(std::int64_t id, const std::string& tldr_model);
  void retry_job(std::int64_t id);
  void remove_job(std::int64_t id);
  void refresh_tools(bool announce);
  void load_models();
  void load_local_providers(bool start_lm_studio);
  void categorize_library(bool all);
  // Group new / regroup all through the busy flag and the queued request.
  void group_new();
  void regroup_all();
  void generate_tldr(std::int64_t id);
  // `source_word` names the inputs in the notice ("link", "file").
  void add_inputs(std::vector<std::string> inputs, std::string source_word = "link");
  void add_from_text(std::string text);
  // The entry points views use: made at once when ready, else held back.
  void queue_add_inputs(std::vector<std::string> inputs, std::string source_word = "link");
  void queue_add_from_text(std::string text);
  void change_settings(const Patch& patch);
  void reload_and_recheck();
  // Shows the message as a notice, its first character upper-cased.
  void report_error(const std::string& message);
  // The engine-stopped report.
  void report_engine_stopped();
  void notify_plain(const std::string& message);
  // Emits a notice built elsewhere (the library's "Deleted …" with Undo).
  void emit_notice(const Notice& notice);
  void refresh();

 signals:
  // Any state change: views refresh.
  void changed();
  // Model event 0: a plain notice.
  void notice(const velmora::Notice& notice);
  // Model event 1: a job notice (identity "job-{}").
  void jobNotice(const velmora::Notice& notice);
  // Model event 2: a request to the workspace.
  void workspaceEvent(velmora::WorkspaceRequest request, qint64 value);
  // Model event 3.
  void libraryChanged();
  // Model event 4.
  void jobsChanged();
  // Model event 5.
  void settingsChanged();
  // The speech model list was replaced after the handshake.
  void modelsChanged();

 public:
  struct Impl;

 private:
  std::unique_ptr<Impl> d_;
};

}  // namespace velmora
