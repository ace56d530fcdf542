// Test helpers around the engine client: the fake engine program, a capture
// of the core's log, and the connections over which the client's behaviour
// tests run (the real engine, the fake engine, and later in-process engines).
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "client/client.h"
#include "client/line_sink.h"
#include "client/log.h"
#include "client/replies.h"

namespace velmora_test {

// Path of the built fake engine (core/src/client/tests/fake_engine.cpp).
std::string fake_engine_program();
// Path of the built velmora-engine.
std::string engine_program();

// Collects the core's log messages while it lives (and restores the
// previous sink and level afterwards). Thread-safe.
class LogCapture {
 public:
  struct Entry {
    velmora::LogLevel level;
    std::string target;
    std::string message;
  };
  explicit LogCapture(velmora::LogLevel level = velmora::LogLevel::Trace);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<Entry> entries() const;
  // The messages of one target, in order.
  std::vector<std::string> messages(const std::string& target) const;
  void clear();

 private:
  mutable std::mutex mu_;
  std::vector<Entry> entries_;
  velmora::LogSink previous_;
  velmora::LogLevel previous_level_;
};

// Polls `done` every few milliseconds until it holds or `timeout` passes.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// ---- sinks ------------------------------------------------------------------------

// Passes lines on to another sink and keeps each one it was handed. It can
// refuse the next line with a text, or take lines without passing them on
// (so their requests stay pending).
class RecordingSink : public velmora::LineSink {
 public:
  explicit RecordingSink(std::shared_ptr<velmora::LineSink> inner = nullptr) : inner_(std::move(inner)) {}
  std::optional<std::string> send_line(std::string_view line) override;

  // Every line handed over, refused ones included.
  std::vector<std::string> lines() const;
  // The ids of those lines, in order.
  std::vector<int64_t> ids() const;
  void fail_next(std::string text);
  void set_swallow(bool on);

 private:
  mutable std::mutex mu_;
  std::shared_ptr<velmora::LineSink> inner_;
  std::vector<std::string> lines_;
  std::optional<std::string> fail_next_;
  bool swallow_ = false;
};

// ---- connections ------------------------------------------------------------------

// Where an engine's output lines go; may be called on any thread.
using LineOutput = std::function<void(std::string line)>;

// One engine behind the client: a child process, or an in-process engine.
// The client's behaviour tests run over every kind.
class EngineConnection {
 public:
  virtual ~EngineConnection() = default;
  // Starts the engine: its output lines go to `output`; the result is the
  // sink that takes the client's request lines.
  virtual std::shared_ptr<velmora::LineSink> start(LineOutput output) = 0;
  // Makes the engine send at least one event (sent through the client).
  virtual void provoke_events(velmora::Client& client) = 0;
  // Ends the engine: closes its input, waits up to `grace` for it to exit,
  // then ends it by signal. Gives its exit status (none when a signal ended
  // it); an in-process engine gives 0.
  virtual std::optional<int> shut_down(std::chrono::milliseconds grace = std::chrono::seconds(20)) = 0;

  // Process engines only; the defaults suit an in-process engine.
  // Closes the engine's input and nothing more.
  virtual void close_input() {}
  // Waits up to `timeout` for the engine to exit by itself.
  virtual bool wait_exit(std::chrono::milliseconds /*timeout*/) { return false; }
  // The engine's standard-error lines so far.
  virtual std::vector<std::string> error_lines() const { return {}; }
};

// The built velmora-engine, in a throw-away home with -db and -settings in
// a temporary folder. Its standard-error lines are kept.
std::unique_ptr<EngineConnection> engine_program_connection();
// The fake engine in one of its modes (see fake_engine.cpp).
std::unique_ptr<EngineConnection> fake_engine_connection(const std::string& mode = "");

struct NamedConnection {
  std::string name;
  std::function<std::unique_ptr<EngineConnection>()> make;
  friend void PrintTo(const NamedConnection& c, std::ostream* os) { *os << c.name; }
};

// A client linked to a connection. Engine lines that arrive on another
// thread wait in a queue until pump() hands them to the client on the test
// thread; lines written on the test thread itself (an in-process engine
// answering inside send_line) reach the client at once, as in the app.
class LinkedClient {
 public:
  explicit LinkedClient(std::unique_ptr<EngineConnection> connection);
  ~LinkedClient();
  LinkedClient(const LinkedClient&) = delete;
  LinkedClient& operator=(const LinkedClient&) = delete;

  velmora::Client& client() { return *client_; }
  const std::shared_ptr<velmora::Client>& client_ptr() { return client_; }
  RecordingSink& sink() { return *recording_; }
  EngineConnection& connection() { return *connection_; }

  // Hands every queued engine line to the client.
  void pump();
  // Pumps until `done` holds or `timeout` passes.
  bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // Runs the reply to its end, pumping meanwhile; none on a time-out.
  template <class T, class E>
  std::optional<velmora::Outcome<T, E>> wait(velmora::Reply<T, E> reply,
                                             std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    auto got = std::make_shared<std::optional<velmora::Outcome<T, E>>>();
    std::move(reply).then([got](velmora::Outcome<T, E> outcome) { got->emplace(std::move(outcome)); });
    pump_until([&] { return got->has_value(); }, timeout);
    return std::move(*got);
  }

  // Closes the client and ends the engine; its exit status.
  std::optional<int> shut_down(std::chrono::milliseconds grace = std::chrono::seconds(20));

 private:
  struct Queue;
  std::unique_ptr<EngineConnection> connection_;
  std::shared_ptr<Queue> queue_;
  std::shared_ptr<RecordingSink> recording_;
  std::shared_ptr<velmora::Client> client_;
  bool shut_ = false;
};

// The fixture of the client's behaviour suite (client_support_behaviour.h):
// a client linked to the connection of the test's parameter.
class ClientBehaviour : public ::testing::TestWithParam<NamedConnection> {
 protected:
  void SetUp() override { link_ = std::make_unique<LinkedClient>(GetParam().make()); }
  void TearDown() override { link_.reset(); }

  velmora::Client& client() { return link_->client(); }
  RecordingSink& sink() { return link_->sink(); }
  LinkedClient& link() { return *link_; }

  std::unique_ptr<LinkedClient> link_;
};

}  // namespace velmora_test
