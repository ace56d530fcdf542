/*
 * Checks the timer rules on real Qt timers and on the manual ones: a timer fires once, dropping
 * its slot cancels it, and manual callbacks run in due order.
 */
#include <gtest/gtest.h>

#include "manual_timers.h"
#include "model/timers.h"
#include "shell_support.h"

using namespace std::chrono_literals;

TEST(QtTimers, FiresOnceAndACallbackMayDropItsOwnTimer) {
  velmora::QtTimers timers;
  int fired = 0;
  velmora::TaskSlot slot;
  slot = timers.start(10ms, [&] {
    ++fired;
    slot.reset();  // replaced from inside, as the restart task does
  });
  ASSERT_TRUE(velmora::testing::wait_until([&] { return fired == 1; }, 2s));
  // Five times the interval, so a timer that repeated would show up in the count.
  velmora::testing::spin(50ms);
  EXPECT_EQ(fired, 1);
  EXPECT_FALSE(slot);
}

TEST(QtTimers, DroppingATimerCancelsIt) {
  velmora::QtTimers timers;
  int fired = 0;
  auto t = timers.start(20ms, [&] { ++fired; });
  t.reset();
  velmora::testing::spin(80ms);
  EXPECT_EQ(fired, 0);
}

TEST(ManualTimers, RunInDueOrderIncludingTimersStartedByCallbacks) {
  velmora::testing::ManualTimers timers;
  std::vector<int> order;
  velmora::TaskSlot a, b, c;
  a = timers.start(300ms, [&] { order.push_back(3); });
  b = timers.start(100ms, [&] {
    order.push_back(1);
    c = timers.start(100ms, [&] { order.push_back(2); });
  });
  // b fires at 100 ms and starts c, which is due at 200 ms, counted from b's own due time and not
  // from 299. One advance therefore runs both, and a waits for the last millisecond.
  timers.advance(299ms);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  timers.advance(1ms);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}
