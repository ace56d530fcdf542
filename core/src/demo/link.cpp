/*
 * Builds the engine before the client it reports to, so the emitter looks the client up through a
 * shared weak slot that stays empty until both exist.
 */
#include "demo/link.h"

#include "demo/seed.h"

namespace velmora::demo {

DemoLink install_demo(DemoMode mode, Instant now, NowFn clock) {
  auto holder = std::make_shared<std::weak_ptr<Client>>();
  auto emit = [holder](std::string_view line) {
    if (auto client = holder->lock()) client->on_line(line);
  };
  auto engine = std::make_shared<DemoEngine>(demo_seed(mode, now), std::move(emit), std::move(clock));
  auto client = Client::create(engine);
  *holder = client;
  return DemoLink{std::move(engine), std::move(client)};
}

}  // namespace velmora::demo
