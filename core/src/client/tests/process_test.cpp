/*
 * Tests finding the engine program, cutting its output into lines, signalling and waiting for it,
 * and running it as a child process. The lookup, splitter and signal tests call those functions
 * directly with made-up paths, text and child records. The child tests start the fake engine,
 * which picks its behaviour from environment variables, and gather its lines in a mutex-guarded
 * record filled from the reader threads. A test of this kind writes requests, waits until the
 * expected lines have arrived, closes the input or sends a signal, and then waits for the exit
 * before it checks the status.
 */
#include "client/process.h"

#include <pthread.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/client.h"
#include "client/replies.h"
#include "client_support.h"
#include "temp_env.h"

namespace velmora {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using velmora_test::LogCapture;

namespace fs = std::filesystem;

// ---- lookup ----------------------------------------------------------------------

struct CandidateCase {
  const char* name;
  std::optional<std::string> explicit_path, exe, path;
  std::vector<std::string> want;
  // GoogleTest finds this by its name and prints the case name in a failure instead of the bytes
  // of the struct.
  friend void PrintTo(const CandidateCase& c, std::ostream* os) { *os << c.name; }
};

class CandidatePaths : public ::testing::TestWithParam<CandidateCase> {};

TEST_P(CandidatePaths, InOrder) {
  const auto& c = GetParam();
  // Only text is compared here: none of these folders has to exist, and candidates come back
  // whether or not a file is there.
  EXPECT_EQ(engine_candidate_paths(c.explicit_path, c.exe, c.path), c.want);
}

// The order in each list is the order of preference. Case names become part of the test names, so
// they must be unique and hold only letters, digits and underscores. In EmptyPathPartsSkipped,
// ":/usr/bin::/bin:" splits into five parts, three of them empty, and two candidates remain. Of
// ".:bin:/usr/bin:./x" only the absolute part counts, so the current folder never supplies an
// engine.
INSTANTIATE_TEST_SUITE_P(
    Lookup, CandidatePaths,
    ::testing::Values(
        CandidateCase{"AppFolderThenLibexecThenPath",
                      std::nullopt,
                      "/opt/app/bin/velmora",
                      "/usr/local/bin",
                      {"/opt/app/bin/velmora-engine", "/opt/app/bin/../libexec/velmora/velmora-engine",
                       "/usr/local/bin/velmora-engine"}},
        CandidateCase{
            "ExplicitFirstAndUnchanged",
            "rel/my-engine",
            "/opt/app/bin/velmora",
            std::nullopt,
            {"rel/my-engine", "/opt/app/bin/velmora-engine", "/opt/app/bin/../libexec/velmora/velmora-engine"}},
        CandidateCase{"EmptyExplicitIgnored", "", std::nullopt, "/bin", {"/bin/velmora-engine"}},
        CandidateCase{"EmptyPathPartsSkipped",
                      std::nullopt,
                      std::nullopt,
                      ":/usr/bin::/bin:",
                      {"/usr/bin/velmora-engine", "/bin/velmora-engine"}},
        CandidateCase{
            "RelativePathPartsSkipped", std::nullopt, std::nullopt, ".:bin:/usr/bin:./x", {"/usr/bin/velmora-engine"}},
        CandidateCase{"TrailingSlashJoinedOnce", std::nullopt, std::nullopt, "/usr/bin/", {"/usr/bin/velmora-engine"}},
        CandidateCase{"ExeWithoutFolderGivesNothing", std::nullopt, "velmora", std::nullopt, {}},
        CandidateCase{"ExeAtRoot",
                      std::nullopt,
                      "/velmora",
                      std::nullopt,
                      {"/velmora-engine", "/../libexec/velmora/velmora-engine"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Lookup against real files in a temporary folder, where modes, folders and links decide which
// candidate is taken.
class LookupFiles : public ::testing::Test {
 protected:
  velmora_test::TempEnv env_;
  std::string dir(const std::string& rel) {
    const std::string p = env_.path(rel);
    fs::create_directories(p);
    return p;
  }
  std::string file(const std::string& rel, int mode) {
    return velmora_test::write_file(env_.path(rel), "#!/bin/sh\n", mode);
  }
};

TEST_F(LookupFiles, ExplicitEngineWinsOverOneBesideTheApp) {
  const std::string mine = file("custom/engine", 0755);
  file("app/bin/velmora-engine", 0755);
  // The app's own file is never created: only the folder in its path matters to the lookup.
  EXPECT_EQ(engine_candidates(mine, env_.path("app/bin/velmora"), std::nullopt), mine);
}

TEST_F(LookupFiles, SkipsFilesWithoutExecuteBitsFoldersAndMissingEntries) {
  file("app/bin/velmora-engine", 0644);
  dir("path1/velmora-engine");  // a folder with the engine's name
  const std::string good = file("path2/velmora-engine", 0700);
  // The candidates fail in turn: the one beside the app has mode 0644, libexec and "missing" have
  // no entry, and path1 holds a folder. The search has to get past each of them to reach path2.
  const std::string path = env_.path("missing") + ":" + env_.path("path1") + ":" + env_.path("path2");
  EXPECT_EQ(engine_candidates(std::nullopt, env_.path("app/bin/velmora"), path), good);
}

// An engine asked for by name is not replaced by another one: starting it
// says what is wrong with it. Only one that isn't there at all is passed over.
TEST_F(LookupFiles, AnExplicitEngineThatExistsIsTakenEvenIfItCannotRun) {
  const std::string bundled = file("app/bin/velmora-engine", 0755);
  const std::string plain = file("custom/engine", 0644);
  const std::string folder = dir("custom/folder");
  EXPECT_EQ(engine_candidates(plain, env_.path("app/bin/velmora"), std::nullopt), plain);
  EXPECT_EQ(engine_candidates(folder, env_.path("app/bin/velmora"), std::nullopt), folder);
  EXPECT_EQ(engine_candidates(env_.path("custom/missing"), env_.path("app/bin/velmora"), std::nullopt), bundled);
  // The link itself exists but its target doesn't, and that counts as not being there, so the
  // bundled engine is taken.
  fs::create_symlink(env_.path("nowhere"), env_.path("custom/dangling"));
  EXPECT_EQ(engine_candidates(env_.path("custom/dangling"), env_.path("app/bin/velmora"), std::nullopt), bundled);
}

TEST_F(LookupFiles, AnyExecuteBitQualifiesAndLinksAreFollowed) {
  // Mode 0601 gives the execute bit to others only, not to the owner. The file is still accepted,
  // so the check looks at the mode bits and doesn't ask whether this user may run it.
  const std::string others_only = file("a/velmora-engine", 0601);
  EXPECT_EQ(first_executable({others_only}), others_only);

  const std::string target = file("b/real", 0755);
  fs::create_directories(env_.path("c"));
  fs::create_symlink(target, env_.path("c/velmora-engine"));
  fs::create_symlink(env_.path("nowhere"), env_.path("c/dangling"));
  // The result is the path of the link as it was given, not the target it leads to.
  EXPECT_EQ(first_executable({env_.path("c/dangling"), env_.path("c/velmora-engine")}), env_.path("c/velmora-engine"));
  EXPECT_EQ(first_executable({env_.path("c/dangling")}), std::nullopt);
}

TEST_F(LookupFiles, LibexecBesideTheAppFolder) {
  const std::string engine = file("app/libexec/velmora/velmora-engine", 0755);
  dir("app/bin");  // the ".." is resolved by the file system, not as text
  const auto found = engine_candidates(std::nullopt, env_.path("app/bin/velmora"), "/nonexistent");
  ASSERT_TRUE(found.has_value());
  // The path found still contains "bin/../libexec", so both sides are resolved before they are
  // compared.
  EXPECT_EQ(fs::canonical(*found), fs::canonical(engine));
}

TEST(Lookup, OwnProgramPathIsThisTest) {
  const auto self = own_program_path();
  ASSERT_TRUE(self.has_value());
  // This ties the test to the name of its binary: renaming the build target means changing it here
  // too.
  EXPECT_EQ(fs::path(*self).filename(), "core_client_tests");
}

// ---- output lines ---------------------------------------------------------------------

TEST(LineSplitter, CutsAtLineFeedsAcrossChunks) {
  std::vector<std::string> lines;
  LineSplitter s(100, [&](std::string l) { lines.push_back(std::move(l)); });
  s.feed("ab");
  s.feed("c\nd");
  s.feed("\n\nlast");
  // "last" has no line feed yet and is held back until finish(). The empty line between two line
  // feeds is delivered as a line of its own.
  EXPECT_THAT(lines, ElementsAre("abc", "d", ""));
  s.finish();
  EXPECT_THAT(lines, ElementsAre("abc", "d", "", "last"));
}

TEST(LineSplitter, DropsALineOverTheCapAndGoesOn) {
  LogCapture log;
  std::vector<std::string> lines;
  LineSplitter s(8, [&](std::string l) { lines.push_back(std::move(l)); });
  s.feed("12345678\n");  // exactly the cap
  s.feed("12345");
  s.feed("6789xyz");  // over the cap across chunks
  // "12345" and "6789xyz" make 12 bytes, over the cap of 8, so everything up to the next line feed
  // is dropped, "more" included. "ok" then starts afresh.
  s.feed("more\nok\n");
  s.feed("0123456789");  // over the cap with no line feed at the end
  // An overlong rest must not come out of finish() as a line; it is logged like the other one.
  s.finish();
  EXPECT_THAT(lines, ElementsAre("12345678", "ok"));
  EXPECT_THAT(log.messages("velmora_core::process"),
              ElementsAre("dropped an engine line (longer than 8 bytes): 12345678",
                          "dropped an engine line (longer than 8 bytes): 01234567"));
}

// Two limits are at work: the cap decides whether a line is dropped, and kOverlongLineStart
// decides how much of a dropped line is handed on.
TEST(LineSplitter, HandsOnTheStartOfEachLineOverTheCap) {
  LogCapture log;
  std::vector<std::string> lines, starts;
  LineSplitter s(
      kOverlongLineStart + 10, [&](std::string l) { lines.push_back(std::move(l)); },
      [&](std::string start) { starts.push_back(std::move(start)); });
  // This is 18 + 400 + 2 = 420 bytes, so it is over the cap only while kOverlongLineStart stays
  // below 410.
  const std::string reply = "{\"id\":4,\"result\":\"" + std::string(400, 'x') + "\"}";
  s.feed(reply.substr(0, 100));
  s.feed(reply.substr(100) + "\n{\"id\":5}\n");
  s.feed("short\n");
  // One byte over the cap and without a line feed: the start must be handed on for an unfinished
  // line as well.
  s.feed(std::string(kOverlongLineStart + 11, 'y'));
  s.finish();
  EXPECT_THAT(lines, ElementsAre("{\"id\":5}", "short"));
  EXPECT_THAT(starts, ElementsAre(reply.substr(0, kOverlongLineStart), std::string(kOverlongLineStart, 'y')));
}

TEST(ReadEngineOutput, AReadErrorIsLoggedAndEndsTheReading) {
  velmora_test::TempEnv env;
  // A folder polls as readable, and reading it fails.
  const int fd = ::open(env.root().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  int wake[2];
  ASSERT_EQ(::pipe(wake), 0);
  LogCapture log;
  bool fed = false;
  // Nothing is written to the wake pipe and its write end stays open, so it can't end the reading.
  // The call returns because of the failed read; if that were retried, the test would hang.
  read_engine_output(fd, wake[0], -1, [&](std::string_view) { fed = true; });
  ::close(fd);
  ::close(wake[0]);
  ::close(wake[1]);
  EXPECT_FALSE(fed);
  EXPECT_THAT(log.messages("velmora_core::process"),
              ElementsAre("reading the engine's output failed: EISDIR: Is a directory"));
}

// ---- signals and waiting ------------------------------------------------------------------

std::atomic<int> g_sigterms{0};
// Runs as a signal handler, so it does no more than add to an atomic counter.
void count_sigterm(int) { g_sigterms.fetch_add(1); }

TEST(Signals, NothingIsSentToAReapedChild) {
  // The shared record names this very test process: were the signal sent,
  // the handler would count it.
  struct sigaction sa {
  }, old{};
  sa.sa_handler = count_sigterm;
  // The old handler is put back below, so that later tests see SIGTERM as before.
  sigaction(SIGTERM, &sa, &old);
  auto shared = std::make_shared<ChildShared>();
  shared->pid = ::getpid();
  shared->reaped = true;
  LogCapture log;
  terminate_engine(KillHandle(shared));
  // SIGKILL can't be caught: if this were sent, the whole test program would die rather than
  // report a failed check.
  kill_engine(KillHandle(shared));
  // A handle without a child record must be accepted too, and do nothing.
  terminate_engine(KillHandle());
  sigaction(SIGTERM, &old, nullptr);
  EXPECT_EQ(g_sigterms.load(), 0);
  EXPECT_THAT(log.entries(), IsEmpty());
}

TEST(Signals, AFailedSendIsLoggedWithTheErrorName) {
  // A child that is gone, but whose pidfd is still held: the id is never
  // reused for another process during the test.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // _exit leaves out the exit handlers and stdio buffers copied from the test program, which would
  // otherwise run or be written twice.
  if (pid == 0) ::_exit(0);
  auto shared = std::make_shared<ChildShared>();
  shared->pid = pid;
#ifdef SYS_pidfd_open
  // Must come before waitpid: until it is reaped, the dead child keeps its id, so the descriptor
  // is sure to name our child.
  shared->pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#endif
  int status;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // Without the descriptor a signal could only go to the bare id, which the system may have given
  // to another process since the reap.
  if (shared->pidfd < 0) GTEST_SKIP() << "no pidfd on this kernel";
  LogCapture log;
  // The record's reaped flag isn't set here although the child is gone, so the send is tried and
  // fails with ESRCH.
  terminate_engine(KillHandle(shared));
  kill_engine(KillHandle(shared));
  EXPECT_THAT(log.messages("velmora_core::process"),
              ElementsAre("couldn't send SIGTERM to the engine: ESRCH: No such process",
                          "couldn't send SIGKILL to the engine: ESRCH: No such process"));
}

TEST(Signals, AFailedWaitIsLoggedAndMarksTheChildReaped) {
  auto shared = std::make_shared<ChildShared>();
  shared->pid = 1;  // not our child
  EngineChild child{shared, std::make_shared<EngineInput>(-1)};
  LogCapture log;
  EXPECT_EQ(wait_engine(child), std::nullopt);
  // With the flag set, a later terminate or kill does nothing. Left unset, it would aim at process
  // 1.
  EXPECT_TRUE(shared->reaped.load());
  EXPECT_THAT(log.messages("velmora_core::process"),
              ElementsAre("waiting for the engine failed: ECHILD: No child processes"));
}

// ---- the running child ------------------------------------------------------------------------

std::string thread_name() {
  char name[32] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

// The output of one started child, collected from the reader threads.
struct Collected {
  // Guards all the fields below: the callbacks run on the reader threads while the test reads the
  // results on its own.
  std::mutex mu;
  std::vector<std::string> out, err;
  std::vector<std::string> out_threads, err_threads;
  // The outer optional stays empty until the exit is reported. The inner one is empty when the
  // child ended without an exit status, as after a signal.
  std::optional<std::optional<int>> exit;
  std::string exit_thread;

  // The callbacks hold a plain pointer to this object, so it must outlive the process they are
  // given to.
  EngineCallbacks callbacks() {
    return EngineCallbacks{[this](std::string l) {
                             std::lock_guard lk(mu);
                             out.push_back(std::move(l));
                             out_threads.push_back(thread_name());
                           },
                           [this](std::string l) {
                             std::lock_guard lk(mu);
                             err.push_back(std::move(l));
                             err_threads.push_back(thread_name());
                           },
                           [this](std::optional<int> status) {
                             std::lock_guard lk(mu);
                             exit = status;
                             exit_thread = thread_name();
                           },
                           nullptr};
  }
  size_t out_count() {
    std::lock_guard lk(mu);
    return out.size();
  }
};

class FakeChild : public ::testing::Test {
 protected:
  // The variables belong to the whole test program, and children of later tests would inherit
  // them.
  void TearDown() override {
    unsetenv("VELMORA_FAKE_ENGINE_MODE");
    unsetenv("VELMORA_FAKE_ENGINE_EXIT");
    unsetenv("VELMORA_FAKE_ENGINE_LONG");
  }
  // The mode is set before the start because the child inherits the environment at that moment. A
  // failed start is recorded as a failure but still returns, with whatever process pointer came
  // back.
  std::unique_ptr<EngineProcess> start(const std::string& mode, EngineStartOptions options = {}) {
    setenv("VELMORA_FAKE_ENGINE_MODE", mode.c_str(), 1);
    auto started = EngineProcess::start(velmora_test::fake_engine_program(), got_.callbacks(), std::move(options));
    EXPECT_EQ(started.error, "");
    return std::move(started.process);
  }
  static constexpr const char* kHello = "{\"id\":1,\"method\":\"hello\",\"params\":{}}\n";
  // Being a member of the fixture, it is destroyed after the test body and so after the local
  // process whose threads write to it.
  Collected got_;
};

TEST_F(FakeChild, LinesAndExitStatusReachTheCallbacksOnTheReaderThreads) {
  setenv("VELMORA_FAKE_ENGINE_EXIT", "3", 1);
  auto p = start("no-final-newline");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->input()->write_line(kHello), std::nullopt);
  EXPECT_EQ(p->sink()->send_line("{\"id\":2,\"method\":\"echo\",\"params\":[1]}\n"), std::nullopt);
  // Both replies are awaited before the input is closed. The third line is written only at the end
  // of the input and has no line feed, so it shows that the rest is flushed when the output ends.
  ASSERT_TRUE(velmora_test::wait_until([&] { return got_.out_count() == 2; }));
  p->close_input();
  ASSERT_TRUE(p->wait_for_exit(std::chrono::seconds(10)));
  EXPECT_EQ(p->exit_status(), std::optional<std::optional<int>>(3));
  // The exit is seen on the output's thread: join the error reader too.
  p.reset();

  // Locked only after the reset above: that joins the reader threads, whose callbacks need this
  // mutex, so holding it there could deadlock.
  std::lock_guard lk(got_.mu);
  EXPECT_THAT(got_.out, ElementsAre(R"({"id":1,"result":{"protocol":2,"version":"fake"}})", R"({"id":2,"result":[1]})",
                                    R"({"event":"library:changed","data":null})"));
  EXPECT_THAT(got_.err, ElementsAre("fake engine: started in mode no-final-newline"));
  EXPECT_EQ(got_.exit, std::optional<std::optional<int>>(3));
  EXPECT_THAT(got_.out_threads, ::testing::Each(std::string("engine-stdout")));
  EXPECT_THAT(got_.err_threads, ElementsAre("engine-stderr"));
  EXPECT_EQ(got_.exit_thread, "engine-stdout");
}

TEST_F(FakeChild, AnInputThatIsIgnoredTakesSigtermAndOneThatIgnoresSigtermTakesSigkill) {
  {
    auto p = start("ignore-eof");
    p->close_input();
    EXPECT_FALSE(p->wait_for_exit(std::chrono::milliseconds(200)));
    p->terminate();
    ASSERT_TRUE(p->wait_for_exit(std::chrono::seconds(10)));
    // The exit was seen but there is no status, because a signal ended the child: the outer
    // optional is set, the inner one empty.
    EXPECT_EQ(p->exit_status(), std::optional<std::optional<int>>(std::optional<int>()));
  }
  {
    auto p = start("ignore-term");
    // Both blocks share got_, so the first start line is from the child before and the second from
    // this one. The fake sets its signal handling before it prints that line; a SIGTERM sent
    // earlier could still end it.
    ASSERT_TRUE(velmora_test::wait_until([&] {
      std::lock_guard lk(got_.mu);
      return got_.err.size() == 2;  // started, so the SIGTERM handler is set
    }));
    p->close_input();
    p->terminate();
    EXPECT_FALSE(p->wait_for_exit(std::chrono::milliseconds(300)));
    p->kill();
    ASSERT_TRUE(p->wait_for_exit(std::chrono::seconds(10)));
    EXPECT_EQ(p->exit_status(), std::optional<std::optional<int>>(std::optional<int>()));
    LogCapture log;
    p->terminate();  // reaped: nothing is sent and nothing logged
    EXPECT_THAT(log.entries(), IsEmpty());
  }
}

TEST_F(FakeChild, ACrashEndsWithoutAStatusAndLaterWritesFail) {
  auto p = start("crash");
  EXPECT_EQ(p->input()->write_line(kHello), std::nullopt);
  // The fake answers the first request and aborts on reading the next, so this line is what brings
  // it down.
  EXPECT_EQ(p->input()->write_line(kHello), std::nullopt);
  ASSERT_TRUE(p->wait_for_exit(std::chrono::seconds(10)));
  EXPECT_EQ(p->exit_status(), std::optional<std::optional<int>>(std::optional<int>()));
  // Waiting closed the input.
  EXPECT_EQ(p->input()->write_line(kHello), "The engine's input is closed.");
}

TEST(EngineInputTest, AWriteToAGonePeerIsAnErrorNotSigpipe) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  EngineInput input(fds[1]);
  // The read end is closed, so the write fails with EPIPE. Were SIGPIPE not held off, its default
  // action would end the test program here.
  EXPECT_EQ(input.write_line("x\n"), "Couldn't write to the engine: Broken pipe");
  input.close();
  // A second close must do nothing: the descriptor number may already belong to something else.
  input.close();
  EXPECT_TRUE(input.closed());
  EXPECT_EQ(input.write_line("x\n"), "The engine's input is closed.");
}

TEST_F(FakeChild, ALongLineIsDroppedAndTheNextOneRead) {
  LogCapture log;
  setenv("VELMORA_FAKE_ENGINE_LONG", "5000", 1);
  EngineStartOptions options;
  // The event line carries 5000 bytes of data and is dropped, while both replies fit. The echo
  // reply arriving as the second line shows that reading goes on after the drop.
  options.max_line = 1000;
  auto p = start("long-line", options);
  p->input()->write_line(kHello);
  p->input()->write_line("{\"id\":2,\"method\":\"echo\",\"params\":\"after\"}\n");
  ASSERT_TRUE(velmora_test::wait_until([&] { return got_.out_count() == 2; }));
  p->close_input();
  ASSERT_TRUE(p->wait_for_exit(std::chrono::seconds(10)));
  std::lock_guard lk(got_.mu);
  EXPECT_THAT(got_.out,
              ElementsAre(R"({"id":1,"result":{"protocol":2,"version":"fake"}})", R"({"id":2,"result":"after"})"));
  const auto warnings = log.messages("velmora_core::process");
  ASSERT_EQ(warnings.size(), 1u);
  // The log quotes the first 200 bytes of the line: 24 of them are the JSON before the data, which
  // leaves 176 of the x's.
  EXPECT_EQ(warnings[0], "dropped an engine line (longer than 1000 bytes): {\"event\":\"long\",\"data\":\"" +
                             std::string(200 - 24, 'x'));
}

TEST_F(FakeChild, BytesThatAreNotUtf8ArriveAsReplacementCharacters) {
  auto p = start("bad-utf8");
  p->input()->write_line(kHello);
  ASSERT_TRUE(velmora_test::wait_until([&] { return got_.out_count() == 2; }));
  p->close_input();
  ASSERT_TRUE(p->wait_for_exit(std::chrono::seconds(10)));
  std::lock_guard lk(got_.mu);
  // Each of the two bad bytes, FF and FE, becomes its own U+FFFD, which is EF BF BD in UTF-8. The
  // rest of the line is kept.
  EXPECT_EQ(got_.out[1], "{\"event\":\"odd\",\"data\":\"\xEF\xBF\xBD\xEF\xBF\xBD\"}");
}

// The hello reply is too long: hello fails at once with a clear text rather
// than waiting until the client closes.
TEST_F(FakeChild, AReplyOverTheCapFailsItsRequest) {
  setenv("VELMORA_FAKE_ENGINE_LONG", "5000", 1);
  auto client_holder = std::make_shared<std::shared_ptr<Client>>();
  std::mutex mu;
  std::vector<std::string> starts;
  EngineCallbacks callbacks = got_.callbacks();
  // Called on a reader thread, so it only stores the text. It refers to mu and starts, which are
  // declared before the process and therefore outlive it.
  callbacks.on_stdout_overlong = [&](std::string start) {
    std::lock_guard lk(mu);
    starts.push_back(std::move(start));
  };
  setenv("VELMORA_FAKE_ENGINE_MODE", "long-reply", 1);
  EngineStartOptions options;
  options.max_line = 1000;
  auto started = EngineProcess::start(velmora_test::fake_engine_program(), std::move(callbacks), options);
  ASSERT_TRUE(started.process) << started.error;
  auto p = std::move(started.process);
  auto client = Client::create(p->sink());
  std::optional<Outcome<Hello, HandshakeError>> hello;
  handshake(*client).then([&](Outcome<Hello, HandshakeError> o) { hello.emplace(std::move(o)); });
  // Sent before any reply is handled, so two requests are open and only the one whose reply was
  // too long may fail.
  auto echo = await_reply<std::string>(client->call("echo", "after"));
  ASSERT_TRUE(velmora_test::wait_until([&] {
    std::lock_guard lk(mu);
    // out_count() takes got_.mu while mu is held. Each callback takes just one of the two, so this
    // order can't deadlock.
    return !starts.empty() && got_.out_count() == 1;
  }));
  {
    std::lock_guard lk(mu);
    // The stored output is handed to the client on the test's own thread, so the results below are
    // set here and need no lock.
    client->on_overlong_line(starts[0]);
  }
  {
    std::lock_guard lk(got_.mu);
    client->on_line(got_.out[0]);
  }
  ASSERT_TRUE(hello.has_value());
  ASSERT_FALSE(hello->ok());
  // The size in this text is fixed and doesn't follow max_line, which is 1000 bytes in this test.
  EXPECT_EQ(hello->error().user_message(), "The engine's reply was too long to read (over 64 MiB).");
  std::optional<std::string> after;
  std::move(echo).then([&](CallResult<std::string> r) { after = r.value(); });
  EXPECT_EQ(after, "after");
  p->close_input();
  ASSERT_TRUE(p->wait_for_exit(std::chrono::seconds(10)));
}

TEST_F(FakeChild, TheExitIsSeenThoughALeftoverProcessHoldsTheOutputOpen) {
  auto p = start("leave-child");
  // The leftover process sleeps for 30 seconds with the output open. Without a pidfd to show the
  // exit, the 10-second wait below could run out first.
  if (p->kill_handle().shared()->pidfd < 0) GTEST_SKIP() << "no pidfd on this kernel";
  p->input()->write_line(kHello);
  p->close_input();
  ASSERT_TRUE(p->wait_for_exit(std::chrono::seconds(10)));
  EXPECT_EQ(p->exit_status(), std::optional<std::optional<int>>(0));
  // The exit is noticed on the output's thread, so the line on standard error may still be on its
  // way.
  ASSERT_TRUE(velmora_test::wait_until([&] {
    std::lock_guard lk(got_.mu);
    return got_.err.size() == 2;
  }));
  // Declared after p, so it is released before p is destroyed and the readers are joined.
  std::lock_guard lk(got_.mu);
  EXPECT_THAT(got_.out, ElementsAre(R"({"id":1,"result":{"protocol":2,"version":"fake"}})",
                                    R"({"event":"library:changed","data":null})"));
  const std::string left = got_.err[1];
  // Checked before the number is used: the prefix is 18 characters long, and the id after it names
  // the process to kill, which would otherwise linger.
  ASSERT_THAT(left, ::testing::StartsWith("fake engine: left "));
  ::kill(std::stoi(left.substr(18)), SIGKILL);
}

TEST_F(FakeChild, TheChildHasAProcessGroupOfItsOwn) {
  auto p = start("");
  EXPECT_EQ(::getpgid(p->pid()), p->pid());
  // A Ctrl-C at the terminal goes to the foreground process group, so it doesn't reach the child.
  EXPECT_NE(::getpgid(p->pid()), ::getpgrp());
}

TEST_F(FakeChild, DestroyingARunningChildKillsIt) {
  pid_t pid;
  {
    // The input is left open and no signal is sent, so ending the child is up to the destructor
    // alone.
    auto p = start("ignore-term");
    pid = p->pid();
  }
  // Reaped by the destructor: the id no longer names our child.
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
}

TEST(EngineStart, AProgramThatCannotRunIsAnError) {
  auto started = EngineProcess::start("/nonexistent/velmora-engine", {});
  // The failed start is reported to the caller as text with the system's reason, and no process
  // object is made.
  EXPECT_EQ(started.process, nullptr);
  EXPECT_EQ(started.error, "couldn't start the engine /nonexistent/velmora-engine: No such file or directory");
}

}  // namespace
}  // namespace velmora
