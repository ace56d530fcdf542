#pragma once

// The Library page's and the reader's scenes, added once by start-up.

namespace velmora {

void add_library_scenes();
void add_reader_scenes();

}  // namespace velmora
