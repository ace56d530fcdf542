#pragma once

// The model's inside, shared by its files: app_model.cpp (creation, state
// and notices), engine_link.cpp (start, handshake, events, exit, restart
// and shutdown of the engine link) and model_requests.cpp (the calls views
// make). Only those files include it.

// The core headers come before Qt's, whose keyword macros (emit, slots)
// would rewrite their parameter names.
#include "client/client.h"
#include "client/engine.h"
#include "client/replies.h"
#include "client/process.h"
#include "demo/engine.h"
#include "demo/seed.h"
#include "input/split.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "engine_link/answer_watch.h"
#include "engine_link/restart_limiter.h"
#include "engine_link/settings_gate.h"
#include "model/calls.h"
#include "transcribe/model_texts.h"
#include "model/on_ui_thread.h"
#include "protocol/records.h"
#include "base/log.h"
#include "transcribe/job_transitions.h"
#include "prefs/settings_state.h"
#include "model/app_model.h"

namespace velmora {

// Reader threads post here; the model's destructor cuts the link so a late
// line from a thread finds no model.
struct Mailbox {
  std::mutex mutex;
  AppModel* target = nullptr;
};

struct ReaderMessage {
  enum class Kind { StdoutLine, StdoutOverlong, StderrLine, Exited };
  Kind kind;
  std::string text;
  std::optional<int> code;
};

struct ChildEntry {
  std::uint64_t generation = 0;
  std::unique_ptr<EngineProcess> process;
};

// The engine link's own state; engine_link.cpp moves it between the states
// named at its top.
struct EngineLinkState {
  // Engine programs started and not yet seen to exit.
  std::vector<ChildEntry> children;
  // The generations whose shutdown has begun.
  std::vector<std::uint64_t> closing;
  RestartLimiter exit_times;
  TaskSlot replaced_timer, restart_task, demo_tick_task, hello_task;
  std::map<std::uint64_t, TaskSlot> shutdown_tasks;
  // What the client's listener queued for the event pump.
  std::shared_ptr<std::deque<EngineEvent>> events = std::make_shared<std::deque<EngineEvent>>();
  // The newest start, and the one the client talks to.
  std::uint64_t generation = 0;
  std::shared_ptr<Client> client;
  std::uint64_t client_generation = 0;
  bool quitting = false;
  std::shared_ptr<demo::DemoEngine> demo_engine;
  std::shared_ptr<std::function<void()>> demo_tick;
  // The newest engine's last standard-error line.
  std::string last_stderr;
  // Requests of the current engine waiting for their answers.
  AnswerWatch answers;
  TaskSlot answer_timer;
  std::optional<Timers::Instant> answer_due;
  bool not_answering = false;
};

struct AppModel::Impl {
  AppModel* q = nullptr;
  Options options;
  std::shared_ptr<Timers> timers;
  std::shared_ptr<Mailbox> mailbox = std::make_shared<Mailbox>();

  EngineLinkState link;

  // State.
  std::vector<Job> jobs;
  SettingsState settings;
  std::vector<ToolStatus> tools;
  std::vector<ModelInfo> models;
  std::vector<std::function<void()>> deferred_calls;
  std::vector<std::function<void()>> settings_waiters;
  std::optional<std::vector<LocalProvider>> providers;
  EngineState engine_error;
  std::string engine_version;
  SettingsGate settings_gate;
  JobStateMemory job_seen;
  std::shared_ptr<Client> ready_client;
  std::uint64_t call_generation = 0;
  bool grouping_running = false;
  std::optional<bool> grouping_queued;
  bool ready = false;
  bool providers_loading = false;
  bool job_notices_muted = true;

  // ---- helpers ----
  void notify() { emit q->changed(); }

  // Runs `fn` later on the user-interface thread, unless the model is gone.
  void post(std::function<void()> fn) { QMetaObject::invokeMethod(q, std::move(fn), Qt::QueuedConnection); }

  // A typed request's outcome, applied later on the UI thread, only while
  // the model exists.
  template <class T>
  std::function<void(CallResult<T>)> typed_task(std::function<void(AppModel::Impl&, CallResult<T>)> apply) {
    return on_ui_thread(
        q, [apply = std::move(apply)](AppModel& m, CallResult<T> outcome) { apply(*m.d_, std::move(outcome)); });
  }

  void quiet_stop(const CallError& f) {
    if (is_stopped(f)) {
      log::info(log::kModel, "a call failed as the engine stopped");
    } else {
      q->report_error(f.message());
    }
  }

  // ---- engine link ----
  void start_engine();
  // One connector per engine source; each attaches the client, or reports
  // the engine unusable and gives false.
  bool connect_demo();
  bool connect_script(std::uint64_t gen);
  bool connect_process(std::uint64_t gen);
  void hello_done(std::uint64_t gen, std::optional<Outcome<Hello, HandshakeError>> outcome);
  void handshake_follow_up();
  void engine_message(std::uint64_t gen, ReaderMessage msg);
  void engine_unusable(const std::string& message);
  void shut_down_children();
  void close_client() {
    if (link.client) {
      link.client->close();
      link.client.reset();
    }
    link.answers.clear();
    link.answer_timer.reset();
    link.answer_due.reset();
    link.not_answering = false;
  }
  std::shared_ptr<LineSink> watched(std::shared_ptr<LineSink> sink, std::uint64_t gen);
  void request_written(std::uint64_t gen, std::string_view line);
  void schedule_answer_check();
  void check_answers();
  void answer_read(std::string_view line);
  void release_gate() {
    link.replaced_timer.reset();
    settings_gate.release();
  }
  bool has_child(std::uint64_t gen) const {
    return std::any_of(link.children.begin(), link.children.end(),
                       [&](const ChildEntry& c) { return c.generation == gen; });
  }
  EngineProcess* child_of(std::uint64_t gen) {
    for (auto& c : link.children)
      if (c.generation == gen) return c.process.get();
    return nullptr;
  }
  void attach_client(std::shared_ptr<Client> port);
  void pump_events();
  void apply_event(const EngineEvent& e);

  // ---- model ----
  void reset_engine_state();
  void job_event_toast(bool initial);
  void set_tools(const CallResult<std::vector<ToolStatus>>& outcome);
  void set_models(const CallResult<std::vector<ModelInfo>>& outcome);
  void settings_reload(std::uint64_t gen, std::function<void()> then);
  // Asks for the settings by `method`; a reload the engine refuses falls
  // back to its current settings.
  void fetch_settings(std::string_view method, std::uint64_t gen, std::function<void()> then);
  void store_settings(Settings s);
  void send_settings_patch(Patch patch);
  void send_update_settings(Patch patch);
  void add_reply(const std::vector<std::string>& inputs, const std::string& source_word,
                 const CallResult<std::vector<Job>>& outcome);
  void categorize_reply(bool all, const CallResult<CategorizeResult>& outcome);
  void run_deferred();
  void run_settings_waiters() {
    auto waiters = std::move(settings_waiters);
    settings_waiters.clear();
    for (auto& w : waiters) w();
  }
  void refresh_impl();
  std::optional<Notice> job_notification(const Job& job);
  // User actions without an engine: the failed link says so.
  void report_no_engine();
};

}  // namespace velmora
