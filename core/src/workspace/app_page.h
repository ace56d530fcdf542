// The two pages of the main window, for the frame and for what drives it
// (scenes, actions).
#pragma once

namespace velmora {

enum class AppPage { Transcribe, Library };

}  // namespace velmora
