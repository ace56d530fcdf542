/*
 * Feeds hand-made time points to the deletes, so the grace is checked without waiting: a confirmed
 * id moves from `deleting` to `deleted` and stays there until taken.
 */
#include "library/pending_deletes.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using namespace std::chrono_literals;
using Clock = PendingDeletes::Clock;

TEST(PendingDeletes, ConfirmedDeletesAreDueAfterTheGrace) {
  PendingDeletes p;
  Clock::time_point t0{};
  p.deleting = {1, 2, 3};
  p.mark_confirmed(2, t0 + 1s);
  p.mark_confirmed(1, t0 + 3s);
  EXPECT_EQ(p.deleting, (std::set<std::int64_t>{3}));
  EXPECT_TRUE(p.take_due(t0 + 8999ms).empty());  // 7.999 s: not yet
  // Inclusive at 8 s: id 2, confirmed at 1 s, is out, while id 1, confirmed at 3 s, stays.
  EXPECT_EQ(p.take_due(t0 + 9s), (std::vector<std::int64_t>{2}));
  EXPECT_EQ(p.take_due(t0 + 20s), (std::vector<std::int64_t>{1}));
  EXPECT_TRUE(p.deleted.empty());
}

TEST(PendingDeletes, TakeAllAndNewest) {
  PendingDeletes p;
  Clock::time_point t0{};
  EXPECT_EQ(p.newest(), std::nullopt);
  p.mark_confirmed(7, t0 + 5s);
  p.mark_confirmed(3, t0 + 5s);
  p.mark_confirmed(9, t0 + 1s);
  EXPECT_EQ(p.newest(), 7);  // a tie goes to the larger id
  // Oldest confirmation first, then the smaller id.
  EXPECT_EQ(p.take_all(), (std::vector<std::int64_t>{9, 3, 7}));
  EXPECT_TRUE(p.deleted.empty());
  EXPECT_EQ(p.newest(), std::nullopt);
}

}  // namespace
}  // namespace velmora
