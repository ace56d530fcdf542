// The client's own behaviour tests, run against the demo engine in place of
// the engine program.
#include "client_support_behaviour.h"

#include "demo/engine.h"
#include "demo/seed.h"
#include "protocol/records_json.h"

namespace {

using velmora_test::EngineConnection;
using velmora_test::LineOutput;

// The demo engine in its idle mode (no library, no jobs, nothing running).
class DemoConnection : public EngineConnection {
 public:
  std::shared_ptr<velmora::LineSink> start(LineOutput output) override {
    auto state = velmora::demo::demo_seed(velmora::demo::DemoMode::Empty, std::chrono::system_clock::now());
    engine_ = std::make_shared<velmora::demo::DemoEngine>(
        std::move(state), [output = std::move(output)](std::string_view line) { output(std::string(line)); });
    return engine_;
  }

  void provoke_events(velmora::Client& client) override {
    velmora::Json params = velmora::Json::object();
    params["inputs"] = {"/home/me/Recordings/standup.m4a"};
    auto call = client.call("addInputs", params);
    ASSERT_TRUE(call.ok());
  }

  std::optional<int> shut_down(std::chrono::milliseconds) override {
    engine_.reset();
    return 0;
  }

 private:
  std::shared_ptr<velmora::demo::DemoEngine> engine_;
};

}  // namespace

namespace velmora_test {

INSTANTIATE_TEST_SUITE_P(Demo, ClientBehaviour,
                         ::testing::Values(velmora_test::NamedConnection{
                             "Demo", [] { return std::make_unique<DemoConnection>(); }}),
                         [](const auto& info) { return info.param.name; });

}  // namespace velmora_test
