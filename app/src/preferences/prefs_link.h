#pragma once

// The preferences store's link to the model. Start-up makes both links;
// tests that need one make it themselves.

namespace velmora {

// Whether new transcripts are grouped on their own: while the library is.
bool library_is_grouped();

// A failed save of the preferences becomes a notice, told once while
// saving keeps failing.
void report_prefs_save_failures();

}  // namespace velmora
