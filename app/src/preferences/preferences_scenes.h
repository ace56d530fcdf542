#pragma once

// The Preferences' part of the scene host.

namespace velmora::scene {
struct Host;
}

namespace velmora {

// Fills the scene host's Preferences section step.
void fill_preferences_scene_host(scene::Host& host);

}  // namespace velmora
