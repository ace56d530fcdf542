#pragma once

// The Library page's and the reader's scenes, added once by start-up, and
// the Library's part of the scene host.

namespace velmora::scene {
struct Host;
}

namespace velmora {

void add_library_scenes();
void add_reader_scenes();
// Fills the scene host's library steps that are still empty.
void fill_library_scene_host(scene::Host& host);

}  // namespace velmora
