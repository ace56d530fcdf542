/*
 * Runs with_timeout over a client call with hand-driven timers, to fix what happens just before,
 * at and after the five-second limit when an answer is missing or still queued.
 */
#include <gtest/gtest.h>

#include "client/replies.h"
#include "model/with_timeout.h"
#include "protocol/records_json.h"
#include "scripted_engine.h"

using namespace std::chrono_literals;
using velmora::Json;

namespace {

struct Fixture {
  std::shared_ptr<velmora::testing::RecordingSink> sink = std::make_shared<velmora::testing::RecordingSink>();
  std::shared_ptr<velmora::Client> client = velmora::Client::create(sink);
  velmora::testing::ManualTimers timers;
  QObject context;
  // Empty while the callback hasn't run; holding an empty optional after a timeout; otherwise
  // holding the call's result.
  std::optional<std::optional<velmora::CallResult<bool>>> got;

  void start() {
    velmora::with_timeout<bool, velmora::CallError>(
        &context, timers, 5s, velmora::await_quit_check(client->call("prepareQuit", Json{{"attempt", 1}})),
        [this](std::optional<velmora::CallResult<bool>> r) { got = std::move(r); });
  }
};

}  // namespace

TEST(WithTimeout, TimesOutWithoutAnAnswer) {
  Fixture f;
  f.start();
  f.timers.advance(4999ms);
  velmora::testing::settle();
  EXPECT_FALSE(f.got);
  f.timers.advance(1ms);
  ASSERT_TRUE(f.got);
  EXPECT_FALSE(f.got->has_value());
}

TEST(WithTimeout, AnAnswerReadWhenTheTimerFiresWins) {
  Fixture f;
  f.start();
  f.client->on_line(R"({"id":1,"result":{"running":true}})");
  // There is no settle() before this step on purpose: the answer has been read but its finish is
  // still queued when the timer fires. Settling first would test an ordinary answer instead.
  f.timers.advance(5s);
  ASSERT_TRUE(f.got);
  ASSERT_TRUE(f.got->has_value());
  EXPECT_TRUE((*f.got)->value());
  velmora::testing::settle();  // the queued finish finds it done
}
