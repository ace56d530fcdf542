// The model: creation, its state and the notices it shows.
#include "model/app_model_impl.h"

namespace velmora {

using namespace std::chrono_literals;

namespace {

// Doesn't own the model; set_instance fills it and the destructor clears it.
AppModel* g_instance = nullptr;

}  // namespace

// ---------------------------------------------------------------------------
// Creation

namespace {

EngineLink::Options link_options(const AppModel::Options& o) {
  // Filled by position, so the order must follow the fields of EngineLink::Options.
  return {o.source, o.app_path, o.scripted_sink, o.wrap_demo_sink};
}

}  // namespace

// `o` is moved into options first, so the later initialisers read options instead. Members are
// initialised in the order they are declared, which therefore has to be options, timers, link.
// QtTimers steps in when the caller gives no timers.
AppModel::Impl::Impl(AppModel* model, Options o)
    : q(model),
      options(std::move(o)),
      timers(options.timers ? options.timers : std::make_shared<QtTimers>()),
      link(link_options(options), timers, *this) {}

AppModel::AppModel(Options options, QObject* parent)
    : QObject(parent), d_(std::make_unique<Impl>(this, std::move(options))) {}

AppModel::AppModel(EngineSource source, QObject* parent) : AppModel(Options{std::move(source), nullptr, {}}, parent) {}

AppModel::~AppModel() {
  // Checked so that destroying one model doesn't unregister another that has taken its place.
  if (g_instance == this) g_instance = nullptr;
  // The link goes first with the model's inside (the reader threads are cut
  // off, the client closed). Engines still running are ended in order by
  // finish_shutdown; whatever is left is killed by the process objects
  // themselves.
}

AppModel* AppModel::instance() { return g_instance; }
void AppModel::set_instance(AppModel* model) { g_instance = model; }

// ---------------------------------------------------------------------------
// State accessors

const EngineSource& AppModel::engine_source() const { return d_->options.source; }
bool AppModel::is_demo() const { return d_->options.source.is_demo(); }
const EngineState& AppModel::engine_error() const { return d_->engine_error; }
bool AppModel::engine_answering() const { return d_->link.answering(); }
const std::string& AppModel::engine_version() const { return d_->engine_version; }
std::uint64_t AppModel::generation() const { return d_->link.generation(); }
std::uint64_t AppModel::call_generation() const { return d_->call_generation; }
bool AppModel::quitting() const { return d_->link.quitting(); }
const std::vector<Job>& AppModel::jobs() const { return d_->jobs; }
const std::vector<ToolStatus>& AppModel::tools() const { return d_->tools; }
const std::vector<ModelInfo>& AppModel::models() const { return d_->models; }
// reset_engine_state sets this back to no value, which callers can tell from a list with no
// providers in it.
const std::optional<std::vector<LocalProvider>>& AppModel::providers() const { return d_->providers; }
std::optional<Settings> AppModel::effective_settings() const { return d_->settings.settings_effective(); }
// Derived from the settings themselves, so there is no separate flag to keep in step.
bool AppModel::settings_loaded() const { return d_->settings.settings_effective().has_value(); }
bool AppModel::ready() const { return d_->ready; }
bool AppModel::grouping_running() const { return d_->grouping_running; }
std::optional<bool> AppModel::grouping_queued() const { return d_->grouping_queued; }
bool AppModel::providers_loading() const { return d_->providers_loading; }
bool AppModel::job_notices_muted() const { return d_->job_notices_muted; }
bool AppModel::settings_gate_held() const { return d_->link.settings_gate().held(); }
std::size_t AppModel::deferred_count() const { return d_->deferred_calls.size(); }
std::size_t AppModel::child_count() const { return d_->link.child_count(); }

// Empty after reset_engine_state, so a caller must be ready for null.
std::shared_ptr<Client> AppModel::request_client() const { return d_->ready_client; }
Timers& AppModel::timers() const { return *d_->timers; }

// Runs `fn` at once, before returning, when the settings are there; otherwise it is queued and may
// run much later. What `fn` captures must allow for both.
void AppModel::run_when_settings_loaded(std::function<void()> fn) {
  if (settings_loaded()) {
    fn();
    return;
  }
  d_->settings_waiters.push_back(std::move(fn));
}

void AppModel::generate_tldr_when_settings_loaded(std::int64_t id) {
  // The queued call may come after the model is gone, so it holds a weak pointer and tests it.
  QPointer<AppModel> weak(this);
  run_when_settings_loaded([weak, id] {
    if (weak) weak->generate_tldr(id);
  });
}

void AppModel::set_transcribe_visible(bool visible) {
  // The mute flag simply equals the visibility. It silences only the notices made in
  // job_notification; jobsChanged and the refresh after finished jobs go on.
  if (d_->job_notices_muted == visible) return;
  d_->job_notices_muted = visible;
}

// ---------------------------------------------------------------------------
// Model state

void AppModel::Impl::reset_engine_state() {
  // Raised so that work begun before the reset can be told from work begun after it. The tools and
  // models lists aren't touched here.
  ++call_generation;
  providers_loading = false;
  ready = false;
  grouping_running = false;
  grouping_queued.reset();
  providers.reset();
  ready_client.reset();
  jobs.clear();
  // Has to follow jobs.clear(), so that job_seen is compared with the empty list and listeners of
  // jobsChanged find no old jobs.
  job_event_toast(true);
}

// Gives nothing while notices are muted or when model_texts has no text for the job's state.
std::optional<Notice> AppModel::Impl::job_notification(const Job& job) {
  if (job_notices_muted) return std::nullopt;
  auto text = model_texts::job_notice(job);
  if (!text) return std::nullopt;
  Notice n;
  n.title = text->title;
  n.message = text->body;
  // The same for each notice about one job: job 12 always gives "job-12", so a later notice can be
  // matched with an earlier one.
  n.identity = fmt::format("job-{}", job.id);
  n.kind = text->kind;
  // The button may be pressed long after the notice was made, so the actions hold the model weakly
  // and copy the ids instead of keeping a reference to `job`.
  QPointer<AppModel> weak(q);
  // The button follows the kind: a finished job shows its transcript, a
  // problem the queue, and one already in the library transcribes again.
  if (text->kind == NoticeKind::Finished) {
    // A libraryId of 0 means there is no transcript to open, so the notice goes out without a
    // button.
    if (job.libraryId != 0) {
      n.action_label = "Show Transcript";
      const qint64 id = job.libraryId;
      n.action = [weak, id] {
        if (weak) emit weak->workspaceEvent(WorkspaceRequest::ShowTranscript, id);
      };
    }
  } else if (text->kind == NoticeKind::Problem) {
    n.action_label = "Show Queue";
    n.action = [weak] {
      if (weak) emit weak->workspaceEvent(WorkspaceRequest::ShowQueue, 0);
    };
  } else {
    n.action_label = "Transcribe Again";
    // This is the job's own id, not the libraryId used above, because confirm_job works on jobs.
    const qint64 id = job.id;
    n.action = [weak, id] {
      if (weak) weak->confirm_job(id);
    };
  }
  return n;
}

// The order matters to listeners: jobsChanged goes out first, even without transitions, then the
// refresh, then the notices, and notify() last.
void AppModel::Impl::job_event_toast(bool initial) {
  auto transitions = job_transitions(job_seen, jobs, initial);
  emit q->jobsChanged();
  bool finished = std::any_of(transitions.begin(), transitions.end(), [](const Job& j) {
    return j.state == JobState::Done || j.state == JobState::DoneWarning;
  });
  // Once per update, however many jobs finished: three done together cause one refresh.
  if (finished) refresh_impl();
  for (const auto& j : transitions) {
    if (auto n = job_notification(j)) emit q->jobNotice(*n);
  }
  notify();
}

// On failure the previous list stays and no change is announced; the failure goes to quiet_stop.
// set_models works the same way.
void AppModel::Impl::set_tools(const CallResult<std::vector<ToolStatus>>& outcome) {
  if (auto* f = failure_of(outcome)) {
    quiet_stop(*f);
    return;
  }
  tools = outcome.value();
  notify();
}

void AppModel::Impl::set_models(const CallResult<std::vector<ModelInfo>>& outcome) {
  if (auto* f = failure_of(outcome)) {
    quiet_stop(*f);
    return;
  }
  models = outcome.value();
  notify();
}

// The failed state shows its own error text; any other state gets the general text for a stopped
// engine.
void AppModel::Impl::report_no_engine() {
  if (engine_error.status == EngineStatus::Failed) {
    // Nothing restarts a failed link: say so instead of promising it.
    q->notify_plain(fmt::format("The engine isn't running: {}", engine_error.text));
    return;
  }
  q->report_error(std::string(kEngineStoppedText));
}

// Differs from notify_plain only in making the first letter a capital.
void AppModel::report_error(const std::string& message) { notify_plain(model_texts::upper_first(message)); }

void AppModel::report_engine_stopped() { d_->report_no_engine(); }

// Sets just the message, so the notice has no title, button or identity of its own.
void AppModel::notify_plain(const std::string& message) {
  Notice n;
  n.message = message;
  emit notice(n);
}

void AppModel::emit_notice(const Notice& n) { emit notice(n); }

}  // namespace velmora
