// The engine link: start and handshake, the event pump, exit, restart and
// shutdown. Its states, and what moves it between them:
//
//   Starting   start_engine: a new generation, connected by the connector
//              of the source (connect_demo, connect_script,
//              connect_process), then `hello` with a 10 s limit.
//   Ready      hello_done: the engine speaks our protocol; requests may go.
//              handshake_follow_up asks for jobs, tools, models and the
//              settings; only then is the model ready() and held-back work
//              runs.
//   Failed     engine_unusable: no engine found, it couldn't start, no
//              hello in time, another protocol, or more than 5 exits in a
//              minute. Stays until "Try Again" (restart_by_hand).
//   exit       engine_message(Exited) of the current engine: unfinished
//              jobs are reported lost (with Re-add), and after 500 ms it is
//              Starting again while the restart limiter allows.
//   replaced   start_engine while older engines run: they are shut down and
//              settings changes wait (the settings gate) until they exit,
//              at most 30 s.
//   quitting   set_quitting: no more restarts. shut_down_children closes
//              each engine's input, then SIGTERM after 16 s and SIGKILL 5 s
//              later; finish_shutdown does the same within its own bounds
//              once the event loop has ended.
//
// Beside these, check_answers marks the engine "not answering" while a
// request waits past its kind's limit, and answer_read clears it.
#include "model/app_model_impl.h"

namespace velmora {

using namespace std::chrono_literals;

namespace {

std::optional<std::string> env_value(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

bool is_finished_state(JobState s) {
  return s == JobState::Done || s == JobState::DoneWarning || s == JobState::Failed || s == JobState::Cancelled;
}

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

}  // namespace

// ---------------------------------------------------------------------------
// Engine link: start and handshake

void AppModel::start_engine() { d_->start_engine(); }

void AppModel::restart_by_hand() {
  d_->link.exit_times.clear();
  d_->start_engine();
}

void AppModel::Impl::attach_client(std::shared_ptr<Client> port) {
  // The listener only queues; the pump applies later, so a listener call in
  // the middle of other model work never touches the model.
  std::weak_ptr<std::deque<EngineEvent>> weak_events = link.events;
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
  link.client = std::move(port);
  link.client_generation = link.generation;
}

void AppModel::Impl::start_engine() {
  if (link.quitting) return;
  link.restart_task.reset();
  link.demo_tick_task.reset();
  close_client();
  if (!link.children.empty()) {
    shut_down_children();
    settings_gate.hold();
    link.replaced_timer = timers->start(30s, [this] {
      log::warn(log::kEngineLink, "a replaced engine hasn't exited in {} s; settings go to the new one", 30);
      auto keep = std::move(link.replaced_timer);
      settings_gate.release();
    });
  }
  ++link.generation;
  link.last_stderr.clear();
  reset_engine_state();
  engine_error = {EngineStatus::Starting, {}, {}};
  notify();

  const std::uint64_t gen = link.generation;
  const bool connected = options.source.is_demo() ? connect_demo()
                         : options.scripted_sink  ? connect_script(gen)
                                                  : connect_process(gen);
  if (!connected) return;

  // The hello reply wins a tie with its 10 s timer: the outcome is kept as
  // soon as the line has been read, and the timer looks at it first.
  auto outcome = std::make_shared<std::optional<Outcome<Hello, HandshakeError>>>();
  auto done = std::make_shared<bool>(false);
  QPointer<AppModel> weak(q);
  auto finish = [weak, gen, outcome, done] {
    if (!weak || *done) return;
    *done = true;
    weak->d_->link.hello_task.reset();
    weak->d_->hello_done(gen, *outcome);
  };
  link.hello_task = timers->start(10s, finish);
  await_hello(link.client->call("hello", nullptr)).then([weak, outcome, finish](Outcome<Hello, HandshakeError> r) {
    *outcome = std::move(r);
    if (weak) QMetaObject::invokeMethod(weak.data(), finish, Qt::QueuedConnection);
  });
}

// The in-process demo engine: it answers inside the call, its lines going
// to the client that the holder names once it exists, and a timer lets its
// jobs move on.
bool AppModel::Impl::connect_demo() {
  auto holder = std::make_shared<std::weak_ptr<Client>>();
  auto demo = std::make_shared<demo::DemoEngine>(demo::demo_seed(options.source.demo, std::chrono::system_clock::now()),
                                                 [holder](std::string_view line) {
                                                   if (auto c = holder->lock()) c->on_line(line);
                                                 });
  link.demo_engine = demo;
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
    link.demo_tick_task = timers->start(300ms, *next);
  };
  link.demo_tick = tick;
  link.demo_tick_task = timers->start(300ms, *tick);
  attach_client(std::move(port));
  return true;
}

// Tests: the request lines go to a sink they read; the answers come back
// through deliver_line and deliver_exit.
bool AppModel::Impl::connect_script(std::uint64_t gen) {
  attach_client(Client::create(watched(options.scripted_sink, gen)));
  return true;
}

// The engine program: found by VELMORA_ENGINE, beside the app or on PATH,
// started as a child whose reader threads post to the mailbox.
bool AppModel::Impl::connect_process(std::uint64_t gen) {
  std::string app_path = options.app_path;
  if (app_path.empty()) app_path = own_program_path().value_or("");
  auto found =
      engine_candidates(env_value("VELMORA_ENGINE"),
                        app_path.empty() ? std::nullopt : std::optional<std::string>(app_path), env_value("PATH"));
  if (!found) {
    engine_unusable("Can't find velmora-engine");
    return false;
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
    return false;
  }
  log::info(log::kEngineLink, "started the engine {}", path);
  auto sink = started.process->sink();
  link.children.push_back({gen, std::move(started.process)});
  attach_client(Client::create(watched(std::move(sink), gen)));
  return true;
}

void AppModel::Impl::hello_done(std::uint64_t gen, std::optional<Outcome<Hello, HandshakeError>> outcome) {
  if (!link.client || link.client_generation != gen) return;
  if (!outcome) {
    engine_unusable("The engine didn't answer within 10 seconds of starting. The app's log may say why.");
    return;
  }
  if (!outcome->ok()) {
    engine_unusable(outcome->error().user_message());
    return;
  }
  const Hello& h = outcome->value();
  log::info(log::kEngineLink, "engine ready: version {}, protocol {}", h.version, h.protocol);
  reset_engine_state();
  ready_client = link.client;
  engine_version = h.version;
  engine_error = {EngineStatus::Ready, {}, {}};
  notify();
  handshake_follow_up();
}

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

// ---------------------------------------------------------------------------
// Event pump

void AppModel::Impl::pump_events() {
  for (;;) {
    std::deque<EngineEvent> batch;
    batch.swap(*link.events);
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
      if (link.client && link.client_generation == gen) {
        answer_read(msg.text);
        link.client->on_line(msg.text);
        pump_events();
      }
      return;
    case ReaderMessage::Kind::StdoutOverlong:
      if (link.client && link.client_generation == gen) link.client->on_overlong_line(msg.text);
      return;
    case ReaderMessage::Kind::StderrLine:
      log::info(log::kEngine, "{}", msg.text);
      if (gen == link.generation && !msg.text.empty()) {
        link.last_stderr = msg.text;
        // An engine that failed at once may say why after the link gave up.
        if (engine_error.status == EngineStatus::Failed) {
          engine_error.engine_said = link.last_stderr;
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
  link.children.erase(std::remove_if(link.children.begin(), link.children.end(),
                                     [&](const ChildEntry& c) { return c.generation == gen; }),
                      link.children.end());
  link.closing.erase(std::remove(link.closing.begin(), link.closing.end(), gen), link.closing.end());
  link.shutdown_tasks.erase(gen);

  bool no_older = link.client ? std::all_of(link.children.begin(), link.children.end(),
                                            [&](const ChildEntry& c) { return c.generation == link.client_generation; })
                              : link.children.empty();
  if (no_older) release_gate();
  if (!link.client || gen != link.client_generation) return;

  close_client();
  if (link.quitting) return;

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
  if (link.exit_times.allow(timers->now())) {
    reset_engine_state();
    engine_error = {EngineStatus::Starting, {}, {}};
    notify();
    link.restart_task = timers->start(500ms, [this] {
      auto keep = std::move(link.restart_task);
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
  engine_error = {EngineStatus::Failed, message, link.last_stderr};
  notify();
}

std::shared_ptr<LineSink> AppModel::Impl::watched(std::shared_ptr<LineSink> sink, std::uint64_t gen) {
  QPointer<AppModel> weak(q);
  return std::make_shared<WatchedSink>(std::move(sink), [weak, gen](std::string_view line) {
    if (weak) weak->d_->request_written(gen, line);
  });
}

void AppModel::Impl::request_written(std::uint64_t gen, std::string_view line) {
  if (gen != link.client_generation) return;
  auto head = request_head(line);
  if (!head) return;
  link.answers.sent(head->id, std::move(head->method), timers->now());
  schedule_answer_check();
}

void AppModel::Impl::schedule_answer_check() {
  const auto now = timers->now();
  auto due = link.answers.next_due(now);
  if (!due) return;
  if (link.answer_timer && link.answer_due && *link.answer_due <= *due) return;
  link.answer_due = due;
  auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - now);
  link.answer_timer = timers->start(wait, [this] {
    auto keep = std::move(link.answer_timer);
    link.answer_due.reset();
    check_answers();
  });
}

void AppModel::Impl::check_answers() {
  if (!link.not_answering) {
    if (auto late = link.answers.late(timers->now())) {
      link.not_answering = true;
      log::warn(log::kEngineLink, "engine {} hasn't answered {} in {} s", link.client_generation, late->method,
                late->waited.count());
      notify();
    }
  }
  schedule_answer_check();
}

void AppModel::Impl::answer_read(std::string_view line) {
  if (link.answers.waiting() == 0) return;
  auto id = response_id(line);
  if (!id) return;
  link.answers.answered(*id);
  if (link.not_answering && !link.answers.late(timers->now())) {
    link.not_answering = false;
    log::info(log::kEngineLink, "engine {} answers again", link.client_generation);
    notify();
  }
}

void AppModel::Impl::shut_down_children() {
  for (auto& c : link.children) {
    c.process->close_input();
    const std::uint64_t gen = c.generation;
    if (std::find(link.closing.begin(), link.closing.end(), gen) != link.closing.end()) continue;
    link.closing.push_back(gen);
    link.shutdown_tasks[gen] = timers->start(16s, [this, gen] {
      if (!has_child(gen)) return;
      log::warn(log::kEngineLink, "engine {} hasn't exited after its input closed; terminating it", gen);
      child_of(gen)->terminate();
      link.shutdown_tasks[gen] = timers->start(5s, [this, gen] {
        if (!has_child(gen)) return;
        log::warn(log::kEngineLink, "engine {} ignored SIGTERM; killing it", gen);
        child_of(gen)->kill();
      });
    });
  }
}

void AppModel::shut_down_children() { d_->shut_down_children(); }

void AppModel::deliver_line(const std::string& line) {
  d_->engine_message(d_->link.client_generation, {ReaderMessage::Kind::StdoutLine, line, std::nullopt});
}

void AppModel::deliver_exit(std::optional<int> code) {
  d_->engine_message(d_->link.client_generation, {ReaderMessage::Kind::Exited, {}, code});
}

void AppModel::set_quitting() {
  d_->link.quitting = true;
  d_->link.restart_task.reset();
}

void AppModel::finish_shutdown(std::chrono::milliseconds wait) {
  auto& d = *d_;
  d.link.quitting = true;
  d.link.restart_task.reset();
  d.link.demo_tick_task.reset();
  d.link.hello_task.reset();
  d.link.shutdown_tasks.clear();
  d.close_client();
  for (auto& c : d.link.children) c.process->close_input();
  auto until = std::chrono::steady_clock::now() + wait;
  auto remaining = [&] {
    auto left = until - std::chrono::steady_clock::now();
    return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(left), 0ms);
  };
  for (auto& c : d.link.children) c.process->wait_for_exit(remaining());
  for (auto& c : d.link.children) {
    if (c.process->exit_status()) continue;
    log::warn(log::kEngineLink, "engine {} hasn't exited after its input closed; terminating it", c.generation);
    c.process->terminate();
  }
  for (auto& c : d.link.children) c.process->wait_for_exit(3s);
  for (auto& c : d.link.children) {
    if (c.process->exit_status()) continue;
    log::warn(log::kEngineLink, "engine {} ignored SIGTERM; killing it", c.generation);
    c.process->kill();
  }
  for (auto& c : d.link.children) {
    c.process->wait_for_exit(2s);
    if (auto st = c.process->exit_status()) {
      std::string how = *st ? fmt::format("code {}", **st) : std::string("killed by a signal");
      log::info(log::kEngineLink, "engine {} exited ({})", c.generation, how);
    }
  }
  // Destroying the process objects reaps what is left and joins the readers.
  d.link.children.clear();
  d.link.closing.clear();
  d.link.demo_engine.reset();
}

}  // namespace velmora
