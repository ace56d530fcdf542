#pragma once

// The preferences store's link to the model. Start-up makes both links;
// tests that need one make it themselves.

#include <string_view>

namespace velmora {

// Whether new transcripts are grouped on their own: while the library is.
bool library_is_grouped();

// A failed save of the preferences as a notice; start-up gives it to the
// store, which tells it once while saving keeps failing.
void notice_prefs_not_saved(std::string_view error);

}  // namespace velmora
