// The stages of a running job, shared by the queue and the steps that
// report them.
#pragma once

namespace jobs {

enum class Stage : int {
  None = 0,
  Model = 1,
  Downloading = 2,
  Converting = 3,
  Transcribing = 4,
  Saving = 5,
  Summarizing = 6,
};

}  // namespace jobs
