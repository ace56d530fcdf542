/*
 * Checks how cancellation moves through a tree of Contexts: when after_done callbacks run, in what
 * order and how often, and how waiters and children learn of a cancel. Each case derives its
 * cancellable contexts from background(). A callback stays registered only while its handle lives,
 * which is why handles are held in variables even where nothing reads them. The cases with threads
 * use short sleeps to line the threads up and join them before the final checks.
 */
#include "base/context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace base;
using namespace std::chrono_literals;

TEST(Context, DoneContextRunsCallbackAtOnce) {
  auto [ctx, cancel] = Context::with_cancel(Context::background());
  cancel();
  int runs = 0;
  // The context is already done, so the callback runs before after_done returns. Nothing stays
  // registered, hence the empty handle and the stop without effect.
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
  bg.cancel();  // nothing cancels a background context's callbacks
  EXPECT_EQ(runs, 0);
  auto [child, cancel] = Context::with_cancel(bg);
  // Cancelling the background context must not reach its child; only the child's own cancel ends
  // it.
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
  // c1 comes first although p1 was registered earlier: children finish before the parent's own
  // callbacks, which keep their order of registration. The repeated cancels add nothing.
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
  // The callback holds a copy of its own context and calls back into it. If cancel held a
  // non-recursive lock while running callbacks, this would hang.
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
  // The longest duration acts as no limit. Added to the current clock time it would overflow, so
  // wait_done must cope with that.
  EXPECT_TRUE(ctx.wait_done(std::chrono::nanoseconds::max()));
  t.join();
  EXPECT_TRUE(ctx.wait_done(0ns));
}

TEST(Context, ReleasedHandleStopsItsCallback) {
  auto [ctx, cancel] = Context::with_cancel(Context::background());
  int runs = 0;
  {
    // This handle dies with the block and takes its callback along, so the 1 is never added.
    auto h = ctx.after_done([&] { ++runs; });
  }
  AfterDoneHandle kept = ctx.after_done([&] { runs += 10; });
  // Moving hands the registration over without ending it, which leaves the expected 10.
  AfterDoneHandle moved = std::move(kept);
  cancel();
  EXPECT_EQ(runs, 10);
}

TEST(Context, ConcurrentCancelsRunEachCallbackOnce) {
  auto [parent, cancel_parent] = Context::with_cancel(Context::background());
  std::atomic<int> runs{0};
  std::vector<AfterDoneHandle> handles;
  std::vector<Context> children;
  for (int i = 0; i < 50; ++i) {
    handles.push_back(parent.after_done([&] { ++runs; }));
    // The cancel function c dies at the end of each pass; the copy in children keeps the context
    // for the last check.
    auto [child, c] = Context::with_cancel(parent);
    handles.push_back(child.after_done([&] { ++runs; }));
    children.push_back(child);
  }
  std::vector<std::thread> ts;
  for (int i = 0; i < 8; ++i) ts.emplace_back([p = parent] { p.cancel(); });
  for (auto& t : ts) t.join();
  // 50 callbacks on the parent and one on each of 50 children make 100. Less would mean a lost
  // callback, more would mean that two of the eight cancelling threads ran the same one.
  EXPECT_EQ(runs.load(), 100);
  for (auto& c : children) EXPECT_TRUE(c.is_done());
}

TEST(Context, WaitersWakeBeforeCallbacksRun) {
  auto [ctx, cancel] = Context::with_cancel(Context::background());
  std::atomic<bool> waiter_saw_done{false};
  std::thread waiter([&, c = ctx] {
    // The limit keeps a missed wake-up from hanging the join below.
    if (c.wait_done(std::chrono::seconds(10))) waiter_saw_done = true;
  });
  // Gives the waiter time to block in wait_done before the cancel.
  std::this_thread::sleep_for(20ms);
  bool seen_in_callback = false;
  auto h = ctx.after_done([&] {
    // The waiter was woken when done was set, before this callback runs.
    for (int i = 0; i < 500 && !waiter_saw_done; ++i) std::this_thread::sleep_for(2ms);
    // If waiters were woken only after the callbacks, the loop would use up its 500 turns of 2 ms,
    // about a second, and this would stay false.
    seen_in_callback = waiter_saw_done;
  });
  cancel();
  waiter.join();
  EXPECT_TRUE(seen_in_callback);
}

TEST(Context, TreeCancelReachesGrandchildrenAndSkipsReleasedOnes) {
  auto [root, cancel_root] = Context::with_cancel(Context::background());
  auto [child, cancel_child] = Context::with_cancel(root);
  auto [grandchild, cancel_grandchild] = Context::with_cancel(child);
  {
    // Context and cancel function both end with this block, so root is left with a child that
    // nobody holds.
    auto [gone, cancel_gone] = Context::with_cancel(root);
    (void)gone;
  }
  auto [later, cancel_later] = Context::with_cancel(root);  // prunes the released entry
  std::string order;
  auto h1 = root.after_done([&] { order += "root "; });
  auto h2 = grandchild.after_done([&] { order += "grandchild "; });
  auto h3 = child.after_done([&] { order += "child "; });
  auto h4 = later.after_done([&] { order += "later "; });
  cancel_child();  // only the subtree
  EXPECT_EQ(order, "grandchild child ");
  EXPECT_FALSE(root.is_done());
  cancel_root();
  // The second cancel adds only later and root, since child and grandchild have already run their
  // callbacks.
  EXPECT_EQ(order, "grandchild child later root ");
}

TEST(Context, StopInsideCallbackDoesNotPreventTakenCallback) {
  auto [ctx, cancel] = Context::with_cancel(Context::background());
  int second_runs = 0;
  AfterDoneHandle second;
  // second is captured by reference because it gets its handle only on the next line. By the time
  // this callback stops it, cancel has already taken both callbacks to run, so the second still
  // runs once.
  auto first = ctx.after_done([&] { second.stop(); });
  second = ctx.after_done([&] { ++second_runs; });
  cancel();
  EXPECT_EQ(second_runs, 1);
}

TEST(Context, WaitDoneTimesOut) {
  auto [ctx, cancel] = Context::with_cancel(Context::background());
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(ctx.wait_done(30ms));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
  // A negative wait on a live context returns false, as a zero wait does.
  EXPECT_FALSE(ctx.wait_done(-5ms));
  cancel();
  EXPECT_TRUE(ctx.wait_done(30ms));
}
