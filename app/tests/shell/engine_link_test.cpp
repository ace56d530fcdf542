/*
 * Exercises the restart limit and the settings gate as plain objects. Instants are passed in by
 * hand, so no test here waits for real time.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "engine_link/restart_limiter.h"
#include "engine_link/settings_gate.h"

using namespace std::chrono_literals;
using velmora::RestartLimiter;

TEST(RestartLimiter, FiveStopsInAMinuteRestartTheSixthIsRefused) {
  RestartLimiter limiter;
  RestartLimiter::Instant t0{};
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(limiter.allow(t0 + i * 1s)) << i;
  EXPECT_FALSE(limiter.allow(t0 + 10s));
  // A refusal records nothing: still five entries.
  EXPECT_EQ(limiter.size(), 5u);
  // 59.9 s after the oldest it still counts; at 60 s it is dropped.
  EXPECT_FALSE(limiter.allow(t0 + 59s + 900ms));
  // At 60 s the entry from 0 s drops out and those from 1 to 4 s remain. The allowed call adds its
  // own, which makes five again.
  EXPECT_TRUE(limiter.allow(t0 + 60s));
  EXPECT_EQ(limiter.size(), 5u);
}

TEST(RestartLimiter, ClearingTheHistoryAllowsAgain) {
  RestartLimiter limiter;
  RestartLimiter::Instant t0{};
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(limiter.allow(t0));
  ASSERT_FALSE(limiter.allow(t0));
  limiter.clear();
  EXPECT_TRUE(limiter.allow(t0));
}

TEST(RestartLimiter, AnEntryLaterThanNowCountsAsFresh) {
  RestartLimiter limiter;
  RestartLimiter::Instant t0{};
  // The entries lie 100 s ahead of the time asked about, so their age is negative. They still use
  // up the limit.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(limiter.allow(t0 + 100s));
  EXPECT_FALSE(limiter.allow(t0));
}

TEST(SettingsGate, WaitersRunInOrderOnRelease) {
  velmora::SettingsGate gate;
  std::vector<int> ran;
  // An open gate runs the callback inside the call, while a held one keeps it for the release.
  gate.when_open([&] { ran.push_back(0); });
  EXPECT_EQ(ran, std::vector<int>{0});
  gate.hold();
  gate.when_open([&] { ran.push_back(1); });
  gate.when_open([&] { ran.push_back(2); });
  EXPECT_EQ(ran.size(), 1u);
  gate.release();
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
  EXPECT_FALSE(gate.held());
  // The first release used up the waiters, so a second one runs nothing again.
  gate.release();
  EXPECT_EQ(ran.size(), 3u);
}
