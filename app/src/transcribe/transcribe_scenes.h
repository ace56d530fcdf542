#pragma once

// The Transcribe page's scenes, added once by start-up.

namespace velmora {

void add_transcribe_scenes();

}  // namespace velmora
