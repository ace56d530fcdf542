// The in-process demo engine behind the same client as the program.
#include <gtest/gtest.h>

#include "model/app_model.h"
#include "protocol/records.h"
#include "shell_support.h"

using velmora::AppModel;
using velmora::DemoMode;
using velmora::EngineSource;
using velmora::EngineStatus;
using velmora::testing::wait_until;

// Each mode gets a fresh model and log, so nothing carries over from one to the next. Readiness is
// waited for, and then the zero child count and the absent start line in the log show together
// that no process was launched.
TEST(DemoEngine, EveryModeShakesHandsWithoutAChildProcess) {
  for (DemoMode mode : {DemoMode::Normal, DemoMode::Missing, DemoMode::Still, DemoMode::Model, DemoMode::Empty}) {
    velmora::testing::LogCapture logs;
    AppModel model(EngineSource::demo_mode(mode));
    model.start_engine();
    ASSERT_TRUE(wait_until([&] { return model.ready(); })) << velmora::demo_mode_name(mode);
    EXPECT_EQ(model.engine_error().status, EngineStatus::Ready);
    EXPECT_EQ(model.child_count(), 0u);
    EXPECT_FALSE(model.tools().empty()) << velmora::demo_mode_name(mode);
    EXPECT_TRUE(model.settings_loaded());
    bool started = false;
    for (const auto& l : logs.lines())
      if (l.find("started the engine") != std::string::npos) started = true;
    EXPECT_FALSE(started);
  }
}

TEST(DemoEngine, AddedLinksBecomeJobsThatTheTicksAdvance) {
  AppModel model(EngineSource::demo_mode(DemoMode::Normal));
  std::vector<std::string> notices;
  QObject::connect(&model, &AppModel::notice, [&](const velmora::Notice& n) { notices.push_back(n.message); });
  // Queued before the engine is started, so the link has to be kept until there is an engine to
  // take it. The notice shows that it then went through.
  model.queue_add_inputs({"https://www.youtube.com/watch?v=abcdefghijk"});
  model.start_engine();
  ASSERT_TRUE(wait_until([&] { return !notices.empty(); }));
  EXPECT_EQ(notices[0], "Added 1 link to the queue");
  const size_t before = model.jobs().size();
  ASSERT_GE(before, 1u);
  // The simulated jobs move on with the 300 ms ticks, as job events.
  int updates = 0;
  // Connected only after the added job was counted, so these updates come later. Two are required
  // without another call from the test, so one late signal from the add isn't enough to pass.
  QObject::connect(&model, &AppModel::jobsChanged, [&] { ++updates; });
  EXPECT_TRUE(wait_until([&] { return updates >= 2; }, std::chrono::seconds(10)));
}
