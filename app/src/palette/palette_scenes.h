#pragma once

// The scenes of the palette, notifications and quitting, added once by start-up.

namespace velmora {

void add_palette_scenes();

}  // namespace velmora
