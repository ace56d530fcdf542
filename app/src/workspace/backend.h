#pragma once

// What the workspace reads from the application model on each refresh and
// the model operations its commands call. The AppModel-backed form is the
// program's; tests put a recording one in its place.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "workspace/clipboard.h"
#include "workspace/frame_text.h"

namespace velmora {

struct FrameData {
  workspace::EngineStatus engine = workspace::EngineStatus::Starting;
  std::optional<std::string> version;  // none for the demo engine
  std::string error;                   // while Failed
  std::string engine_said;             // while Failed: the engine's last error line
  bool demo = false;
  bool linked = false;  // an engine client is up
  std::size_t unfinished = 0;
  struct Running {
    double pct = 0;
    std::string progress;
    std::string detail;
  };
  std::optional<Running> running;  // the first running job
};

// The path sorter's answer: files to add, and the paths that can't be.
struct AddFilesSplit {
  std::vector<std::string> files;
  std::vector<std::string> messages;  // "Couldn't read {}", one per path
};

class WorkspaceBackend {
 public:
  virtual ~WorkspaceBackend() = default;
  virtual FrameData frame() const = 0;

  virtual void set_transcribe_visible(bool visible) = 0;
  virtual void add_files(std::vector<std::string> files) = 0;  // add-inputs, source "file"
  virtual void add_from_text(std::string text) = 0;
  virtual void notice(const std::string& text) = 0;
  virtual void report_error(const std::string& message) = 0;
  virtual void clear_finished() = 0;
  virtual void check_tools() = 0;
  virtual void cancel_job(std::int64_t id) = 0;
  virtual void remove_job(std::int64_t id) = 0;
  virtual void retry_job(std::int64_t id) = 0;
  virtual void retry_job(std::int64_t id, const std::string& tldr_model) = 0;
  virtual void confirm_job(std::int64_t id) = 0;
  virtual std::string job_error(std::int64_t id) const = 0;
  virtual void try_again() = 0;
  // A regroup asked for by the user that can't be sent now (no engine, no
  // settings) is reported here, and true comes back; false when it can go.
  virtual bool refuse_regroup() = 0;
  virtual void set_quitting() = 0;
  // The window came back to the front: settings, tools and speech models are
  // read again (a tool may have been installed meanwhile).
  virtual void recheck() {}

  virtual AddFilesSplit classify_paths(const std::vector<std::string>& paths) const = 0;
  virtual workspace::PasteTests paste_tests() const = 0;
};

}  // namespace velmora
