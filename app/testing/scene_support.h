#pragma once

// Running one scene in the real program, for the tests of the pages' scenes.

#include <QString>

#include <string>

namespace velmora::testing {

// Starts `program` on the demo engine's still library with VELMORA_SCENE set,
// in a home of its own (set for the child only: the test has threads); waits
// up to `tries` tenths of a second for "scene ready: <scene>", then ends it.
// Returns what it wrote to standard error, with a note when it ended before
// the scene was ready.
std::string run_program_scene(const std::string& scene, const QString& program, int tries);

}  // namespace velmora::testing
