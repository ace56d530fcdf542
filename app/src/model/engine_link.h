#pragma once

// The link to the engine: the engine programs it started (or the demo
// engine, or a test's sink), the client that talks to the newest, and its
// start, handshake, events, exit, restart and shutdown. It knows nothing
// of jobs, settings or notices; it tells its listener what happened and
// the model does the rest. User-interface thread only.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/events.h"
#include "client/replies.h"
#include "engine_link/answer_watch.h"
#include "engine_link/engine_source.h"
#include "engine_link/restart_limiter.h"
#include "engine_link/settings_gate.h"
#include "model/timers.h"
#include "protocol/records.h"

class QObject;

namespace velmora {

class EngineProcess;
class LineSink;
namespace demo {
class DemoEngine;
}

class EngineLink {
 public:
  // What the link tells its owner, always on the user-interface thread and
  // after its own state has moved.
  class Listener {
   public:
    virtual ~Listener() = default;
    // A new engine is on its way: told as it starts, and already at an exit
    // that is restarted 500 ms later. Whatever came from the old one no
    // longer holds.
    virtual void engine_starting() = 0;
    // The engine answered hello in our protocol; requests may go to `client`.
    virtual void engine_ready(std::shared_ptr<Client> client, const Hello& hello) = 0;
    // The link gave up with `message` and stays down until it is started
    // again ("Try Again"); `engine_said` is the newest engine's last
    // standard-error line.
    virtual void engine_failed(const std::string& message, const std::string& engine_said) = 0;
    // A standard-error line of the newest engine: one that failed at once
    // may say why after the link gave up.
    virtual void engine_said(const std::string& line) = 0;
    // The engine the client talked to exited while not quitting, so its
    // unfinished work is lost; engine_starting or engine_failed follows.
    virtual void engine_exited() = 0;
    // An event of the engine, after the line that brought it was read.
    virtual void engine_event(const EngineEvent& event) = 0;
    // A request has waited past its kind's limit (false), or every late
    // one has been answered (true).
    virtual void answering_changed(bool answering) = 0;
  };

  struct Options {
    EngineSource source;
    // The application's own program path (for the engine lookup); the
    // running program's path when empty.
    std::string app_path;
    // Tests: request lines go to this sink instead of an engine program;
    // the answers come back through deliver_line and deliver_exit.
    std::shared_ptr<LineSink> scripted_sink;
    // Tests: wraps the demo engine's input, to see the request lines.
    std::function<std::shared_ptr<LineSink>(std::shared_ptr<LineSink>)> wrap_demo_sink;
  };

  EngineLink(Options options, std::shared_ptr<Timers> timers, Listener& listener);
  // Cuts the reader threads off and closes the client; engines still
  // running are killed by their process objects (finish_shutdown ends them
  // in order first).
  ~EngineLink();
  EngineLink(const EngineLink&) = delete;
  EngineLink& operator=(const EngineLink&) = delete;

  // A new generation: older engines are shut down, the source's connector
  // attaches a client, and hello gets 10 s.
  void start();
  // "Try Again": empties the restart history, then starts.
  void restart_by_hand();
  // The quit flow: no more restarts.
  void set_quitting();
  // Closes every engine's input and starts its shutdown (16 s, then
  // SIGTERM, 5 s, then SIGKILL).
  void shut_down_children();
  // After the event loop has ended: closes inputs, waits up to `wait` for
  // the engines to exit, then SIGTERM, waits, SIGKILL, reaps.
  void finish_shutdown(std::chrono::milliseconds wait);

  // Tests: a line of the current engine's output, and its exit.
  void deliver_line(const std::string& line);
  void deliver_exit(std::optional<int> code);

  // The client of the newest engine, from its connection on (before hello
  // has been answered too); none after a failure or an exit.
  const std::shared_ptr<Client>& client() const { return client_; }
  // The newest start.
  std::uint64_t generation() const { return generation_; }
  bool quitting() const { return quitting_; }
  // False while a request has waited far longer than its kind takes.
  bool answering() const { return !not_answering_; }
  // Engine programs started and not yet seen to exit.
  std::size_t child_count() const { return children_.size(); }
  // Held while a replaced engine may still be writing its settings file.
  SettingsGate& settings_gate() { return settings_gate_; }
  const SettingsGate& settings_gate() const { return settings_gate_; }

 private:
  struct Mailbox;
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

  // One connector per engine source; each attaches the client, or gives
  // the link up and returns false.
  bool connect_demo();
  bool connect_script(std::uint64_t gen);
  bool connect_process(std::uint64_t gen);
  void attach_client(std::shared_ptr<Client> client);
  void hello_done(std::uint64_t gen, std::optional<Outcome<Hello, HandshakeError>> outcome);
  void pump_events();
  void engine_message(std::uint64_t gen, ReaderMessage msg);
  void give_up(const std::string& message);
  void close_client();
  void release_gate();
  bool has_child(std::uint64_t gen) const;
  EngineProcess* child_of(std::uint64_t gen);
  std::shared_ptr<LineSink> watched(std::shared_ptr<LineSink> sink, std::uint64_t gen);
  void request_written(std::uint64_t gen, std::string_view line);
  void schedule_answer_check();
  void check_answers();
  void answer_read(std::string_view line);

  Options options_;
  std::shared_ptr<Timers> timers_;
  Listener& listener_;
  // Queued calls and the reader threads' posts go through it: once it is
  // gone, with the link, they find nothing to run.
  std::unique_ptr<QObject> anchor_;
  std::shared_ptr<Mailbox> mailbox_;

  // Engine programs started and not yet seen to exit.
  std::vector<ChildEntry> children_;
  // The generations whose shutdown has begun.
  std::vector<std::uint64_t> closing_;
  RestartLimiter exit_times_;
  SettingsGate settings_gate_;
  TaskSlot replaced_timer_, restart_task_, demo_tick_task_, hello_task_;
  std::map<std::uint64_t, TaskSlot> shutdown_tasks_;
  // What the client's listener queued for the event pump.
  std::shared_ptr<std::deque<EngineEvent>> events_ = std::make_shared<std::deque<EngineEvent>>();
  // The newest start, and the one the client talks to.
  std::uint64_t generation_ = 0;
  std::shared_ptr<Client> client_;
  std::uint64_t client_generation_ = 0;
  bool quitting_ = false;
  std::shared_ptr<demo::DemoEngine> demo_engine_;
  std::shared_ptr<std::function<void()>> demo_tick_;
  // The newest engine's last standard-error line.
  std::string last_stderr_;
  // Requests of the current engine waiting for their answers.
  AnswerWatch answers_;
  TaskSlot answer_timer_;
  std::optional<Timers::Instant> answer_due_;
  bool not_answering_ = false;
};

}  // namespace velmora
