// The frame's scenes in the real program, on the demo engine's still library.

#include <gtest/gtest.h>

#include "scene_support.h"

namespace velmora {
namespace {

std::string run_scene(const char* scene) {
  return testing::run_program_scene(scene, QString::fromUtf8(VELMORA_APP_PROGRAM), 100);
}

TEST(ProgramScenes, FrameScenesSettleWithoutErrors) {
  for (const char* scene : {"about", "shortcuts", "drop-veil"}) {
    std::string err = run_scene(scene);
    EXPECT_NE(err.find(std::string("scene ready: ") + scene), std::string::npos) << err;
    EXPECT_EQ(err.find(std::string("scene ") + scene + ":"), std::string::npos) << err;
    EXPECT_EQ(err.find("bad key binding"), std::string::npos) << err;
  }
}

}  // namespace
}  // namespace velmora
