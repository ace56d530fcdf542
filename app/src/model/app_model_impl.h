#pragma once

// The model's inside, shared by its files: app_model.cpp (creation, state
// and notices), model_engine.cpp (what the engine link tells it, and the
// handshake's follow-up) and model_requests.cpp (the calls views make). The
// link itself is an EngineLink (engine_link.h). Only those files include it.

// The core headers come before Qt's, whose keyword macros (emit, slots)
// would rewrite their parameter names.
#include "client/client.h"
#include "client/engine.h"
#include "client/replies.h"
#include "input/split.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <algorithm>

#include "model/calls.h"
#include "model/engine_link.h"
#include "transcribe/model_texts.h"
#include "model/on_ui_thread.h"
#include "protocol/records.h"
#include "base/log.h"
#include "transcribe/job_transitions.h"
#include "prefs/settings_state.h"
#include "model/app_model.h"

namespace velmora {

// The model listens to its engine link; the link is its last member, so
// that it goes first and nothing it says reaches a half-destroyed model.
struct AppModel::Impl final : EngineLink::Listener {
  Impl(AppModel* model, Options o);

  AppModel* q = nullptr;
  Options options;
  std::shared_ptr<Timers> timers;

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
  JobStateMemory job_seen;
  std::shared_ptr<Client> ready_client;
  std::uint64_t call_generation = 0;
  bool grouping_running = false;
  std::optional<bool> grouping_queued;
  bool ready = false;
  bool providers_loading = false;
  bool job_notices_muted = true;

  EngineLink link;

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

  // ---- what the link tells (model_engine.cpp) ----
  void engine_starting() override;
  void engine_ready(std::shared_ptr<Client> client, const Hello& hello) override;
  void engine_failed(const std::string& message, const std::string& engine_said) override;
  void engine_said(const std::string& line) override;
  // The loss report, with Re-add for the inputs that can be added again.
  void engine_exited() override;
  void engine_event(const EngineEvent& event) override;
  void answering_changed(bool answering) override;
  void handshake_follow_up();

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
