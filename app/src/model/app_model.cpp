// The core headers come before Qt's, whose keyword macros (emit, slots)
// would rewrite their parameter names.
#include "client/client.h"
#include "client/engine.h"
#include "client/replies.h"
#include "client/process.h"
#include "demo/engine.h"
#include "demo/seed.h"
#include "input/split.h"
#include "model/app_model.h"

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
#include "model/model_texts.h"
#include "model/on_ui_thread.h"
#include "protocol/records.h"
#include "base/log.h"
#include "transcribe/job_transitions.h"
#include "prefs/settings_state.h"

namespace velmora {

using namespace std::chrono_literals;

namespace {

AppModel* g_instance = nullptr;

constexpr int kProtocol = 2;

std::optional<std::string> env_value(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

bool is_finished_state(JobState s) {
  return s == JobState::Done || s == JobState::DoneWarning || s == JobState::Failed || s == JobState::Cancelled;
}

// Reader threads post here; the model's destructor cuts the link so a late
// line from a thread finds no model.
struct Mailbox {
  std::mutex mutex;
  AppModel* target = nullptr;
};

class DemoSink final : public LineSink {
 public:
  explicit DemoSink(std::weak_ptr<demo::DemoEngine> engine) : engine_(std::move(engine)) {}
  std::optional<std::string> send_line(std::string_view line) override {
    auto e = engine_.lock();
    if (!e) return std::string("The engine's input is closed.");
    return e->send_line(line);
  }

 private:
  std::weak_ptr<demo::DemoEngine> engine_;
};

// Tells the model of every request line the engine has taken, so that it can
// see how long each waits for its answer.
class WatchedSink final : public LineSink {
 public:
  WatchedSink(std::shared_ptr<LineSink> inner, std::function<void(std::string_view)> written)
      : inner_(std::move(inner)), written_(std::move(written)) {}
  std::optional<std::string> send_line(std::string_view line) override {
    auto failed = inner_->send_line(line);
    if (!failed && written_) written_(line);
    return failed;
  }

 private:
  std::shared_ptr<LineSink> inner_;
  std::function<void(std::string_view)> written_;
};

struct ReaderMessage {
  enum class Kind { StdoutLine, StdoutOverlong, StderrLine, Exited };
  Kind kind;
  std::string text;
  std::optional<int> code;
};

}  // namespace

struct ChildEntry {
  std::uint64_t generation = 0;
  std::unique_ptr<EngineProcess> process;
};

struct AppModel::Impl {
  AppModel* q = nullptr;
  Options options;
  std::shared_ptr<Timers> timers;
  std::shared_ptr<Mailbox> mailbox = std::make_shared<Mailbox>();

  // Engine link.
  std::vector<ChildEntry> children;
  std::vector<std::uint64_t> closing;
  RestartLimiter exit_times;
  TaskSlot replaced_timer, restart_task, demo_tick_task, hello_task;
  std::map<std::uint64_t, TaskSlot> shutdown_tasks;
  std::shared_ptr<std::deque<EngineEvent>> events = std::make_shared<std::deque<EngineEvent>>();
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

  // A reply callback that applies the outcome later, on the UI thread,
  // only while the model exists.
  std::function<void(RawOutcome)> reply_task(std::function<void(AppModel::Impl&, RawOutcome)> apply) {
    return on_ui_thread(
        q, [apply = std::move(apply)](AppModel& m, RawOutcome outcome) { apply(*m.d_, std::move(outcome)); });
  }

  // The same for a typed request's outcome.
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
  void hello_done(std::uint64_t gen, std::optional<RawOutcome> outcome);
  void handshake_follow_up();
  void engine_message(std::uint64_t gen, ReaderMessage msg);
  void engine_unusable(const std::string& message);
  void shut_down_children();
  void close_client() {
    if (client) {
      client->close();
      client.reset();
    }
    answers.clear();
    answer_timer.reset();
    answer_due.reset();
    not_answering = false;
  }
  std::shared_ptr<LineSink> watched(std::shared_ptr<LineSink> sink, std::uint64_t gen);
  void request_written(std::uint64_t gen, std::string_view line);
  void schedule_answer_check();
  void check_answers();
  void answer_read(std::string_view line);
  void release_gate() {
    replaced_timer.reset();
    settings_gate.release();
  }
  bool has_child(std::uint64_t gen) const {
    return std::any_of(children.begin(), children.end(), [&](const ChildEntry& c) { return c.generation == gen; });
  }
  EngineProcess* child_of(std::uint64_t gen) {
    for (auto& c : children)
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

// ---------------------------------------------------------------------------
// Creation

AppModel::AppModel(Options options, QObject* parent) : QObject(parent), d_(std::make_unique<Impl>()) {
  d_->q = this;
  d_->timers = options.timers ? options.timers : std::make_shared<QtTimers>();
  d_->options = std::move(options);
  d_->mailbox->target = this;
}

AppModel::AppModel(EngineSource source, QObject* parent) : AppModel(Options{std::move(source), nullptr, {}}, parent) {}

AppModel::~AppModel() {
  {
    std::lock_guard lock(d_->mailbox->mutex);
    d_->mailbox->target = nullptr;
  }
  if (g_instance == this) g_instance = nullptr;
  d_->close_client();
  // Engines still running are ended in order by finish_shutdown; whatever
  // is left is killed by the process objects themselves.
}

AppModel* AppModel::instance() { return g_instance; }
void AppModel::set_instance(AppModel* model) { g_instance = model; }

namespace {
std::function<bool()>& auto_grouping_source() {
  static std::function<bool()> f;
  return f;
}
}  // namespace

void AppModel::set_auto_grouping_source(std::function<bool()> source) { auto_grouping_source() = std::move(source); }

// ---------------------------------------------------------------------------
// State accessors

const EngineSource& AppModel::engine_source() const { return d_->options.source; }
bool AppModel::is_demo() const { return d_->options.source.is_demo(); }
const EngineState& AppModel::engine_error() const { return d_->engine_error; }
bool AppModel::engine_answering() const { return !d_->not_answering; }
const std::string& AppModel::engine_version() const { return d_->engine_version; }
std::uint64_t AppModel::generation() const { return d_->generation; }
std::uint64_t AppModel::call_generation() const { return d_->call_generation; }
bool AppModel::quitting() const { return d_->quitting; }
const std::vector<Job>& AppModel::jobs() const { return d_->jobs; }
const std::vector<ToolStatus>& AppModel::tools() const { return d_->tools; }
const std::vector<ModelInfo>& AppModel::models() const { return d_->models; }
const std::optional<std::vector<LocalProvider>>& AppModel::providers() const { return d_->providers; }
std::optional<Settings> AppModel::effective_settings() const { return d_->settings.settings_effective(); }
bool AppModel::settings_loaded() const { return d_->settings.settings_effective().has_value(); }
bool AppModel::ready() const { return d_->ready; }
bool AppModel::grouping_running() const { return d_->grouping_running; }
std::optional<bool> AppModel::grouping_queued() const { return d_->grouping_queued; }
bool AppModel::providers_loading() const { return d_->providers_loading; }
bool AppModel::job_notices_muted() const { return d_->job_notices_muted; }
bool AppModel::settings_gate_held() const { return d_->settings_gate.held(); }
std::size_t AppModel::deferred_count() const { return d_->deferred_calls.size(); }
std::size_t AppModel::child_count() const { return d_->children.size(); }

std::shared_ptr<Client> AppModel::request_client() const { return d_->ready_client; }
Timers& AppModel::timers() const { return *d_->timers; }

void AppModel::run_when_settings_loaded(std::function<void()> fn) {
  if (settings_loaded()) {
    fn();
    return;
  }
  d_->settings_waiters.push_back(std::move(fn));
}

void AppModel::generate_tldr_when_settings_loaded(std::int64_t id) {
  QPointer<AppModel> weak(this);
  run_when_settings_loaded([weak, id] {
    if (weak) weak->generate_tldr(id);
  });
}

void AppModel::set_transcribe_visible(bool visible) {
  if (d_->job_notices_muted == visible) return;
  d_->job_notices_muted = visible;
}

// ---------------------------------------------------------------------------
// Engine link: start and handshake

void AppModel::start_engine() { d_->start_engine(); }

void AppModel::restart_by_hand() {
  d_->exit_times.clear();
  d_->start_engine();
}

void AppModel::Impl::attach_client(std::shared_ptr<Client> port) {
  // The listener only queues; the pump applies later, so a listener call in
  // the middle of other model work never touches the model.
  std::weak_ptr<std::deque<EngineEvent>> weak_events = events;
  QPointer<AppModel> weak(q);
  port->subscribe([weak_events, weak](const EngineEvent& e) {
    auto queue = weak_events.lock();
    if (!queue) return;
    queue->push_back(e);
    if (weak) {
      QMetaObject::invokeMethod(
          weak.data(),
          [weak] {
            if (weak) weak->d_->pump_events();
          },
          Qt::QueuedConnection);
    }
  });
  client = std::move(port);
  client_generation = generation;
}

void AppModel::Impl::start_engine() {
  if (quitting) return;
  restart_task.reset();
  demo_tick_task.reset();
  close_client();
  if (!children.empty()) {
    shut_down_children();
    settings_gate.hold();
    replaced_timer = timers->start(30s, [this] {
      log::warn(log::kEngineLink, "a replaced engine hasn't exited in {} s; settings go to the new one", 30);
      auto keep = std::move(replaced_timer);
      settings_gate.release();
    });
  }
  ++generation;
  last_stderr.clear();
  reset_engine_state();
  engine_error = {EngineStatus::Starting, {}, {}};
  notify();

  const std::uint64_t gen = generation;
  if (options.source.is_demo()) {
    // The demo engine answers inside the call; its lines go to the client
    // that the holder names once it exists.
    auto holder = std::make_shared<std::weak_ptr<Client>>();
    auto demo = std::make_shared<demo::DemoEngine>(
        demo::demo_seed(options.source.demo, std::chrono::system_clock::now()), [holder](std::string_view line) {
          if (auto c = holder->lock()) c->on_line(line);
        });
    demo_engine = demo;
    std::shared_ptr<LineSink> sink = std::make_shared<DemoSink>(demo);
    if (options.wrap_demo_sink) sink = options.wrap_demo_sink(std::move(sink));
    auto port = Client::create(std::move(sink));
    *holder = port;
    std::weak_ptr<demo::DemoEngine> weak_demo = demo;
    auto tick = std::make_shared<std::function<void()>>();
    std::weak_ptr<std::function<void()>> weak_tick = tick;
    *tick = [this, weak_demo, weak_tick] {
      auto d = weak_demo.lock();
      auto next = weak_tick.lock();
      if (!d || !next) return;
      d->tick();
      demo_tick_task = timers->start(300ms, *next);
    };
    demo_tick = tick;
    demo_tick_task = timers->start(300ms, *tick);
    attach_client(std::move(port));
  } else if (options.scripted_sink) {
    attach_client(Client::create(watched(options.scripted_sink, gen)));
  } else {
    std::string app_path = options.app_path;
    if (app_path.empty()) app_path = own_program_path().value_or("");
    auto found =
        engine_candidates(env_value("VELMORA_ENGINE"),
                          app_path.empty() ? std::nullopt : std::optional<std::string>(app_path), env_value("PATH"));
    if (!found) {
      engine_unusable("Can't find velmora-engine");
      return;
    }
    const std::string path = *found;
    auto mailbox_ref = mailbox;
    auto post_message = [mailbox_ref, gen](ReaderMessage m) {
      std::lock_guard lock(mailbox_ref->mutex);
      AppModel* target = mailbox_ref->target;
      if (!target) return;
      QMetaObject::invokeMethod(
          target, [target, gen, m = std::move(m)]() mutable { target->d_->engine_message(gen, std::move(m)); },
          Qt::QueuedConnection);
    };
    EngineCallbacks callbacks;
    callbacks.on_stdout_line = [post_message](std::string line) {
      post_message({ReaderMessage::Kind::StdoutLine, std::move(line), std::nullopt});
    };
    callbacks.on_stdout_overlong = [post_message](std::string start) {
      post_message({ReaderMessage::Kind::StdoutOverlong, std::move(start), std::nullopt});
    };
    callbacks.on_stderr_line = [post_message](std::string line) {
      post_message({ReaderMessage::Kind::StderrLine, std::move(line), std::nullopt});
    };
    callbacks.on_exit = [post_message](std::optional<int> status) {
      post_message({ReaderMessage::Kind::Exited, {}, status});
    };
    EngineStartOptions start_options;
    start_options.args = options.source.arguments;
    auto started = EngineProcess::start(path, std::move(callbacks), start_options);
    if (!started.process) {
      // The process layer words its error for a log; the user sees the
      // system's own text after the path.
      std::string why = started.error;
      for (const std::string& prefix :
           {"couldn't start the engine " + path + ": ", std::string("couldn't start the engine: ")}) {
        if (why.rfind(prefix, 0) == 0) {
          why = why.substr(prefix.size());
          break;
        }
      }
      engine_unusable(fmt::format("Couldn't start {}: {}", path, why));
      return;
    }
    log::info(log::kEngineLink, "started the engine {}", path);
    auto sink = started.process->sink();
    children.push_back({gen, std::move(started.process)});
    attach_client(Client::create(watched(std::move(sink), gen)));
  }

  // The hello reply wins a tie with its 10 s timer: the outcome is kept as
  // soon as the line has been read, and the timer looks at it first.
  auto outcome = std::make_shared<std::optional<RawOutcome>>();
  auto done = std::make_shared<bool>(false);
  QPointer<AppModel> weak(q);
  auto finish = [weak, gen, outcome, done] {
    if (!weak || *done) return;
    *done = true;
    weak->d_->hello_task.reset();
    weak->d_->hello_done(gen, *outcome);
  };
  hello_task = timers->start(10s, finish);
  send_request(*client, "hello", nullptr, [weak, outcome, finish](RawOutcome r) {
    *outcome = std::move(r);
    if (weak) QMetaObject::invokeMethod(weak.data(), finish, Qt::QueuedConnection);
  });
}

void AppModel::Impl::hello_done(std::uint64_t gen, std::optional<RawOutcome> outcome) {
  if (!client || client_generation != gen) return;
  if (!outcome) {
    engine_unusable("The engine didn't answer within 10 seconds of starting. The app's log may say why.");
    return;
  }
  auto hello = decode_outcome<Hello>(*outcome);
  if (auto* f = failure_of(hello)) {
    engine_unusable(f->message());
    return;
  }
  const Hello& h = hello.value();
  if (h.protocol != kProtocol) {
    engine_unusable(
        fmt::format("This app needs engine protocol {}, but the engine speaks {}. Rebuild the engine and the app "
                    "from the same checkout.",
                    kProtocol, h.protocol));
    return;
  }
  log::info(log::kEngineLink, "engine ready: version {}, protocol {}", h.version, h.protocol);
  reset_engine_state();
  ready_client = client;
  engine_version = h.version;
  engine_error = {EngineStatus::Ready, {}, {}};
  notify();
  handshake_follow_up();
}

// Jobs, tools and models are asked for at once and applied in that order,
// whatever order the answers come in; then the settings, then the refresh.
void AppModel::Impl::handshake_follow_up() {
  const std::uint64_t gen = call_generation;
  auto receivers = in_order<AppModel::Impl>(3, [gen](AppModel::Impl& m, std::size_t step, RawOutcome raw) {
    if (m.call_generation != gen) return;  // stale: dropped
    if (step == 0) {
      auto jobs = decode_outcome<std::vector<Job>>(raw);
      if (auto* fail = failure_of(jobs)) {
        m.quiet_stop(*fail);
      } else {
        m.jobs = std::move(jobs).value();
        m.job_event_toast(true);
      }
    } else if (step == 1) {
      m.set_tools(decode_outcome<std::vector<ToolStatus>>(raw));
    } else {
      m.set_models(decode_outcome<std::vector<ModelInfo>>(raw));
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
    }
  });
  const char* methods[3] = {"jobs", "tools", "models"};
  for (int i = 0; i < 3; ++i) send_request(*ready_client, methods[i], nullptr, reply_task(std::move(receivers[i])));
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

// ---------------------------------------------------------------------------
// Event pump

void AppModel::Impl::pump_events() {
  for (;;) {
    std::deque<EngineEvent> batch;
    batch.swap(*events);
    if (batch.empty()) return;
    for (const auto& e : batch) apply_event(e);
  }
}

void AppModel::Impl::apply_event(const EngineEvent& event) {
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

// ---------------------------------------------------------------------------
// Exit, restart and shutdown

void AppModel::Impl::engine_message(std::uint64_t gen, ReaderMessage msg) {
  switch (msg.kind) {
    case ReaderMessage::Kind::StdoutLine:
      if (client && client_generation == gen) {
        answer_read(msg.text);
        client->on_line(msg.text);
        pump_events();
      }
      return;
    case ReaderMessage::Kind::StdoutOverlong:
      if (client && client_generation == gen) client->on_overlong_line(msg.text);
      return;
    case ReaderMessage::Kind::StderrLine:
      log::info(log::kEngine, "{}", msg.text);
      if (gen == generation && !msg.text.empty()) {
        last_stderr = msg.text;
        // An engine that failed at once may say why after the link gave up.
        if (engine_error.status == EngineStatus::Failed) {
          engine_error.engine_said = last_stderr;
          notify();
        }
      }
      return;
    case ReaderMessage::Kind::Exited: break;
  }
  std::string how = msg.code ? fmt::format("code {}", *msg.code) : std::string("killed by a signal");
  log::info(log::kEngineLink, "engine {} exited ({})", gen, how);
  // The process object joins its reader threads; the stdout thread has
  // posted its last message, so this returns at once.
  children.erase(
      std::remove_if(children.begin(), children.end(), [&](const ChildEntry& c) { return c.generation == gen; }),
      children.end());
  closing.erase(std::remove(closing.begin(), closing.end(), gen), closing.end());
  shutdown_tasks.erase(gen);

  bool no_older = client ? std::all_of(children.begin(), children.end(),
                                       [&](const ChildEntry& c) { return c.generation == client_generation; })
                         : children.empty();
  if (no_older) release_gate();
  if (!client || gen != client_generation) return;

  close_client();
  if (quitting) return;

  std::vector<std::string> readd;
  std::size_t lost = 0;
  for (const auto& j : jobs) {
    if (!model_texts::is_unfinished(j)) continue;
    ++lost;
    if (j.kind == JobKind::Media || j.kind == JobKind::Import) readd.push_back(j.input);
  }
  if (lost > 0) {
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
  if (exit_times.allow(timers->now())) {
    reset_engine_state();
    engine_error = {EngineStatus::Starting, {}, {}};
    notify();
    restart_task = timers->start(500ms, [this] {
      auto keep = std::move(restart_task);
      start_engine();
    });
  } else {
    engine_unusable("The engine stopped more than 5 times in a minute. The app's log has its errors.");
  }
}

void AppModel::Impl::engine_unusable(const std::string& message) {
  close_client();
  shut_down_children();
  log::warn(log::kEngineLink, "the engine can't be used: {}", message);
  reset_engine_state();
  engine_error = {EngineStatus::Failed, message, last_stderr};
  notify();
}

std::shared_ptr<LineSink> AppModel::Impl::watched(std::shared_ptr<LineSink> sink, std::uint64_t gen) {
  QPointer<AppModel> weak(q);
  return std::make_shared<WatchedSink>(std::move(sink), [weak, gen](std::string_view line) {
    if (weak) weak->d_->request_written(gen, line);
  });
}

void AppModel::Impl::request_written(std::uint64_t gen, std::string_view line) {
  if (gen != client_generation) return;
  auto head = request_head(line);
  if (!head) return;
  answers.sent(head->id, std::move(head->method), timers->now());
  schedule_answer_check();
}

void AppModel::Impl::schedule_answer_check() {
  const auto now = timers->now();
  auto due = answers.next_due(now);
  if (!due) return;
  if (answer_timer && answer_due && *answer_due <= *due) return;
  answer_due = due;
  auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - now);
  answer_timer = timers->start(wait, [this] {
    auto keep = std::move(answer_timer);
    answer_due.reset();
    check_answers();
  });
}

void AppModel::Impl::check_answers() {
  if (!not_answering) {
    if (auto late = answers.late(timers->now())) {
      not_answering = true;
      log::warn(log::kEngineLink, "engine {} hasn't answered {} in {} s", client_generation, late->method,
                late->waited.count());
      notify();
    }
  }
  schedule_answer_check();
}

void AppModel::Impl::answer_read(std::string_view line) {
  if (answers.waiting() == 0) return;
  auto id = response_id(line);
  if (!id) return;
  answers.answered(*id);
  if (not_answering && !answers.late(timers->now())) {
    not_answering = false;
    log::info(log::kEngineLink, "engine {} answers again", client_generation);
    notify();
  }
}

void AppModel::Impl::shut_down_children() {
  for (auto& c : children) {
    c.process->close_input();
    const std::uint64_t gen = c.generation;
    if (std::find(closing.begin(), closing.end(), gen) != closing.end()) continue;
    closing.push_back(gen);
    shutdown_tasks[gen] = timers->start(16s, [this, gen] {
      if (!has_child(gen)) return;
      log::warn(log::kEngineLink, "engine {} hasn't exited after its input closed; terminating it", gen);
      child_of(gen)->terminate();
      shutdown_tasks[gen] = timers->start(5s, [this, gen] {
        if (!has_child(gen)) return;
        log::warn(log::kEngineLink, "engine {} ignored SIGTERM; killing it", gen);
        child_of(gen)->kill();
      });
    });
  }
}

void AppModel::shut_down_children() { d_->shut_down_children(); }

void AppModel::deliver_line(const std::string& line) {
  d_->engine_message(d_->client_generation, {ReaderMessage::Kind::StdoutLine, line, std::nullopt});
}

void AppModel::deliver_exit(std::optional<int> code) {
  d_->engine_message(d_->client_generation, {ReaderMessage::Kind::Exited, {}, code});
}

void AppModel::set_quitting() {
  d_->quitting = true;
  d_->restart_task.reset();
}

void AppModel::finish_shutdown(std::chrono::milliseconds wait) {
  auto& d = *d_;
  d.quitting = true;
  d.restart_task.reset();
  d.demo_tick_task.reset();
  d.hello_task.reset();
  d.shutdown_tasks.clear();
  d.close_client();
  for (auto& c : d.children) c.process->close_input();
  auto until = std::chrono::steady_clock::now() + wait;
  auto remaining = [&] {
    auto left = until - std::chrono::steady_clock::now();
    return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(left), 0ms);
  };
  for (auto& c : d.children) c.process->wait_for_exit(remaining());
  for (auto& c : d.children) {
    if (c.process->exit_status()) continue;
    log::warn(log::kEngineLink, "engine {} hasn't exited after its input closed; terminating it", c.generation);
    c.process->terminate();
  }
  for (auto& c : d.children) c.process->wait_for_exit(3s);
  for (auto& c : d.children) {
    if (c.process->exit_status()) continue;
    log::warn(log::kEngineLink, "engine {} ignored SIGTERM; killing it", c.generation);
    c.process->kill();
  }
  for (auto& c : d.children) {
    c.process->wait_for_exit(2s);
    if (auto st = c.process->exit_status()) {
      std::string how = *st ? fmt::format("code {}", **st) : std::string("killed by a signal");
      log::info(log::kEngineLink, "engine {} exited ({})", c.generation, how);
    }
  }
  // Destroying the process objects reaps what is left and joins the readers.
  d.children.clear();
  d.closing.clear();
  d.demo_engine.reset();
}

// ---------------------------------------------------------------------------
// Model state

void AppModel::Impl::reset_engine_state() {
  ++call_generation;
  providers_loading = false;
  ready = false;
  grouping_running = false;
  grouping_queued.reset();
  providers.reset();
  ready_client.reset();
  jobs.clear();
  job_event_toast(true);
}

std::optional<Notice> AppModel::Impl::job_notification(const Job& job) {
  if (job_notices_muted) return std::nullopt;
  auto text = model_texts::job_notice(job);
  if (!text) return std::nullopt;
  Notice n;
  n.title = text->title;
  n.message = text->body;
  n.identity = fmt::format("job-{}", job.id);
  n.kind = text->kind;
  QPointer<AppModel> weak(q);
  // The button follows the kind: a finished job shows its transcript, a
  // problem the queue, and one already in the library transcribes again.
  if (text->kind == NoticeKind::Finished) {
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
    const qint64 id = job.id;
    n.action = [weak, id] {
      if (weak) weak->confirm_job(id);
    };
  }
  return n;
}

void AppModel::Impl::job_event_toast(bool initial) {
  auto transitions = job_transitions(job_seen, jobs, initial);
  emit q->jobsChanged();
  bool finished = std::any_of(transitions.begin(), transitions.end(), [](const Job& j) {
    return j.state == JobState::Done || j.state == JobState::DoneWarning;
  });
  if (finished) refresh_impl();
  for (const auto& j : transitions) {
    if (auto n = job_notification(j)) emit q->jobNotice(*n);
  }
  notify();
}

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

void AppModel::Impl::report_no_engine() {
  if (engine_error.status == EngineStatus::Failed) {
    // Nothing restarts a failed link: say so instead of promising it.
    q->notify_plain(fmt::format("The engine isn't running: {}", engine_error.text));
    return;
  }
  q->report_error(std::string(kEngineStoppedText));
}

void AppModel::report_error(const std::string& message) { notify_plain(model_texts::upper_first(message)); }

void AppModel::report_engine_stopped() { d_->report_no_engine(); }

void AppModel::notify_plain(const std::string& message) {
  Notice n;
  n.message = message;
  emit notice(n);
}

void AppModel::emit_notice(const Notice& n) { emit notice(n); }

// ---------------------------------------------------------------------------
// Requests

namespace {

// Family A: only a failure is shown.
std::function<void(CallResult<Unit>)> ack_reply(AppModel* model) {
  return on_ui_thread(model, [](AppModel& m, CallResult<Unit> r) {
    if (!r.ok()) m.report_error(r.error().message());
  });
}

}  // namespace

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
  if (d_->providers_loading) return;
  d_->providers_loading = true;
  d_->notify();
  const auto gen = d_->call_generation;
  engine::local_providers(*d_->ready_client, start_lm_studio)
      .then(d_->typed_task<std::vector<LocalProvider>>([gen](Impl& m, CallResult<std::vector<LocalProvider>> list) {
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
  auto queued = grouping_queued;
  grouping_queued.reset();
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
          std::vector<std::string> links = links_only(text);
          if (!links.empty()) return m.q->add_inputs(std::move(links), "link");
          return m.q->notify_plain("No links on the clipboard");
        }
        m.add_reply({text}, "link", r);
      }));
}

void AppModel::queue_add_inputs(std::vector<std::string> inputs, std::string source_word) {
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
  if (next) d_->send_settings_patch(std::move(*next));
}

void AppModel::Impl::send_settings_patch(Patch patch) {
  // A replaced engine may still be writing its settings file: the patch
  // goes to the new engine once it has gone (or after 30 s).
  QPointer<AppModel> weak(q);
  auto send = [weak, patch = std::move(patch)] {
    if (weak) weak->d_->send_update_settings(patch);
  };
  if (settings_gate.held()) {
    settings_gate.when_open(std::move(send));
  } else {
    post(std::move(send));
  }
}

void AppModel::Impl::send_update_settings(Patch patch) {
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
  if (!client) {
    on_answer(CallError::stopped());
    return;
  }
  engine::update_settings(*client, patch).then(std::move(on_answer));
}

void AppModel::reload_and_recheck() {
  if (!d_->ready) return;
  d_->settings_reload(d_->call_generation, nullptr);
  refresh_tools(false);
  load_models();
  emit libraryChanged();
}

void AppModel::refresh() { d_->refresh_impl(); }

void AppModel::Impl::refresh_impl() {
  auto& source = auto_grouping_source();
  if (!source || !source()) return;
  if (tools.empty()) return;
  auto s = settings.settings_effective();
  if (!s) return;
  std::string model = !s->groupingModel.empty() ? s->groupingModel : s->tldrModel;
  auto tool = model_texts::grouping_tool(model);
  if (!tool) return;
  if (!tool->empty()) {
    bool found =
        std::any_of(tools.begin(), tools.end(), [&](const ToolStatus& t) { return t.name == *tool && t.found; });
    if (!found) return;
  }
  if (grouping_running) {
    if (!grouping_queued) grouping_queued = false;
  } else {
    grouping_running = true;
    q->categorize_library(false);
  }
  notify();
}

}  // namespace velmora
