/*
 * Checks the demo through the typed client calls that `install_demo` wires to the engine. A
 * request is answered while the call is still running, so a callback given to `then` has run by
 * the next statement, with no event loop to turn. Events take the same way to subscribers, whether
 * a request or a tick caused them.
 */
#include "demo/link.h"

#include <gtest/gtest.h>

#include "client/engine.h"
#include "client/replies.h"
#include "demo_fixture.h"

namespace velmora::demo {
namespace {

using testing::fixed_now;
using testing::ScopedTz;

TEST(DemoLink, RepliesAreInBeforeCallReturns) {
  ScopedTz tz("UTC0");
  auto link = install_demo(DemoMode::Normal, fixed_now(), [] { return fixed_now(); });
  std::optional<Hello> hello;
  // ASSERT inside the lambda leaves only the lambda, so `hello` is checked again outside; this
  // also catches a callback that never ran.
  velmora::handshake(*link.client).then([&](auto r) {
    ASSERT_TRUE(r.ok());
    hello = r.value();
  });
  ASSERT_TRUE(hello.has_value());
  EXPECT_EQ(hello->protocol, 2);
  EXPECT_EQ(hello->version, "demo");

  std::optional<LibraryPage> page;
  velmora::engine::recent(*link.client, 0).then([&](CallResult<LibraryPage> r) {
    ASSERT_TRUE(r.ok()) << r.error().user_message();
    page = r.value();
  });
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(page->total, 9);
  EXPECT_EQ(page->items.front().id, 1);

  std::optional<std::string> error;
  velmora::engine::transcript(*link.client, 77).then([&](CallResult<TranscriptView> r) {
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().is_engine_code(ErrorCode::NotFound));
    error = r.error().user_message();
  });
  // An empty optional never equals a string, so this fails too if no reply came.
  EXPECT_EQ(error, "transcript not found");
}

TEST(DemoLink, EventsReachListenersAndTicksDriveJobs) {
  ScopedTz tz("UTC0");
  auto link = install_demo(DemoMode::Normal, fixed_now(), [] { return fixed_now(); });
  std::vector<std::string> heard;
  std::optional<int64_t> inner_total;
  link.client->subscribe([&](const EngineEvent& e) {
    heard.emplace_back(event_name(e));
    // A listener asking for the library from inside the event.
    if (heard.back() == "library:changed" && !inner_total) {
      // Asks from within the event, while the delete is still being handled; the total of 8 shows
      // that the item is already gone.
      velmora::engine::recent(*link.client, 0).then([&](CallResult<LibraryPage> r) {
        if (r.ok()) inner_total = r.value().total;
      });
    }
  });
  auto del = velmora::engine::delete_transcript(*link.client, 1);
  (void)del;
  EXPECT_EQ(heard, (std::vector<std::string>{"job:update", "library:changed"}));
  EXPECT_EQ(inner_total, 8);

  heard.clear();
  link.engine->tick();
  EXPECT_EQ(heard, (std::vector<std::string>{"job:update"}));
}

TEST(DemoLink, LinesAfterTheClientIsGoneAreDropped) {
  ScopedTz tz("UTC0");
  auto link = install_demo(DemoMode::Normal, fixed_now());
  // The weak pointer watches the client without keeping it alive, so after the reset it expires
  // only if nothing else owns the client.
  std::weak_ptr<Client> weak = link.client;
  link.client.reset();
  EXPECT_TRUE(weak.expired()) << "the demo engine must not keep the client alive";
  // Both calls can produce lines that have no receiver any more; they must still return normally.
  link.engine->tick();
  EXPECT_FALSE(link.engine->send_line(R"({"id":1,"method":"hello"})").has_value());
}

}  // namespace
}  // namespace velmora::demo
