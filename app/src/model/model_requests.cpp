// The requests views make through the model.
#include "model/app_model_impl.h"

namespace velmora {

using namespace std::chrono_literals;

// ---------------------------------------------------------------------------
// Requests

namespace {

// Family A: only a failure is shown.
std::function<void(CallResult<Unit>)> ack_reply(AppModel* model) {
  // A success shows nothing here, because job changes reach the model as engine events.
  return on_ui_thread(model, [](AppModel& m, CallResult<Unit> r) {
    if (!r.ok()) m.report_error(r.error().message());
  });
}

}  // namespace

// Returns from the method that uses it, so it fits only void methods and has to stand before
// ready_client is dereferenced.
#define VELMORA_NEED_CLIENT() \
  if (!d_->ready_client) {    \
    d_->report_no_engine();   \
    return;                   \
  }

void AppModel::answer_context(std::int64_t id, bool allow) {
  VELMORA_NEED_CLIENT();
  engine::answer_context(*d_->ready_client, id, allow).then(ack_reply(this));
}

void AppModel::clear_finished() {
  VELMORA_NEED_CLIENT();
  await_reply<Unit>(d_->ready_client->call("clearFinished", nullptr)).then(ack_reply(this));
}

void AppModel::confirm_job(std::int64_t id) {
  VELMORA_NEED_CLIENT();
  engine::confirm(*d_->ready_client, id).then(ack_reply(this));
}

void AppModel::cancel_job(std::int64_t id) {
  VELMORA_NEED_CLIENT();
  engine::cancel(*d_->ready_client, id).then(ack_reply(this));
}

void AppModel::retry_job(std::int64_t id, const std::string& tldr_model) {
  VELMORA_NEED_CLIENT();
  engine::retry(*d_->ready_client, id, tldr_model).then(ack_reply(this));
}

void AppModel::retry_job(std::int64_t id) {
  VELMORA_NEED_CLIENT();
  engine::retry(*d_->ready_client, id).then(ack_reply(this));
}

void AppModel::remove_job(std::int64_t id) {
  VELMORA_NEED_CLIENT();
  engine::remove(*d_->ready_client, id).then(ack_reply(this));
}

#undef VELMORA_NEED_CLIENT

void AppModel::refresh_tools(bool announce) {
  if (!d_->ready_client) {
    if (announce) d_->report_no_engine();
    return;
  }
  // Taken when the request goes out and compared when the answer is applied: if another engine has
  // taken over in between, the old answer must not overwrite the newer engine's state.
  const auto gen = d_->call_generation;
  using Tools = std::vector<ToolStatus>;
  auto apply = [gen, announce](Impl& m, CallResult<Tools> tools) {
    if (m.call_generation != gen) return;
    if (announce && tools.ok()) {
      Settings s = m.settings.settings_effective().value_or(Settings{});
      m.q->notify_plain(model_texts::tools_recheck(tools.value(), s));
    }
    m.set_tools(tools);
    if (announce) m.q->load_local_providers(false);
  };
  await_reply<Tools>(d_->ready_client->call("tools", nullptr)).then(d_->typed_task<Tools>(std::move(apply)));
}

void AppModel::load_models() {
  // Silent without an engine, since this also runs unasked, for instance from engine_event when a
  // media job finishes.
  if (!d_->ready_client) return;
  const auto gen = d_->call_generation;
  using Models = std::vector<ModelInfo>;
  auto apply = [gen](Impl& m, CallResult<Models> models) {
    if (m.call_generation != gen) return;
    m.set_models(models);
  };
  await_reply<Models>(d_->ready_client->call("models", nullptr)).then(d_->typed_task<Models>(std::move(apply)));
}

void AppModel::load_local_providers(bool start_lm_studio) {
  if (!d_->ready_client) return;
  // One request at a time: a call made while one is under way is dropped, along with its
  // start_lm_studio.
  if (d_->providers_loading) return;
  d_->providers_loading = true;
  d_->notify();
  const auto gen = d_->call_generation;
  engine::local_providers(*d_->ready_client, start_lm_studio)
      .then(d_->typed_task<std::vector<LocalProvider>>([gen](Impl& m, CallResult<std::vector<LocalProvider>> list) {
        // A stale answer leaves providers_loading alone, because the flag may by now stand for a
        // request to the newer engine.
        if (m.call_generation != gen) return;
        m.providers_loading = false;
        if (auto* f = failure_of(list)) {
          m.providers.reset();
          m.quiet_stop(*f);
        } else {
          m.providers = std::move(list).value();
        }
        m.notify();
      }));
}

// Callers set grouping_running first. The early return has to clear it, with the queued run:
// otherwise group_new would keep returning at once and regroup_all would only queue.
void AppModel::categorize_library(bool all) {
  auto settings = d_->settings.settings_effective();
  if (!d_->ready_client || !settings) {
    d_->grouping_running = false;
    d_->grouping_queued.reset();
    d_->notify();
    return;
  }
  std::string model = !settings->groupingModel.empty() ? settings->groupingModel : settings->tldrModel;
  const auto gen = d_->call_generation;
  engine::categorize(*d_->ready_client, all, model)
      .then(d_->typed_task<CategorizeResult>([gen, all](Impl& m, CallResult<CategorizeResult> result) {
        if (m.call_generation != gen) return;
        m.categorize_reply(all, result);
      }));
}

void AppModel::Impl::categorize_reply(bool all, const CallResult<CategorizeResult>& result) {
  if (result.ok()) {
    if (all) q->notify_plain(model_texts::grouping_result(result.value()));
  } else {
    const CallError& f = result.error();
    if (!is_stopped(f)) q->notify_plain(fmt::format("Couldn't group the library: {}", f.message()));
  }
  grouping_running = false;
  // The queued run is taken out before it starts, or its own reply would find it again and loop.
  // Example: regroup_all during a run stores true; this reply starts a full run, whose reply finds
  // nothing queued and leaves grouping_running false.
  auto queued = grouping_queued;
  grouping_queued.reset();
  // Tests whether a run is queued, not its value: a queued false still starts a run, the kind
  // group_new asks for.
  if (queued) {
    grouping_running = true;
    q->categorize_library(*queued);
  }
  notify();
}

void AppModel::group_new() {
  if (d_->grouping_running) return;
  d_->grouping_running = true;
  categorize_library(false);
}

void AppModel::regroup_all() {
  if (d_->grouping_running) {
    // Replaces a false queued by refresh_impl, so the full regroup wins. There is one slot, so
    // several requests during a run become one.
    d_->grouping_queued = true;
    return;
  }
  d_->grouping_running = true;
  categorize_library(true);
}

void AppModel::generate_tldr(std::int64_t id) {
  if (!d_->ready_client) return d_->report_no_engine();
  auto settings = d_->settings.settings_effective();
  if (!settings) return notify_plain(model_texts::kSettingsNotLoaded);
  const auto gen = d_->call_generation;
  engine::generate_tldr(*d_->ready_client, id, *settings).then(d_->typed_task<Job>([gen](Impl& m, CallResult<Job> job) {
    if (m.call_generation != gen) return;
    if (auto* f = failure_of(job)) m.q->report_error(f->message());
  }));
}

void AppModel::Impl::add_reply(const std::vector<std::string>& inputs, const std::string& source_word,
                               const CallResult<std::vector<Job>>& raw) {
  if (auto* f = failure_of(raw)) {
    // An engine error is shown with what was sent: three inputs with the word "file" and the
    // message "busy" give "3 files: busy". Other kinds show their message alone.
    if (f->kind() == CallErrorKind::Engine && !inputs.empty()) {
      q->notify_plain(fmt::format("{}: {}", model_texts::inputs_description(inputs, source_word), f->message()));
    } else {
      q->report_error(f->message());
    }
    return;
  }
  const std::size_t added = raw.value().size();
  Notice n;
  n.message = model_texts::added_to_queue(added, source_word);
  n.action_label = "Show Queue";
  QPointer<AppModel> weak(q);
  n.action = [weak] {
    if (weak) emit weak->workspaceEvent(WorkspaceRequest::ShowQueue, 0);
  };
  emit q->notice(n);
}

void AppModel::add_inputs(std::vector<std::string> inputs, std::string source_word) {
  if (!d_->ready_client) return d_->report_no_engine();
  auto settings = d_->settings.settings_effective();
  if (!settings) return notify_plain(model_texts::kSettingsNotLoaded);
  const auto gen = d_->call_generation;
  engine::add_inputs(*d_->ready_client, inputs, *settings)
      .then(d_->typed_task<std::vector<Job>>([gen, inputs, source_word](Impl& m, CallResult<std::vector<Job>> r) {
        if (m.call_generation != gen) return;
        m.add_reply(inputs, source_word, r);
      }));
}

void AppModel::add_from_text(std::string text) {
  if (!d_->ready_client) return d_->report_no_engine();
  auto settings = d_->settings.settings_effective();
  if (!settings) return notify_plain(model_texts::kSettingsNotLoaded);
  const auto gen = d_->call_generation;
  engine::add_from_text(*d_->ready_client, text, *settings)
      .then(d_->typed_task<std::vector<Job>>([gen, text](Impl& m, CallResult<std::vector<Job>> r) {
        if (m.call_generation != gen) return;
        // The engine reads only links written out in full; links typed
        // without "https://" go in as the link entry sends them, and a
        // text with no link at all is not reported as added.
        if (r.ok() && r.value().empty()) {
          // add_reply would announce "Added 0 links to the queue" for an empty answer, so this
          // case leaves before it. add_inputs has no such fallback, so the text is retried at most
          // once.
          std::vector<std::string> links = links_only(text);
          if (!links.empty()) return m.q->add_inputs(std::move(links), "link");
          return m.q->notify_plain("No links on the clipboard");
        }
        // The text goes in as the single input, so an engine error is shown with the text itself
        // in front.
        m.add_reply({text}, "link", r);
      }));
}

void AppModel::queue_add_inputs(std::vector<std::string> inputs, std::string source_word) {
  // ready_client is set before ready, so a call made while the handshake's follow-up is still
  // loading is held too. run_deferred later makes the held calls in their order. After a failure
  // the call is reported, not held.
  if (d_->ready) return add_inputs(std::move(inputs), std::move(source_word));
  if (d_->engine_error.status == EngineStatus::Failed) return d_->report_no_engine();
  QPointer<AppModel> weak(this);
  d_->deferred_calls.push_back([weak, inputs = std::move(inputs), word = std::move(source_word)]() mutable {
    if (weak) weak->add_inputs(std::move(inputs), std::move(word));
  });
}

void AppModel::queue_add_from_text(std::string text) {
  if (d_->ready) return add_from_text(std::move(text));
  if (d_->engine_error.status == EngineStatus::Failed) return d_->report_no_engine();
  QPointer<AppModel> weak(this);
  d_->deferred_calls.push_back([weak, text = std::move(text)]() mutable {
    if (weak) weak->add_from_text(std::move(text));
  });
}

void AppModel::change_settings(const Patch& patch) {
  auto next = d_->settings.settings_propose(patch);
  emit settingsChanged();
  d_->notify();
  // Views are told of the proposal before the engine has answered. With no patch returned nothing
  // is sent now; a later one can come from settings_acknowledge.
  if (next) d_->send_settings_patch(std::move(*next));
}

void AppModel::Impl::send_settings_patch(Patch patch) {
  // A replaced engine may still be writing its settings file: the patch
  // goes to the new engine once it has gone (or after 30 s).
  QPointer<AppModel> weak(q);
  auto send = [weak, patch = std::move(patch)] {
    if (weak) weak->d_->send_update_settings(patch);
  };
  if (link.settings_gate().held()) {
    link.settings_gate().when_open(std::move(send));
  } else {
    post(std::move(send));
  }
}

void AppModel::Impl::send_update_settings(Patch patch) {
  // There is no generation check here: settings_acknowledge has to hear of each outcome, since it
  // also hands back the next patch to send. An empty answer tells it that the update failed.
  auto on_answer = typed_task<Settings>([](Impl& m, CallResult<Settings> s) {
    std::optional<Settings> answer;
    if (auto* f = failure_of(s)) {
      m.q->report_error(f->message());
    } else {
      answer = std::move(s).value();
    }
    auto next = m.settings.settings_acknowledge(std::move(answer));
    emit m.q->settingsChanged();
    m.notify();
    if (next) m.send_settings_patch(std::move(*next));
  });
  // The link's client exists from the connection on, earlier than ready_client. Without one, a
  // stopped error takes the same path as an answer, so the proposal is still acknowledged.
  if (!link.client()) {
    on_answer(CallError::stopped());
    return;
  }
  engine::update_settings(*link.client(), patch).then(std::move(on_answer));
}

void AppModel::reload_and_recheck() {
  if (!d_->ready) return;
  d_->settings_reload(d_->call_generation, nullptr);
  refresh_tools(false);
  load_models();
  emit libraryChanged();
}

void AppModel::refresh() { d_->refresh_impl(); }

// Also runs unasked after the handshake, so an unmet condition ends it without a notice.
void AppModel::Impl::refresh_impl() {
  const auto& grouped = options.auto_grouping;
  if (!grouped || !grouped()) return;
  if (tools.empty()) return;
  auto s = settings.settings_effective();
  if (!s) return;
  std::string model = !s->groupingModel.empty() ? s->groupingModel : s->tldrModel;
  auto tool = model_texts::grouping_tool(model);
  // No value means the model text could not be parsed, so nothing is grouped. An empty name skips
  // the check below. A name such as "claude" must be listed as found.
  if (!tool) return;
  if (!tool->empty()) {
    bool found =
        std::any_of(tools.begin(), tools.end(), [&](const ToolStatus& t) { return t.name == *tool && t.found; });
    if (!found) return;
  }
  if (grouping_running) {
    // A queued true is kept: a full regroup already asked for must not shrink to the smaller run.
    if (!grouping_queued) grouping_queued = false;
  } else {
    grouping_running = true;
    q->categorize_library(false);
  }
  notify();
}

}  // namespace velmora
