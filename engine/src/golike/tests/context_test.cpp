/*
 * Pins down how cancelling a Context works: when callbacks run, in which order, how often, and how
 * a cancel reaches children. Each test builds its contexts from background() and counts or records
 * the callback runs.
 */
#include "golike/context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

using namespace golike;
using namespace std::chrono_literals;

TEST(Context, DoneContextRunsCallbackAtOnce) {
  auto [ctx, cancel] = Context::with_cancel(Context::background());
  cancel();
  int runs = 0;
  auto h = ctx.after_done([&] { ++runs; });
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(h.empty());
  h.stop();
  EXPECT_EQ(runs, 1);
}

TEST(Context, BackgroundNeverRunsCallbacks) {
  auto bg = Context::background();
  int runs = 0;
  auto h = bg.after_done([&] { ++runs; });
  EXPECT_TRUE(h.empty());
  // A cancel here must reach neither the callback nor the child made below, which ends only
  // through its own cancel function.
  bg.cancel();  // nothing cancels a background context's callbacks
  EXPECT_EQ(runs, 0);
  auto [child, cancel] = Context::with_cancel(bg);
  bg.cancel();
  EXPECT_FALSE(child.is_done());
  cancel();
  EXPECT_TRUE(child.is_done());
}

TEST(Context, OrderChildrenFirstAndOnce) {
  auto [parent, cancel_parent] = Context::with_cancel(Context::background());
  auto [child, cancel_child] = Context::with_cancel(parent);
  std::string order;
  auto h1 = parent.after_done([&] { order += "p1"; });
  auto h2 = child.after_done([&] { order += "c1"; });
  auto h3 = parent.after_done([&] { order += "p2"; });
  auto h4 = parent.after_done([&] { order += "never"; });
  h4.stop();
  parent.cancel();
  parent.cancel();
  cancel_parent();
  // The child's callback runs before the parent's, which follow in order of registration; the
  // repeated cancels add nothing, and the stopped h4 stays silent.
  EXPECT_EQ(order, "c1p1p2");
  EXPECT_TRUE(child.is_done());
  h1.stop();  // after the cancel: no effect
  EXPECT_EQ(order, "c1p1p2");
}

TEST(Context, ChildOfDoneParentStartsDone) {
  auto [parent, cancel] = Context::with_cancel(Context::background());
  cancel();
  auto [child, c2] = Context::with_cancel(parent);
  EXPECT_TRUE(child.is_done());
}

TEST(Context, CallbackMayUseItsContext) {
  auto [ctx, cancel] = Context::with_cancel(Context::background());
  bool saw_done = false;
  // The callback calls back into the context that is being cancelled; this would hang if a plain
  // mutex were held while callbacks run.
  auto h = ctx.after_done([&, c = ctx] {
    saw_done = c.is_done();
    auto inner = c.after_done([] {});
  });
  cancel();
  EXPECT_TRUE(saw_done);
}

TEST(Context, WaitDone) {
  auto [ctx, cancel] = Context::with_cancel(Context::background());
  EXPECT_FALSE(ctx.wait_done(0ns));
  std::thread t([c = cancel]() mutable {
    std::this_thread::sleep_for(20ms);
    c();
  });
  // The longest possible wait must not overflow into a deadline in the past, which would return
  // false before the thread cancels.
  EXPECT_TRUE(ctx.wait_done(std::chrono::nanoseconds::max()));
  t.join();
  EXPECT_TRUE(ctx.wait_done(0ns));
}
