// The model's side of the engine link: what it does when the link starts
// an engine, has shaken hands with it, gives up, loses it or brings one of
// its events; and the handshake's follow-up.
#include "model/app_model_impl.h"

namespace velmora {

using namespace std::chrono_literals;

namespace {

bool is_finished_state(JobState s) {
  return s == JobState::Done || s == JobState::DoneWarning || s == JobState::Failed || s == JobState::Cancelled;
}

}  // namespace

void AppModel::start_engine() { d_->link.start(); }
void AppModel::restart_by_hand() { d_->link.restart_by_hand(); }
void AppModel::set_quitting() { d_->link.set_quitting(); }
void AppModel::shut_down_children() { d_->link.shut_down_children(); }
void AppModel::finish_shutdown(std::chrono::milliseconds wait) { d_->link.finish_shutdown(wait); }
void AppModel::deliver_line(const std::string& line) { d_->link.deliver_line(line); }
void AppModel::deliver_exit(std::optional<int> code) { d_->link.deliver_exit(code); }

// ---------------------------------------------------------------------------
// What the link tells

void AppModel::Impl::engine_starting() {
  reset_engine_state();
  engine_error = {EngineStatus::Starting, {}, {}};
  notify();
}

void AppModel::Impl::engine_ready(std::shared_ptr<Client> client, const Hello& hello) {
  reset_engine_state();
  ready_client = std::move(client);
  engine_version = hello.version;
  engine_error = {EngineStatus::Ready, {}, {}};
  notify();
  handshake_follow_up();
}

void AppModel::Impl::engine_failed(const std::string& message, const std::string& engine_said) {
  reset_engine_state();
  engine_error = {EngineStatus::Failed, message, engine_said};
  notify();
}

void AppModel::Impl::engine_said(const std::string& line) {
  // An engine that failed at once may say why after the link gave up.
  if (engine_error.status == EngineStatus::Failed) {
    engine_error.engine_said = line;
    notify();
  }
}

void AppModel::Impl::engine_exited() {
  std::vector<std::string> readd;
  std::size_t lost = 0;
  for (const auto& j : jobs) {
    if (!model_texts::is_unfinished(j)) continue;
    ++lost;
    if (j.kind == JobKind::Media || j.kind == JobKind::Import) readd.push_back(j.input);
  }
  if (lost == 0) return;
  Notice n;
  n.message = model_texts::loss_report(lost);
  // Its button is the only way back to the lost work: it waits for the user.
  n.stays = true;
  if (!readd.empty()) {
    n.action_label = "Re-add";
    QPointer<AppModel> weak(q);
    n.action = [weak, readd] {
      if (weak) weak->queue_add_inputs(readd, "input");
    };
  }
  emit q->notice(n);
}

void AppModel::Impl::engine_event(const EngineEvent& event) {
  if (auto* u = std::get_if<JobUpdate>(&event)) {
    const Job& job = u->job;
    std::optional<Job> previous;
    auto it = std::find_if(jobs.begin(), jobs.end(), [&](const Job& j) { return j.id == job.id; });
    if (it != jobs.end()) {
      previous = *it;
      *it = job;
    } else {
      jobs.push_back(job);
    }
    job_event_toast(false);
    // A speech model finished downloading, or a media job just finished:
    // the model list may have changed.
    bool model_done = previous && previous->stage == Stage::Model && job.stage != Stage::Model;
    bool media_finished = job.kind == JobKind::Media && is_finished_state(job.state) &&
                          (!previous || !is_finished_state(previous->state));
    if (model_done || media_finished) q->load_models();
  } else if (auto* r = std::get_if<JobRemoved>(&event)) {
    const auto id = r->id;
    jobs.erase(std::remove_if(jobs.begin(), jobs.end(), [&](const Job& j) { return j.id == id; }), jobs.end());
    job_event_toast(false);
  } else if (std::holds_alternative<LibraryChanged>(event)) {
    emit q->libraryChanged();
  } else if (auto* t = std::get_if<ToolsChanged>(&event)) {
    tools = t->tools;
    notify();
  }
}

void AppModel::Impl::answering_changed(bool) { notify(); }

// ---------------------------------------------------------------------------
// The handshake's follow-up

// Jobs, tools and models are asked for at once and applied in that order,
// whatever order the answers come in (each reply is awaited only once the
// one before it is applied); then the settings, then the refresh. An answer
// for an engine replaced meanwhile is dropped, and so are the ones after it.
void AppModel::Impl::handshake_follow_up() {
  using Tools = std::vector<ToolStatus>;
  using Models = std::vector<ModelInfo>;
  const std::uint64_t gen = call_generation;
  auto jobs = await_reply<std::vector<Job>>(ready_client->call("jobs", nullptr));
  auto tools = std::make_shared<Reply<Tools>>(await_reply<Tools>(ready_client->call("tools", nullptr)));
  auto models = std::make_shared<Reply<Models>>(await_reply<Models>(ready_client->call("models", nullptr)));
  auto apply_models = [gen](Impl& m, CallResult<Models> listed) {
    if (m.call_generation != gen) return;
    m.set_models(listed);
    emit m.q->modelsChanged();
    m.settings_reload(gen, [&m, gen] {
      if (m.call_generation != gen) return;
      m.notify();
      m.refresh_impl();
      // Ready for held-back work only now, with jobs, tools, models and
      // settings in place.
      m.ready = true;
      m.notify();
      m.run_deferred();
    });
  };
  auto apply_tools = [gen, models, apply_models](Impl& m, CallResult<Tools> listed) {
    if (m.call_generation != gen) return;
    m.set_tools(listed);
    std::move(*models).then(m.typed_task<Models>(apply_models));
  };
  auto apply_jobs = [gen, tools, apply_tools](Impl& m, CallResult<std::vector<Job>> listed) {
    if (m.call_generation != gen) return;
    if (auto* fail = failure_of(listed)) {
      m.quiet_stop(*fail);
    } else {
      m.jobs = std::move(listed).value();
      m.job_event_toast(true);
    }
    std::move(*tools).then(m.typed_task<Tools>(apply_tools));
  };
  std::move(jobs).then(typed_task<std::vector<Job>>(apply_jobs));
}

void AppModel::Impl::settings_reload(std::uint64_t gen, std::function<void()> then) {
  if (!ready_client) {
    if (then) then();
    return;
  }
  fetch_settings("reloadSettings", gen, std::move(then));
}

void AppModel::Impl::store_settings(Settings s) {
  settings.store_fetched(std::move(s));
  emit q->settingsChanged();
  notify();
  run_settings_waiters();
}

void AppModel::Impl::fetch_settings(std::string_view method, std::uint64_t gen, std::function<void()> then) {
  const bool reload = method == "reloadSettings";
  auto apply = [gen, reload, then = std::move(then)](Impl& m, CallResult<Settings> s) mutable {
    if (m.call_generation != gen) return;
    if (auto* fail = failure_of(s)) {
      if (reload && fail->kind() == CallErrorKind::Engine && m.ready_client) {
        // An unreadable settings file leaves the engine on its
        // current settings: take those, or nothing could be
        // added until the file is mended by hand.
        m.q->notify_plain(model_texts::settings_file_unreadable(fail->message()));
        m.fetch_settings("settings", gen, std::move(then));
        return;
      }
      m.quiet_stop(*fail);
    } else {
      m.store_settings(std::move(s).value());
    }
    if (then) then();
  };
  await_reply<Settings>(ready_client->call(method, nullptr)).then(typed_task<Settings>(std::move(apply)));
}

void AppModel::Impl::run_deferred() {
  auto calls = std::move(deferred_calls);
  deferred_calls.clear();
  for (auto& c : calls) c();
}

}  // namespace velmora
