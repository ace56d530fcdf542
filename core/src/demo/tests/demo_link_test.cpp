// The client's behaviour tests over the in-process demo engine, which
// answers inside send_line.
#include <gtest/gtest.h>

#include "client/engine.h"
#include "client_support.h"
#include "demo/engine.h"
#include "demo/seed.h"

namespace velmora_test {
namespace {

// Hands the shared client tests an engine living in this process, seeded for the given mode.
class DemoConnection : public EngineConnection {
 public:
  explicit DemoConnection(velmora::demo::DemoMode mode) : mode_(mode) {}

  // The engine is returned and also kept in `engine_`, so it lives at least as long as this
  // object. Each line is copied into a string before it is passed on.
  std::shared_ptr<velmora::LineSink> start(LineOutput output) override {
    engine_ =
        std::make_shared<velmora::demo::DemoEngine>(velmora::demo::demo_seed(mode_, std::chrono::system_clock::now()),
                                                    [output](std::string_view line) { output(std::string(line)); });
    return engine_;
  }

  void provoke_events(velmora::Client& client) override {
    velmora::Settings s = velmora::demo::seed_settings();
    (void)velmora::engine::add_inputs(client, {"https://www.youtube.com/watch?v=dQw4w9WgXcQ"}, s);
  }

  // There is no process to wait for, so the timeout is unused and exit code 0 comes back at once.
  std::optional<int> shut_down(std::chrono::milliseconds) override { return 0; }

 private:
  velmora::demo::DemoMode mode_;
  std::shared_ptr<velmora::demo::DemoEngine> engine_;
};

// The factory builds a new connection per call, so tests share no engine state.
INSTANTIATE_TEST_SUITE_P(InProcess, ClientBehaviour,
                         ::testing::Values(NamedConnection{
                             "DemoEmpty",
                             [] { return std::make_unique<DemoConnection>(velmora::demo::DemoMode::Empty); }}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace velmora_test
