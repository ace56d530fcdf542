// The client over real engine programs: the built velmora-engine and the
// fake engine of the tests, in its modes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/engine.h"
#include "client/process.h"
#include "client_support.h"
#include "client_support_behaviour.h"

namespace velmora_test {
namespace {

INSTANTIATE_TEST_SUITE_P(Programs, ClientBehaviour,
                         ::testing::Values(NamedConnection{"Engine", engine_program_connection},
                                           NamedConnection{"FakeEngine", [] { return fake_engine_connection(); }}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace velmora_test
