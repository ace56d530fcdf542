#pragma once

// The preferences store's link to the model: new transcripts are grouped
// while the library is, and a failed save becomes a notice. Start-up
// connects it once; tests that need it connect it themselves.

namespace velmora {

void connect_prefs_to_model();

}  // namespace velmora
