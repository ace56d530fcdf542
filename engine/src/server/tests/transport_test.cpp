/*
 * Drives the line transport with in-memory input and output, so that line splitting, escaping,
 * request counting and shutdown can be checked by exact text. The fixture joins a server to a
 * capturing writer and records request lines and log messages under one mutex, because handlers
 * run on detached threads. Tests that start requests wait for them through wait_requests or serve
 * before they compare results. Signal handling is checked apart from this, in child processes that
 * report through their exit code.
 */
#include "server/transport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace {

using namespace std::chrono_literals;

struct CaptureWriter : server::OutputWriter {
  std::mutex mu;
  std::string out;
  bool fail = false;
  int calls = 0;
  base::Status write_all(std::string_view b) override {
    std::lock_guard lk(mu);
    // Counted before the failure check, so a failed write counts too; WriteFailureIsLoggedOnce
    // needs this to see that the second write was still tried.
    ++calls;
    if (fail) return base::Error("write /dev/stdout: broken pipe");
    out.append(b);
    return {};
  }
  std::string text() {
    std::lock_guard lk(mu);
    return out;
  }
};

// Hands out the input in chunks of a chosen size.
struct ChunkReader : server::InputReader {
  std::string data;
  size_t chunk;
  size_t pos = 0;
  ChunkReader(std::string d, size_t c) : data(std::move(d)), chunk(c) {}
  base::Result<size_t> read(char* buf, size_t n) override {
    // Takes the least of the buffer's room, the chunk size and what is left. Once the data is used
    // up this is 0, which read_requests takes as the end of input.
    size_t k = std::min({n, chunk, data.size() - pos});
    std::copy_n(data.data() + pos, k, buf);
    pos += k;
    return k;
  }
};

// The pointer leads to an int, not to a real backend, so handlers may test it for null or pass it
// on but must not use it. The aliasing constructor shares ownership with the int, which keeps the
// address valid.
std::shared_ptr<server::Backend> fake_backend() {
  auto owner = std::make_shared<int>(0);
  return std::shared_ptr<server::Backend>(owner, reinterpret_cast<server::Backend*>(owner.get()));
}

struct Fixture {
  std::shared_ptr<CaptureWriter> out = std::make_shared<CaptureWriter>();
  std::vector<std::string> logs;
  std::mutex mu;
  std::vector<std::string> lines;
  std::shared_ptr<server::Server> server;
  // The default handler and the log function capture this, so requests must have ended before the
  // fixture is destroyed.
  explicit Fixture(server::RequestHandler h = {}) {
    if (!h)
      h = [this](server::Server&, const std::shared_ptr<server::Backend>&, std::string line) {
        std::lock_guard lk(mu);
        lines.push_back(std::move(line));
      };
    server = std::make_shared<server::Server>(
        "v0.6.0", out,
        [this](std::string_view m) {
          std::lock_guard lk(mu);
          logs.emplace_back(m);
        },
        std::move(h), nullptr);
    server->set_backend(fake_backend());
  }
  std::vector<std::string> read_all(std::string input, size_t chunk) {
    ChunkReader r(std::move(input), chunk);
    EXPECT_TRUE(server->read_requests(r).ok());
    // Requests run on detached threads, so the lines are complete only after this wait. It also
    // closes the server to new requests, so a fixture can serve one read_all call.
    EXPECT_TRUE(server->wait_requests(std::chrono::steady_clock::now() + 5s));
    std::lock_guard lk(mu);
    auto v = lines;
    // Each line has its own thread and the order of arrival is not fixed; sorting makes the result
    // comparable.
    std::sort(v.begin(), v.end());
    return v;
  }
};

TEST(ServerTransport, ReaderSplitsTrimsAndSkipsBlankLines) {
  for (size_t chunk : {size_t(1), size_t(3), size_t(8192)}) {
    Fixture f;
    // Chunk sizes 1 and 3 cut lines and the multi-byte spaces across reads. U+00A0 and U+2028 are
    // trimmed like ASCII blanks, and "last" counts although no newline follows it.
    auto got = f.read_all(
        "  a \n\n \t \nb\r\n\xC2\xA0"
        "c\xE2\x80\xA8\nlast",
        chunk);
    EXPECT_EQ(got, (std::vector<std::string>{"a", "b", "c", "last"})) << chunk;
    EXPECT_EQ(f.out->text(), "");
  }
}

TEST(ServerTransport, OverlongLineGetsAnErrorAndReadingGoesOn) {
  Fixture f;
  std::string big(server::kMaxRequestLine + 10, 'x');
  // The large chunk size has no effect beyond 8192, the buffer size read_requests asks for, so a
  // line longer than that still arrives in pieces.
  auto got = f.read_all(big + "\nnext\n", 1 << 20);
  EXPECT_EQ(got, std::vector<std::string>{"next"});
  EXPECT_EQ(f.out->text(),
            "{\"id\":0,\"error\":{\"code\":\"invalid\",\"message\":\"invalid request: line longer than " +
                std::to_string(server::kMaxRequestLine) + " bytes\"}}\n");
}

TEST(ServerTransport, NoBackendEndsTheReader) {
  Fixture f;
  // The backend is checked before the first read, so the input is left untouched.
  f.server->set_backend(nullptr);
  ChunkReader r("x\n", 10);
  auto st = f.server->read_requests(r);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "engine: no backend");
}

TEST(ServerTransport, LinesAreEscapedAndWholeUnderConcurrentWriters) {
  Fixture f;
  f.server->write_line(
      "{\"t\":\"a\xE2\x80\xA8"
      "b\xE2\x80\xA9"
      "c\"}");
  EXPECT_EQ(f.out->text(), "{\"t\":\"a\\u2028b\\u2029c\"}\n");
  f.out->out.clear();
  std::vector<std::thread> ts;
  for (int i = 0; i < 8; ++i)
    ts.emplace_back([&, i] {
      for (int k = 0; k < 200; ++k) f.server->write_line(std::string(100, char('a' + i)));
    });
  for (auto& t : ts) t.join();
  std::string all = f.out->text();
  size_t lines = 0;
  // Each line is 100 equal letters and a newline, so lines start at multiples of 101. Mixed writes
  // would put another letter inside a run or move a newline; 8 threads with 200 lines each give
  // 1600.
  for (size_t p = 0; p < all.size(); p += 101) {
    ASSERT_EQ(all[p + 100], '\n');
    EXPECT_EQ(all.substr(p, 100), std::string(100, all[p]));
    ++lines;
  }
  EXPECT_EQ(lines, 1600u);
}

TEST(ServerTransport, WriteFailureIsLoggedOnce) {
  Fixture f;
  f.out->fail = true;
  f.server->write_line("a");
  f.server->write_line("b");
  EXPECT_EQ(f.out->calls, 2);
  ASSERT_EQ(f.logs.size(), 1u);
  EXPECT_EQ(f.logs[0], "engine: writing: write /dev/stdout: broken pipe (later write errors are not logged)");
}

TEST(ServerTransport, ErrorResponseEscapesTheMessage) {
  Fixture f;
  f.server->write_error_response(-3, "unknown_method", "unknown method \"a\\b\"\n");
  EXPECT_EQ(f.out->text(),
            "{\"id\":-3,\"error\":{\"code\":\"unknown_method\",\"message\":\"unknown method \\\"a\\\\b\\\"\\n\"}}\n");
}

TEST(ServerTransport, ClosedOutputDropsLines) {
  Fixture f;
  f.server->close_output();
  f.server->write_result(1, "null");
  EXPECT_EQ(f.out->text(), "");
}

TEST(ServerTransport, WaitRequestsTimesOutAndClosingDropsNewLines) {
  std::atomic<bool> release{false};
  Fixture f([&](server::Server& s, const std::shared_ptr<server::Backend>&, std::string line) {
    while (!release) std::this_thread::sleep_for(1ms);
    s.write_result(1, line);
  });
  f.server->spawn_request("slow", fake_backend());
  // A wait that times out still leaves the server closed to new requests, while "slow" goes on
  // running.
  EXPECT_FALSE(f.server->wait_requests(std::chrono::steady_clock::now() + 50ms));
  f.server->spawn_request("late", fake_backend());  // dropped: closing
  release = true;
  EXPECT_TRUE(f.server->wait_requests(std::chrono::steady_clock::now() + 5s));
  EXPECT_EQ(f.out->text(), "{\"id\":1,\"result\":slow}\n");
}

TEST(ServerTransport, EventSinkDropsEventsOnceTheServerIsGone) {
  auto out = std::make_shared<CaptureWriter>();
  int encoded = 0;
  auto server = std::make_shared<server::Server>("v", out, nullptr, nullptr,
                                                 [&](const server::Event&) -> base::Result<std::string> {
                                                   ++encoded;
                                                   return std::string("{\"event\":\"library:changed\",\"data\":null}");
                                                 });
  server::EventSink sink{std::weak_ptr<server::Server>(server)};
  // The encoder ignores its argument, so no real event has to be built for this test.
  const server::Event* none = nullptr;
  sink.send(*reinterpret_cast<const server::Event*>(&none));
  // The sink holds only a weak pointer, so this drops the last owner. The second send finds no
  // server and never reaches the encoder, which leaves the count at 1.
  server.reset();
  sink.send(*reinterpret_cast<const server::Event*>(&none));
  EXPECT_EQ(encoded, 1);
  EXPECT_EQ(out->text(), "{\"event\":\"library:changed\",\"data\":null}\n");
}

TEST(ServerTransport, ServeEndsAtEndOfInputAndStopsTheBackend) {
  Fixture f;
  int stopped = 0;
  auto input = std::make_shared<ChunkReader>("a\nb\n", 100);
  // Without a signal channel the end of input is what ends serve. The grace of five seconds gives
  // both requests time to finish, hence the running count of 0 below.
  auto st = server::serve(f.server, nullptr, server::ServeHooks{[&] { ++stopped; }}, 5000ms, input);
  EXPECT_TRUE(st.ok());
  EXPECT_EQ(stopped, 1);
  EXPECT_EQ(f.server->running_requests(), 0u);
}

TEST(ServerTransport, ServeStopsOnASignalMessageAndLogsIt) {
  Fixture f;
  auto channel = std::make_shared<server::SignalChannel>();
  // Sent before anyone receives: the channel keeps the message, so serve gets it well before the
  // slow reader ends.
  channel->send("terminated");
  // An input that ends only after the signal has been handled.
  struct Late : server::InputReader {
    base::Result<size_t> read(char*, size_t) override {
      std::this_thread::sleep_for(300ms);
      return size_t(0);
    }
  };
  auto st = server::serve(f.server, channel, {}, 1000ms, std::make_shared<Late>());
  EXPECT_TRUE(st.ok());
  std::this_thread::sleep_for(400ms);  // let the reader finish before the fixture goes
  ASSERT_FALSE(f.logs.empty());
  EXPECT_EQ(f.logs[0], "engine: terminated; shutting down");
}

TEST(ServerTransport, ServeGivesUpOnSlowRequestsAfterTheGrace) {
  std::atomic<bool> release{false};
  Fixture f([&](server::Server& s, const std::shared_ptr<server::Backend>&, std::string) {
    while (!release) std::this_thread::sleep_for(1ms);
    s.write_result(1, "null");
  });
  // The input ends after one line, but its handler waits for release, so the grace of 100ms runs
  // out. The status is still ok because serve returns the reader's result, not that of the wait.
  auto st = server::serve(f.server, nullptr, {}, 100ms, std::make_shared<ChunkReader>("slow\n", 100));
  EXPECT_TRUE(st.ok());
  {
    std::lock_guard lk(f.mu);
    ASSERT_EQ(f.logs.size(), 1u);
    EXPECT_EQ(f.logs[0], "engine: requests still running after 100ms; shutting down anyway");
  }
  // The late answer is still written while the server lives.
  release = true;
  EXPECT_TRUE(f.server->wait_requests(std::chrono::steady_clock::now() + 5s));
  EXPECT_EQ(f.out->text(), "{\"id\":1,\"result\":null}\n");
}

}  // namespace

namespace {

// The watcher sleeps on its pipes: stop() ends it and closes the channel
// without a message, and a signal wakes it with the signal's description.
// Each case runs in a child process, since a caught signal stays recorded
// for the process.
TEST(ServerTransportDeathTest, SignalWatcherWakesOnStopAndOnSignal) {
  // The threadsafe style runs the test binary anew for the child instead of going on from a bare
  // fork, which matters when other threads may exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Exit code 2 means the watcher did not start, 3 means the channel gave the wrong outcome, and 0
  // is the expected end.
  EXPECT_EXIT(
      {
        auto w = server::SignalWatcher::start();
        if (!w) std::_Exit(2);
        auto ch = w->channel();
        w->stop();
        std::_Exit(ch->receive().has_value() ? 3 : 0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        auto w = server::SignalWatcher::start();
        if (!w) std::_Exit(2);
        ::raise(SIGINT);
        auto got = w->channel()->receive();
        w->stop();
        std::_Exit(got && *got == "interrupt" ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
