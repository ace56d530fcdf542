/*
 * Supports tests that drive a client against an engine in a child process. Requests go from the
 * client through a recording sink to the child's input; the child's output lines are queued and
 * reach the client when the test pumps them, so client callbacks run on the test's thread.
 * Shutting down detaches and closes the client first and then ends the process. Helpers that
 * capture the log and poll for a condition stand beside this.
 */
#include "client_support.h"

#include <cstdlib>
#include <map>
#include <stdexcept>
#include <thread>

#include "client/engine.h"
#include "client/process.h"
#include "temp_env.h"

namespace velmora_test {

// The path is a macro that the build has to define.
std::string fake_engine_program() { return VELMORA_FAKE_ENGINE_PROGRAM; }

std::string engine_program() { return VELMORA_ENGINE_PROGRAM; }

// The old level and sink are kept for the destructor to put back. Captures that overlap must
// therefore end in reverse order, or one would restore a sink whose object is gone.
LogCapture::LogCapture(velmora::LogLevel level) : previous_level_(velmora::log_level()) {
  previous_ = velmora::set_log_sink([this](velmora::LogLevel lv, std::string_view target, std::string_view message) {
    // Log lines can come from several threads. The views are copied into strings because they need
    // not outlive the call.
    std::lock_guard lk(mu_);
    entries_.push_back(Entry{lv, std::string(target), std::string(message)});
  });
  velmora::set_log_level(level);
}

LogCapture::~LogCapture() {
  // The sink holds a pointer to this object, so it has to be replaced before the members go away.
  velmora::set_log_sink(std::move(previous_));
  velmora::set_log_level(previous_level_);
}

std::vector<LogCapture::Entry> LogCapture::entries() const {
  std::lock_guard lk(mu_);
  return entries_;
}

std::vector<std::string> LogCapture::messages(const std::string& target) const {
  std::lock_guard lk(mu_);
  std::vector<std::string> out;
  for (const auto& e : entries_) {
    if (e.target == target) out.push_back(e.message);
  }
  return out;
}

void LogCapture::clear() {
  std::lock_guard lk(mu_);
  entries_.clear();
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The condition is tested before the clock, so one that already holds succeeds even with a zero
  // timeout.
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// ---- sinks ------------------------------------------------------------------------

std::optional<std::string> RecordingSink::send_line(std::string_view line) {
  std::shared_ptr<velmora::LineSink> inner;
  {
    std::lock_guard lk(mu_);
    // Recorded before the outcome is decided, so lines that fail or are swallowed show up in
    // lines() as well.
    lines_.emplace_back(line);
    if (fail_next_) {
      std::optional<std::string> text = std::move(fail_next_);
      // Moving from an optional leaves it engaged, so without this reset every later send would
      // fail too.
      fail_next_.reset();
      return text;
    }
    // Reports success without passing the line on; to the client it looks like an engine that
    // never answers. A pending failure comes first.
    if (swallow_) return std::nullopt;
    inner = inner_;
  }
  // Outside the lock: an in-process engine answers from inside this call.
  if (!inner) return std::nullopt;
  return inner->send_line(line);
}

std::vector<std::string> RecordingSink::lines() const {
  std::lock_guard lk(mu_);
  return lines_;
}

std::vector<int64_t> RecordingSink::ids() const {
  std::vector<int64_t> out;
  // lines() locks and returns a copy, so parsing runs without the lock.
  for (const auto& line : lines()) {
    auto v = velmora::parse_json(line);
    // A line without an id still gets an entry, -1, which keeps this list in step with lines().
    out.push_back(v.ok() && v->is_object() && v->contains("id") ? (*v)["id"].get<int64_t>() : -1);
  }
  return out;
}

void RecordingSink::fail_next(std::string text) {
  std::lock_guard lk(mu_);
  fail_next_ = std::move(text);
}

void RecordingSink::set_swallow(bool on) {
  std::lock_guard lk(mu_);
  swallow_ = on;
}

// ---- connections ------------------------------------------------------------------

namespace {

// An engine run as a child process.
class ProcessConnection : public EngineConnection {
 public:
  using Provoke = std::function<void(velmora::Client&)>;
  ProcessConnection(std::string program, std::vector<std::string> args, std::map<std::string, std::string> env,
                    Provoke provoke, std::unique_ptr<TempEnv> home)
      : home_(std::move(home)),
        program_(std::move(program)),
        args_(std::move(args)),
        env_(std::move(env)),
        provoke_(std::move(provoke)) {}

  // The process goes first because its error callback writes to members of this object.
  ~ProcessConnection() override { process_.reset(); }

  std::shared_ptr<velmora::LineSink> start(LineOutput output) override {
    // The child takes the environment as it is at the start.
    for (const auto& [k, v] : env_) setenv(k.c_str(), v.c_str(), 1);
    velmora::EngineCallbacks callbacks;
    // The output function is copied into the callback, which is still used after start has
    // returned.
    callbacks.on_stdout_line = [output](std::string line) { output(std::move(line)); };
    callbacks.on_stderr_line = [this](std::string line) {
      std::lock_guard lk(err_mu_);
      err_lines_.push_back(std::move(line));
    };
    velmora::EngineStartOptions options;
    options.args = args_;
    auto started = velmora::EngineProcess::start(program_, std::move(callbacks), options);
    // Done before the error check, so the variables are also removed when the program fails to
    // start.
    for (const auto& [k, v] : env_) unsetenv(k.c_str());
    if (!started.process) throw std::runtime_error(started.error);
    process_ = std::move(started.process);
    return process_->sink();
  }

  void provoke_events(velmora::Client& client) override { provoke_(client); }

  void close_input() override {
    if (process_) process_->close_input();
  }

  // Also false if the process was never started or has already been shut down.
  bool wait_exit(std::chrono::milliseconds timeout) override { return process_ && process_->wait_for_exit(timeout); }

  std::vector<std::string> error_lines() const override {
    std::lock_guard lk(err_mu_);
    return err_lines_;
  }

  std::optional<int> shut_down(std::chrono::milliseconds grace) override {
    // A repeated call gives the remembered exit code instead of touching the process again.
    if (!process_) return exit_;
    // Ends the child in steps: closed input asks it to leave by itself within the grace time, then
    // comes terminate, and kill after five more seconds.
    process_->close_input();
    if (!process_->wait_for_exit(grace)) {
      process_->terminate();
      if (!process_->wait_for_exit(std::chrono::seconds(5))) {
        process_->kill();
        process_->wait_for_exit(std::chrono::seconds(5));
      }
    }
    auto status = process_->exit_status();
    // The status is an optional holding another optional; if either is empty, there is no exit
    // code to report.
    exit_ = status ? *status : std::nullopt;
    // The exit is seen apart from the error output: joining the reader
    // threads lets every line of standard error in before anyone reads them.
    process_.reset();
    return exit_;
  }

 private:
  // Declared first and so destroyed last: the temporary home outlasts the process that works in
  // it. It is null for the fake engine.
  std::unique_ptr<TempEnv> home_;
  std::string program_;
  std::vector<std::string> args_;
  std::map<std::string, std::string> env_;
  Provoke provoke_;
  mutable std::mutex err_mu_;
  std::vector<std::string> err_lines_;
  std::optional<int> exit_;
  std::unique_ptr<velmora::EngineProcess> process_;
};

}  // namespace

std::unique_ptr<EngineConnection> engine_program_connection() {
  auto home = std::make_unique<TempEnv>();
  // Copied out because home is moved into the connection below, while the arguments and the
  // provoke function still need the path.
  const std::string root = home->root();
  std::vector<std::string> args = {"-db", root + "/library.db", "-settings", root + "/settings.json"};
  auto provoke = [root](velmora::Client& client) {
    // A recording that doesn't exist: the job is queued and reported, and
    // then waits for the speech recogniser, which this home lacks.
    velmora::Settings s;
    s.model = "turbo";
    s.language = "auto";
    s.tldrModel = "sonnet";
    s.folder = root + "/Transcripts";
    s.windowWidth = 1100;
    s.windowHeight = 720;
    (void)velmora::engine::add_inputs(client, {root + "/missing/talk.mp3"}, s);
  };
  return std::make_unique<ProcessConnection>(engine_program(), std::move(args), std::map<std::string, std::string>{},
                                             std::move(provoke), std::move(home));
}

std::unique_ptr<EngineConnection> fake_engine_connection(const std::string& mode) {
  std::map<std::string, std::string> env;
  // With an empty mode the variable isn't set at all, rather than set to an empty string.
  if (!mode.empty()) env["VELMORA_FAKE_ENGINE_MODE"] = mode;
  auto provoke = [](velmora::Client& client) { (void)client.call("fake:emit", nullptr); };
  return std::make_unique<ProcessConnection>(fake_engine_program(), std::vector<std::string>{}, std::move(env),
                                             std::move(provoke), nullptr);
}

// ---- linked client ----------------------------------------------------------------------

struct LinkedClient::Queue {
  std::mutex mu;
  std::deque<std::string> lines;
  // The thread that builds the LinkedClient, since its constructor creates the queue.
  std::thread::id owner = std::this_thread::get_id();
  // Empty until the constructor has made the client, and again after shut_down; in both phases
  // lines are only queued. Being weak, it doesn't keep the client alive.
  std::weak_ptr<velmora::Client> client;

  std::deque<std::string> take() {
    std::lock_guard lk(mu);
    // Empties the queue under the lock and returns the lines, so they are delivered unlocked and a
    // delivery may itself push again.
    return std::exchange(lines, {});
  }

  void push(std::string line) {
    std::shared_ptr<velmora::Client> c;
    // Only the owner thread may call into the client directly; lines from reader threads wait for
    // pump.
    if (std::this_thread::get_id() == owner) c = client.lock();
    if (!c) {
      std::lock_guard lk(mu);
      lines.push_back(std::move(line));
      return;
    }
    // Lines already waiting go first. With A queued by a reader thread and B pushed by the owner,
    // the client sees A, then B.
    for (auto& earlier : take()) c->on_line(earlier);
    c->on_line(line);
  }
};

LinkedClient::LinkedClient(std::unique_ptr<EngineConnection> connection)
    : connection_(std::move(connection)), queue_(std::make_shared<Queue>()) {
  // The output callback may outlive this object; through the weak pointer, late lines are simply
  // dropped.
  std::weak_ptr<Queue> weak = queue_;
  // The engine has to start before the client exists, because the client is built on its sink.
  // Lines that arrive in between wait in the queue.
  auto inner = connection_->start([weak](std::string line) {
    if (auto q = weak.lock()) q->push(std::move(line));
  });
  recording_ = std::make_shared<RecordingSink>(std::move(inner));
  client_ = velmora::Client::create(recording_);
  queue_->client = client_;
}

LinkedClient::~LinkedClient() {
  if (!shut_) shut_down();
}

void LinkedClient::pump() {
  // Delivers what was queued at the time of the call; lines arriving from other threads meanwhile
  // wait for the next pump.
  for (auto& line : queue_->take()) client_->on_line(line);
}

bool LinkedClient::pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    // Pumping comes before the test, as the condition usually depends on lines the client hasn't
    // seen yet.
    pump();
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

std::optional<int> LinkedClient::shut_down(std::chrono::milliseconds grace) {
  // Set first, so the destructor doesn't shut down a second time.
  shut_ = true;
  // Detached before closing, so output the engine still writes while it ends is queued and not
  // handed to a closed client.
  queue_->client.reset();
  client_->close();
  return connection_->shut_down(grace);
}

}  // namespace velmora_test
