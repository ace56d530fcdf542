#include "execx/execx.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "temp_env.h"

using base::Context;
using namespace std::chrono_literals;

// The child exits at once; a grandchild keeps standard error open. The run
// ends after the grace time with the child's status, and the grandchild's
// group is killed so nothing of the run keeps running.
TEST(Grace, GrandchildHoldingStderr) {
  velmora_test::TempEnv env;
  int grandchild = 0;
  auto start = std::chrono::steady_clock::now();
  auto st = execx::run(Context::background(), "sh", {"-c", "sleep 60 & echo $!; echo started >&2; exit 3"},
                       [&](const std::string& l) { grandchild = std::stoi(l); });
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "sh: exit status 3\n    started");
  EXPECT_GE(took, 2900ms);
  EXPECT_LT(took, 8s);
  ASSERT_NE(grandchild, 0);
  // The grandchild was killed (it may linger as a zombie until reaped).
  bool gone = false;
  for (int i = 0; i < 300 && !gone; ++i) {
    std::ifstream f("/proc/" + std::to_string(grandchild) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    auto close = stat.rfind(')');
    gone = close == std::string::npos || stat[close + 2] == 'Z' || stat[close + 2] == 'X';
    if (!gone) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(gone);
}

// A child that survives its group kill's effect on the pipes: the grace time
// after a cancel also bounds the run.
TEST(Grace, CancelWithOutputStillOpen) {
  velmora_test::TempEnv env;
  auto [ctx, cancel] = Context::with_cancel(Context::background());
  std::thread t([c = cancel]() mutable {
    std::this_thread::sleep_for(200ms);
    c();
  });
  // setsid moves the grandchild out of the group, so the group kill misses it.
  auto start = std::chrono::steady_clock::now();
  auto st = execx::run(ctx, "sh", {"-c", "setsid sleep 5 & sleep 100"});
  t.join();
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "sh: context canceled");
  EXPECT_LT(took, 4500ms);
}
