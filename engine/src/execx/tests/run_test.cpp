/*
 * Runs real programs through execx and pins what a caller gets back: status text, lines or whole
 * output, and the conditions the child starts under. Most cases hand a small script to sh and
 * compare exact strings. A failure reads as the program name, the cause, then the last lines of
 * standard error indented by four spaces. The cancel tests end a context before, during or after a
 * run, and use the process table or a marker file to show what became of the child.
 */
#include "execx/execx.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "temp_env.h"

using base::Context;
using velmora_test::TempEnv;
using namespace std::chrono_literals;

namespace {

class RunTest : public ::testing::Test {
 protected:
  // The child PATH outlives a test, and one test here replaces it, so it is reset on both sides.
  void SetUp() override { execx::reset_child_path(); }
  void TearDown() override { execx::reset_child_path(); }
  TempEnv env;
};

// Gives only the arguments; the program name "sh" is passed separately by the caller.
std::vector<std::string> sh(const std::string& script) { return {"-c", script}; }

// True once no live process of the group is left. A killed grandchild stays
// a zombie until its new parent reaps it, which may take a while here.
bool group_gone(pid_t pgid) {
  // Up to 300 scans with 10 ms pauses give killed processes about three seconds to go before the
  // answer is false.
  for (int i = 0; i < 300; ++i) {
    bool live = false;
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
      std::string name = e.path().filename();
      // Only all-digit names under /proc are processes.
      if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream f(e.path() / "stat");
      std::string stat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
      // The command name sits in parentheses and may itself hold spaces or a closing one, so
      // fields are counted from the last. For "42 (a) b) S 1 40" the scan reads state S, parent 1
      // and group 40.
      auto close = stat.rfind(')');
      // A process can end between the listing and the read, which leaves no text to parse; it is
      // skipped as gone.
      if (close == std::string::npos) continue;
      char state = 0;
      int ppid = 0, pgrp = 0;
      if (sscanf(stat.c_str() + close + 1, " %c %d %d", &state, &ppid, &pgrp) != 3) continue;
      if (pgrp == pgid && state != 'Z' && state != 'X') live = true;
    }
    if (!live) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

}  // namespace

TEST_F(RunTest, StderrTailInError) {
  std::vector<std::string> seen;
  auto st =
      execx::run_program(Context::background(), "sh", sh("printf 'a\\n\\n   \\nb\\n' >&2; exit 2"), std::nullopt,
                         std::nullopt, execx::StdoutMode::discard(), [&](const std::string& l) { seen.push_back(l); });
  ASSERT_FALSE(st.ok());
  // Blank lines and lines of spaces are left out of the error text, though the callback below
  // still receives them.
  EXPECT_EQ(st.error().text(), "sh: exit status 2\n    a\n    b");
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "", "   ", "b"}));
}

TEST_F(RunTest, TailKeepsLastFive) {
  auto st = execx::run(Context::background(), "sh", sh("for i in 1 2 3 4 5 6 7; do echo line$i >&2; done; exit 1"));
  ASSERT_FALSE(st.ok());
  // Of seven lines the last five stay, so line1 and line2 are dropped.
  EXPECT_EQ(st.error().text(), "sh: exit status 1\n    line3\n    line4\n    line5\n    line6\n    line7");
  EXPECT_FALSE(st.error().is(base::kind::Canceled));
}

TEST_F(RunTest, SuccessDespiteStderrAndStatusTexts) {
  EXPECT_TRUE(execx::run(Context::background(), "sh", sh("echo noise >&2; exit 0")).ok());
  // The shell kills itself, so there is no exit status and the text names the signal instead.
  auto st = execx::run(Context::background(), "sh", sh("kill -9 $$"));
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "sh: signal: killed");
}

TEST_F(RunTest, LineSplitting) {
  std::vector<std::string> out, err;
  auto st = execx::run(
      Context::background(), "sh", sh("printf 'one\\r\\ntwo\\rmid\\n\\nlast' ; printf 'e1\\r\\ne2' >&2"),
      [&](const std::string& l) { out.push_back(l); }, [&](const std::string& l) { err.push_back(l); });
  ASSERT_TRUE(st.ok()) << st.error().text();
  // Lines end at a newline, and one CR just before it is removed. A CR inside a line stays, an
  // empty line counts, and the final text without a newline is still delivered.
  EXPECT_EQ(out, (std::vector<std::string>{"one", "two\rmid", "", "last"}));
  EXPECT_EQ(err, (std::vector<std::string>{"e1", "e2"}));
  // A remainder of a lone CR is delivered as an empty line.
  err.clear();
  ASSERT_TRUE(execx::run(Context::background(), "sh", sh("printf 'x\\n\\r' >&2"), {}, [&](const std::string& l) {
                err.push_back(l);
              }).ok());
  EXPECT_EQ(err, (std::vector<std::string>{"x", ""}));
}

TEST_F(RunTest, LongStderrLineInMebibytePieces) {
  std::vector<size_t> sizes;
  auto st = execx::run(Context::background(), "sh", sh("head -c 3145728 /dev/zero | tr '\\000' x >&2"), {},
                       [&](const std::string& l) { sizes.push_back(l.size()); });
  ASSERT_TRUE(st.ok()) << st.error().text();
  // 3145728 bytes without a newline are exactly three pieces of 1048576, and no empty fourth piece
  // follows.
  EXPECT_EQ(sizes, (std::vector<size_t>{1048576, 1048576, 1048576}));
}

TEST_F(RunTest, InvalidUtf8LinesAreReplaced) {
  std::vector<std::string> out;
  // Octal 377 is the byte 0xff, which is never valid in UTF-8. It becomes the three bytes of
  // U+FFFD. The expected literal is split because the b would otherwise be read as another hex
  // digit.
  ASSERT_TRUE(execx::run(Context::background(), "sh", sh("printf 'a\\377b\\n'"), [&](const std::string& l) {
                out.push_back(l);
              }).ok());
  EXPECT_EQ(out, std::vector<std::string>{"a\xef\xbf\xbd"
                                          "b"});
}

TEST_F(RunTest, ProgramOutputWithStdinAndFolder) {
  auto o = execx::run_output(Context::background(), "sh", sh("cat; pwd"), env.root(), std::string("fed\n"));
  ASSERT_TRUE(o.ok()) << o.status.error().text();
  EXPECT_EQ(o.text, "fed\n" + env.root() + "\n");
  // A large input is written whole while output is read.
  std::string big(5 << 20, 'z');
  // Five mebibytes is more than a pipe holds by default. If all input were written before any
  // output was read, cat would block on its full output and both sides would wait forever.
  auto b = execx::program_output(Context::background(), big, std::nullopt, "cat", {});
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(b.text.size(), big.size());
  // Output received before a failure is returned with the error.
  auto f = execx::run_output_json(Context::background(), "sh", sh("echo partial; echo why >&2; exit 3"));
  ASSERT_FALSE(f.ok());
  EXPECT_EQ(f.text, "partial\n");
  // Standard error goes into the error text only; the returned text holds standard output alone.
  EXPECT_EQ(f.status.error().text(), "sh: exit status 3\n    why");
  // A child that stops reading early does not break the engine (SIGPIPE ignored).
  auto h = execx::program_output(Context::background(), big, std::nullopt, "head", {"-c", "3"});
  // head leaves after three bytes, so most of the input has no reader. That must not turn its
  // successful exit into a failure.
  ASSERT_TRUE(h.ok());
  EXPECT_EQ(h.text, "zzz");
}

TEST_F(RunTest, ChildSetup) {
  // No stray descriptor of the engine reaches the child.
  int stray = ::open("/dev/null", O_RDONLY);  // no close-on-exec
  // Descriptors 0 to 2 are expected in the child, so the stray one must lie above them to be
  // noticed.
  ASSERT_GE(stray, 3);
  // No pipeline: while its stages start, the shell itself holds pipe ends.
  // The "; true" keeps the shell from replacing itself with ls.
  auto fds = execx::program_output(Context::background(), std::nullopt, std::nullopt, "sh", sh("ls /proc/$$/fd; true"));
  ::close(stray);
  ASSERT_TRUE(fds.ok());
  std::replace(fds.text.begin(), fds.text.end(), '\n', ' ');
  EXPECT_EQ(fds.text, "0 1 2 ");
  // SIGPIPE at its default, empty signal mask, a process group of its own.
  sigset_t block;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR1);
  // A signal mask is inherited through fork and exec, so blocking a signal here would show in the
  // child if the mask were not cleared.
  pthread_sigmask(SIG_BLOCK, &block, nullptr);
  auto status = execx::program_output(Context::background(), std::nullopt, std::nullopt, "cat", {"/proc/self/status"});
  pthread_sigmask(SIG_UNBLOCK, &block, nullptr);
  ASSERT_TRUE(status.ok());
  EXPECT_NE(status.text.find("SigBlk:\t0000000000000000"), std::string::npos) << status.text;
  auto ign = status.text.find("SigIgn:\t");
  ASSERT_NE(ign, std::string::npos);
  // The label is 8 characters long and 16 hex digits follow. Signal n is bit n - 1, so SIGPIPE,
  // 13, is bit 12. An ignored signal stays ignored across exec, which is why the child needs the
  // default restored.
  unsigned long long mask = std::stoull(status.text.substr(ign + 8, 16), nullptr, 16);
  EXPECT_EQ(mask & (1ull << (SIGPIPE - 1)), 0u) << status.text;
  auto ids = execx::program_output(Context::background(), std::nullopt, std::nullopt, "sh",
                                   sh("echo $$ $(ps -o pgid= -p $$)"));
  ASSERT_TRUE(ids.ok());
  int pid = 0, pgid = 0;
  ASSERT_EQ(sscanf(ids.text.c_str(), "%d %d", &pid, &pgid), 2) << ids.text;
  // A process whose id equals its group id leads that group. Being apart from the test's own group
  // is what lets a group kill spare the test.
  EXPECT_EQ(pid, pgid);
  EXPECT_NE(pgid, getpgrp());
  // Discard: standard output is the null device; no standard input either.
  std::vector<std::string> err;
  // The answer travels over standard error because standard output is discarded. Leaving $x
  // unquoted joins the two links into one line.
  ASSERT_TRUE(execx::run(Context::background(), "sh", sh("x=$(readlink /proc/$$/fd/0 /proc/$$/fd/1); echo $x >&2"), {},
                         [&](const std::string& l) { err.push_back(l); })
                  .ok());
  EXPECT_EQ(err, (std::vector<std::string>{"/dev/null /dev/null"}));
}

TEST_F(RunTest, ChildGetsEngineOwnedPath) {
  execx::set_child_path("/usr/bin:/bin:/velmora-test-only");
  auto o = execx::run_output(Context::background(), "sh", sh("echo $PATH $HOME"));
  ASSERT_TRUE(o.ok());
  EXPECT_EQ(o.text, "/usr/bin:/bin:/velmora-test-only " + env.home() + "\n");
  // Lookups use it too.
  std::string tool = env.add_tool("only-in-bin", "#!/bin/sh\necho hi\n");
  // The tool lies in env.bin(), which the replaced PATH does not list, so it is found only after
  // the reset.
  auto missing = execx::run(Context::background(), "only-in-bin", {});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(), "only-in-bin: exec: \"only-in-bin\": executable file not found in $PATH");
  execx::reset_child_path();
  auto found = execx::run_output(Context::background(), "only-in-bin", {});
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(found.text, "hi\n");
}

TEST_F(RunTest, StartFailures) {
  // A name with a slash skips the PATH search, so the failure comes from starting the program and
  // has a different text.
  auto st = execx::run(Context::background(), "/nonexistent/prog", {});
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "/nonexistent/prog: fork/exec /nonexistent/prog: no such file or directory");
  std::string bad = velmora_test::write_file(env.path("bad"),
                                             "\x7f"
                                             "ELF garbage",
                                             0755);
  st = execx::run(Context::background(), bad, {});
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), bad + ": fork/exec " + bad + ": exec format error");
  // The program exists but its working folder does not; only the failure is pinned here, not its
  // wording.
  auto o = execx::run_output(Context::background(), "sh", sh("true"), env.path("no-such-folder"));
  EXPECT_FALSE(o.ok());
}

TEST_F(RunTest, BusyExecutableIsRetried) {
  std::string path = env.path("busy");
  // Linux refuses to execute a file that is open for writing. The descriptor stays open for about
  // 100 ms, so the run succeeds only by trying again until it is closed.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0755);
  ASSERT_GE(fd, 0);
  std::string script = "#!/bin/sh\necho ran\n";
  ASSERT_EQ(::write(fd, script.data(), script.size()), static_cast<ssize_t>(script.size()));
  std::thread closer([fd] {
    std::this_thread::sleep_for(100ms);
    ::close(fd);
  });
  auto o = execx::run_output(Context::background(), path, {});
  // Joining comes before the ASSERT, since an early return with a joinable thread would end the
  // whole test program.
  closer.join();
  ASSERT_TRUE(o.ok()) << o.status.error().text();
  EXPECT_EQ(o.text, "ran\n");
}

TEST_F(RunTest, CancelKillsWholeGroup) {
  auto [ctx, cancel] = Context::with_cancel(Context::background());
  std::atomic<int> pgid{0};
  std::thread canceller([&, c = cancel]() mutable {
    // Waits up to 2.5 seconds for the shell to report its id, then 50 ms more so that both sleeps
    // have time to start.
    for (int i = 0; i < 500 && pgid.load() == 0; ++i) std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(50ms);
    c();
  });
  auto start = std::chrono::steady_clock::now();
  auto st =
      execx::run(ctx, "sh", sh("echo $$; sleep 100 & sleep 100"), [&](const std::string& l) { pgid = std::stoi(l); });
  canceller.join();
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "sh: context canceled");
  // message() holds only the outer part, while text() appends the cause.
  EXPECT_EQ(st.error().message(), "sh");
  EXPECT_TRUE(st.error().is(base::kind::Canceled));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  ASSERT_NE(pgid.load(), 0);
  // The shell leads its own group, so the id it printed is also the group id. The background sleep
  // must be gone too, not just the shell.
  EXPECT_TRUE(group_gone(pgid.load()));
}

TEST_F(RunTest, ContextDoneBeforeCall) {
  auto [ctx, cancel] = Context::with_cancel(Context::background());
  cancel();
  std::string marker = env.path("started");
  auto st = execx::run(ctx, "sh", sh("touch " + marker));
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "sh: context canceled");
  EXPECT_TRUE(st.error().is(base::kind::Canceled));
  // The marker's absence shows that the script never ran, rather than being started and then
  // killed.
  EXPECT_FALSE(std::filesystem::exists(marker));
  // The lookup error wins when the program is missing as well.
  auto missing = execx::run(ctx, "no-such-program-here", {});
  EXPECT_EQ(missing.error().text(),
            "no-such-program-here: exec: \"no-such-program-here\": executable file not found in $PATH");
}

TEST_F(RunTest, CancelAfterEndChangesNothing) {
  auto [ctx, cancel] = Context::with_cancel(Context::background());
  ASSERT_TRUE(execx::run(ctx, "sh", sh("exit 0")).ok());
  cancel();
  auto [ctx2, cancel2] = Context::with_cancel(Context::background());
  // Many short runs under one context; cancelling afterwards finds nothing to kill.
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(execx::run(ctx2, "true", {}).ok());
  // The children have ended and their ids may be reused, so a late cancel must not signal them.
  cancel2();
}

TEST_F(RunTest, ParallelRuns) {
  std::vector<std::thread> ts;
  std::atomic<int> ok{0};
  for (int i = 0; i < 8; ++i) {
    ts.emplace_back([&, i] {
      auto o = execx::run_output(Context::background(), "sh", sh("echo " + std::to_string(i)));
      // Each thread expects its own number, so output mixed up between runs would lower the count.
      // The threads only count, and the check is made after all have joined.
      if (o.ok() && o.text == std::to_string(i) + "\n") ++ok;
    });
  }
  for (auto& t : ts) t.join();
  EXPECT_EQ(ok.load(), 8);
}
