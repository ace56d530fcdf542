// The engine link: start and handshake, the event pump, exit, restart and
// shutdown. Its states, and what moves it between them:
//
//   Starting   start: a new generation, connected by the connector of the
//              source (connect_demo, connect_script, connect_process),
//              then `hello` with a 10 s limit.
//   Ready      hello_done: the engine speaks our protocol; requests may go.
//              The listener's engine_ready asks for jobs, tools, models and
//              the settings; only then is the model ready() and held-back
//              work runs.
//   Failed     give_up: no engine found, it couldn't start, no hello in
//              time, another protocol, or more than 5 exits in a minute.
//              Stays until "Try Again" (restart_by_hand).
//   exit       engine_message(Exited) of the current engine: the listener's
//              engine_exited reports unfinished jobs lost (with Re-add),
//              and after 500 ms it is Starting again while the restart
//              limiter allows.
//   replaced   start while older engines run: they are shut down and
//              settings changes wait (the settings gate) until they exit,
//              at most 30 s.
//   quitting   set_quitting: no more restarts. shut_down_children closes
//              each engine's input, then SIGTERM after 16 s and SIGKILL 5 s
//              later; finish_shutdown does the same within its own bounds
//              once the event loop has ended.
//
// Beside these, check_answers marks the engine "not answering" while a
// request waits past its kind's limit, and answer_read clears it.

// The core headers come before Qt's, whose keyword macros (emit, slots)
// would rewrite their parameter names.
#include "model/engine_link.h"

#include "client/process.h"
#include "demo/engine.h"
#include "demo/seed.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "base/log.h"

namespace velmora {

using namespace std::chrono_literals;

// Reader threads post here; the link's destructor cuts it so a late line
// from a thread finds no link.
struct EngineLink::Mailbox {
  std::mutex mutex;
  EngineLink* target = nullptr;
};

namespace {

std::optional<std::string> env_value(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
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

// Tells the link of every request line the engine has taken, so that it can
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

EngineLink::EngineLink(Options options, std::shared_ptr<Timers> timers, Listener& listener)
    : options_(std::move(options)),
      timers_(std::move(timers)),
      listener_(listener),
      anchor_(std::make_unique<QObject>()),
      mailbox_(std::make_shared<Mailbox>()) {
  mailbox_->target = this;
}

EngineLink::~EngineLink() {
  {
    std::lock_guard lock(mailbox_->mutex);
    mailbox_->target = nullptr;
  }
  close_client();
}

// ---------------------------------------------------------------------------
// Start and handshake

void EngineLink::restart_by_hand() {
  exit_times_.clear();
  start();
}

void EngineLink::attach_client(std::shared_ptr<Client> client) {
  // The client's listener only queues; the pump hands the events on later,
  // so a listener call in the middle of other model work never touches the
  // model.
  std::weak_ptr<std::deque<EngineEvent>> weak_events = events_;
  QPointer<QObject> weak(anchor_.get());
  client->subscribe([this, weak_events, weak](const EngineEvent& e) {
    auto queue = weak_events.lock();
    if (!queue) return;
    queue->push_back(e);
    if (weak) {
      QMetaObject::invokeMethod(
          weak.data(),
          [this, weak] {
            if (weak) pump_events();
          },
          Qt::QueuedConnection);
    }
  });
  client_ = std::move(client);
  client_generation_ = generation_;
}

void EngineLink::start() {
  if (quitting_) return;
  restart_task_.reset();
  demo_tick_task_.reset();
  close_client();
  if (!children_.empty()) {
    shut_down_children();
    settings_gate_.hold();
    replaced_timer_ = timers_->start(30s, [this] {
      log::warn(log::kEngineLink, "a replaced engine hasn't exited in {} s; settings go to the new one", 30);
      auto keep = std::move(replaced_timer_);
      settings_gate_.release();
    });
  }
  ++generation_;
  last_stderr_.clear();
  listener_.engine_starting();

  const std::uint64_t gen = generation_;
  const bool connected = options_.source.is_demo() ? connect_demo()
                         : options_.scripted_sink  ? connect_script(gen)
                                                   : connect_process(gen);
  if (!connected) return;

  // The hello reply wins a tie with its 10 s timer: the outcome is kept as
  // soon as the line has been read, and the timer looks at it first.
  auto outcome = std::make_shared<std::optional<Outcome<Hello, HandshakeError>>>();
  auto done = std::make_shared<bool>(false);
  QPointer<QObject> weak(anchor_.get());
  auto finish = [this, weak, gen, outcome, done] {
    if (!weak || *done) return;
    *done = true;
    hello_task_.reset();
    hello_done(gen, *outcome);
  };
  hello_task_ = timers_->start(10s, finish);
  await_hello(client_->call("hello", nullptr)).then([weak, outcome, finish](Outcome<Hello, HandshakeError> r) {
    *outcome = std::move(r);
    if (weak) QMetaObject::invokeMethod(weak.data(), finish, Qt::QueuedConnection);
  });
}

// The in-process demo engine: it answers inside the call, its lines going
// to the client that the holder names once it exists, and a timer lets its
// jobs move on.
bool EngineLink::connect_demo() {
  auto holder = std::make_shared<std::weak_ptr<Client>>();
  auto demo = std::make_shared<demo::DemoEngine>(
      demo::demo_seed(options_.source.demo, std::chrono::system_clock::now()), [holder](std::string_view line) {
        if (auto c = holder->lock()) c->on_line(line);
      });
  demo_engine_ = demo;
  std::shared_ptr<LineSink> sink = std::make_shared<DemoSink>(demo);
  if (options_.wrap_demo_sink) sink = options_.wrap_demo_sink(std::move(sink));
  auto client = Client::create(std::move(sink));
  *holder = client;
  std::weak_ptr<demo::DemoEngine> weak_demo = demo;
  auto tick = std::make_shared<std::function<void()>>();
  std::weak_ptr<std::function<void()>> weak_tick = tick;
  *tick = [this, weak_demo, weak_tick] {
    auto d = weak_demo.lock();
    auto next = weak_tick.lock();
    if (!d || !next) return;
    d->tick();
    demo_tick_task_ = timers_->start(300ms, *next);
  };
  demo_tick_ = tick;
  demo_tick_task_ = timers_->start(300ms, *tick);
  attach_client(std::move(client));
  return true;
}

// Tests: the request lines go to a sink they read; the answers come back
// through deliver_line and deliver_exit.
bool EngineLink::connect_script(std::uint64_t gen) {
  attach_client(Client::create(watched(options_.scripted_sink, gen)));
  return true;
}

// The engine program: found by VELMORA_ENGINE, beside the app or on PATH,
// started as a child whose reader threads post to the mailbox.
bool EngineLink::connect_process(std::uint64_t gen) {
  std::string app_path = options_.app_path;
  if (app_path.empty()) app_path = own_program_path().value_or("");
  auto found =
      engine_candidates(env_value("VELMORA_ENGINE"),
                        app_path.empty() ? std::nullopt : std::optional<std::string>(app_path), env_value("PATH"));
  if (!found) {
    give_up("Can't find velmora-engine");
    return false;
  }
  const std::string path = *found;
  auto mailbox_ref = mailbox_;
  auto post_message = [mailbox_ref, gen](ReaderMessage m) {
    std::lock_guard lock(mailbox_ref->mutex);
    EngineLink* target = mailbox_ref->target;
    if (!target) return;
    QMetaObject::invokeMethod(
        target->anchor_.get(), [target, gen, m = std::move(m)]() mutable { target->engine_message(gen, std::move(m)); },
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
  start_options.args = options_.source.arguments;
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
    give_up(fmt::format("Couldn't start {}: {}", path, why));
    return false;
  }
  log::info(log::kEngineLink, "started the engine {}", path);
  auto sink = started.process->sink();
  children_.push_back({gen, std::move(started.process)});
  attach_client(Client::create(watched(std::move(sink), gen)));
  return true;
}

void EngineLink::hello_done(std::uint64_t gen, std::optional<Outcome<Hello, HandshakeError>> outcome) {
  if (!client_ || client_generation_ != gen) return;
  if (!outcome) {
    give_up("The engine didn't answer within 10 seconds of starting. The app's log may say why.");
    return;
  }
  if (!outcome->ok()) {
    give_up(outcome->error().user_message());
    return;
  }
  const Hello& h = outcome->value();
  log::info(log::kEngineLink, "engine ready: version {}, protocol {}", h.version, h.protocol);
  listener_.engine_ready(client_, h);
}

// ---------------------------------------------------------------------------
// Event pump

void EngineLink::pump_events() {
  for (;;) {
    std::deque<EngineEvent> batch;
    batch.swap(*events_);
    if (batch.empty()) return;
    for (const auto& e : batch) listener_.engine_event(e);
  }
}

// ---------------------------------------------------------------------------
// Exit, restart and shutdown

void EngineLink::engine_message(std::uint64_t gen, ReaderMessage msg) {
  switch (msg.kind) {
    case ReaderMessage::Kind::StdoutLine:
      if (client_ && client_generation_ == gen) {
        answer_read(msg.text);
        client_->on_line(msg.text);
        pump_events();
      }
      return;
    case ReaderMessage::Kind::StdoutOverlong:
      if (client_ && client_generation_ == gen) client_->on_overlong_line(msg.text);
      return;
    case ReaderMessage::Kind::StderrLine:
      log::info(log::kEngine, "{}", msg.text);
      if (gen == generation_ && !msg.text.empty()) {
        last_stderr_ = msg.text;
        listener_.engine_said(last_stderr_);
      }
      return;
    case ReaderMessage::Kind::Exited: break;
  }
  std::string how = msg.code ? fmt::format("code {}", *msg.code) : std::string("killed by a signal");
  log::info(log::kEngineLink, "engine {} exited ({})", gen, how);
  // The process object joins its reader threads; the stdout thread has
  // posted its last message, so this returns at once.
  children_.erase(
      std::remove_if(children_.begin(), children_.end(), [&](const ChildEntry& c) { return c.generation == gen; }),
      children_.end());
  closing_.erase(std::remove(closing_.begin(), closing_.end(), gen), closing_.end());
  shutdown_tasks_.erase(gen);

  bool no_older = client_ ? std::all_of(children_.begin(), children_.end(),
                                        [&](const ChildEntry& c) { return c.generation == client_generation_; })
                          : children_.empty();
  if (no_older) release_gate();
  if (!client_ || gen != client_generation_) return;

  close_client();
  if (quitting_) return;

  listener_.engine_exited();
  if (exit_times_.allow(timers_->now())) {
    listener_.engine_starting();
    restart_task_ = timers_->start(500ms, [this] {
      auto keep = std::move(restart_task_);
      start();
    });
  } else {
    give_up("The engine stopped more than 5 times in a minute. The app's log has its errors.");
  }
}

void EngineLink::give_up(const std::string& message) {
  close_client();
  shut_down_children();
  log::warn(log::kEngineLink, "the engine can't be used: {}", message);
  listener_.engine_failed(message, last_stderr_);
}

void EngineLink::close_client() {
  if (client_) {
    client_->close();
    client_.reset();
  }
  answers_.clear();
  answer_timer_.reset();
  answer_due_.reset();
  not_answering_ = false;
}

void EngineLink::release_gate() {
  replaced_timer_.reset();
  settings_gate_.release();
}

bool EngineLink::has_child(std::uint64_t gen) const {
  return std::any_of(children_.begin(), children_.end(), [&](const ChildEntry& c) { return c.generation == gen; });
}

EngineProcess* EngineLink::child_of(std::uint64_t gen) {
  for (auto& c : children_)
    if (c.generation == gen) return c.process.get();
  return nullptr;
}

// ---------------------------------------------------------------------------
// Not answering

std::shared_ptr<LineSink> EngineLink::watched(std::shared_ptr<LineSink> sink, std::uint64_t gen) {
  QPointer<QObject> weak(anchor_.get());
  return std::make_shared<WatchedSink>(std::move(sink), [this, weak, gen](std::string_view line) {
    if (weak) request_written(gen, line);
  });
}

void EngineLink::request_written(std::uint64_t gen, std::string_view line) {
  if (gen != client_generation_) return;
  auto head = request_head(line);
  if (!head) return;
  answers_.sent(head->id, std::move(head->method), timers_->now());
  schedule_answer_check();
}

void EngineLink::schedule_answer_check() {
  const auto now = timers_->now();
  auto due = answers_.next_due(now);
  if (!due) return;
  if (answer_timer_ && answer_due_ && *answer_due_ <= *due) return;
  answer_due_ = due;
  auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - now);
  answer_timer_ = timers_->start(wait, [this] {
    auto keep = std::move(answer_timer_);
    answer_due_.reset();
    check_answers();
  });
}

void EngineLink::check_answers() {
  if (!not_answering_) {
    if (auto late = answers_.late(timers_->now())) {
      not_answering_ = true;
      log::warn(log::kEngineLink, "engine {} hasn't answered {} in {} s", client_generation_, late->method,
                late->waited.count());
      listener_.answering_changed(false);
    }
  }
  schedule_answer_check();
}

void EngineLink::answer_read(std::string_view line) {
  if (answers_.waiting() == 0) return;
  auto id = response_id(line);
  if (!id) return;
  answers_.answered(*id);
  if (not_answering_ && !answers_.late(timers_->now())) {
    not_answering_ = false;
    log::info(log::kEngineLink, "engine {} answers again", client_generation_);
    listener_.answering_changed(true);
  }
}

// ---------------------------------------------------------------------------
// Shutdown

void EngineLink::shut_down_children() {
  for (auto& c : children_) {
    c.process->close_input();
    const std::uint64_t gen = c.generation;
    if (std::find(closing_.begin(), closing_.end(), gen) != closing_.end()) continue;
    closing_.push_back(gen);
    shutdown_tasks_[gen] = timers_->start(16s, [this, gen] {
      if (!has_child(gen)) return;
      log::warn(log::kEngineLink, "engine {} hasn't exited after its input closed; terminating it", gen);
      child_of(gen)->terminate();
      shutdown_tasks_[gen] = timers_->start(5s, [this, gen] {
        if (!has_child(gen)) return;
        log::warn(log::kEngineLink, "engine {} ignored SIGTERM; killing it", gen);
        child_of(gen)->kill();
      });
    });
  }
}

void EngineLink::deliver_line(const std::string& line) {
  engine_message(client_generation_, {ReaderMessage::Kind::StdoutLine, line, std::nullopt});
}

void EngineLink::deliver_exit(std::optional<int> code) {
  engine_message(client_generation_, {ReaderMessage::Kind::Exited, {}, code});
}

void EngineLink::set_quitting() {
  quitting_ = true;
  restart_task_.reset();
}

void EngineLink::finish_shutdown(std::chrono::milliseconds wait) {
  quitting_ = true;
  restart_task_.reset();
  demo_tick_task_.reset();
  hello_task_.reset();
  shutdown_tasks_.clear();
  close_client();
  for (auto& c : children_) c.process->close_input();
  auto until = std::chrono::steady_clock::now() + wait;
  auto remaining = [&] {
    auto left = until - std::chrono::steady_clock::now();
    return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(left), 0ms);
  };
  for (auto& c : children_) c.process->wait_for_exit(remaining());
  for (auto& c : children_) {
    if (c.process->exit_status()) continue;
    log::warn(log::kEngineLink, "engine {} hasn't exited after its input closed; terminating it", c.generation);
    c.process->terminate();
  }
  for (auto& c : children_) c.process->wait_for_exit(3s);
  for (auto& c : children_) {
    if (c.process->exit_status()) continue;
    log::warn(log::kEngineLink, "engine {} ignored SIGTERM; killing it", c.generation);
    c.process->kill();
  }
  for (auto& c : children_) {
    c.process->wait_for_exit(2s);
    if (auto st = c.process->exit_status()) {
      std::string how = *st ? fmt::format("code {}", **st) : std::string("killed by a signal");
      log::info(log::kEngineLink, "engine {} exited ({})", c.generation, how);
    }
  }
  // Destroying the process objects reaps what is left and joins the readers.
  children_.clear();
  closing_.clear();
  demo_engine_.reset();
}

}  // namespace velmora
