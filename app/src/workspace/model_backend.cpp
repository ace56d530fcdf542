#include <memory>

#include "workspace/backend.h"

namespace velmora {

class AppModel;

namespace {

// Until the model is linked in: an engine that is starting and an empty
// queue; commands have nothing to reach.
class NullBackend : public WorkspaceBackend {
 public:
  FrameData frame() const override { return {}; }
  void set_transcribe_visible(bool) override {}
  void add_files(std::vector<std::string>) override {}
  void add_from_text(std::string) override {}
  void notice(const std::string&) override {}
  void report_error(const std::string&) override {}
  void clear_finished() override {}
  void check_tools() override {}
  void cancel_job(std::int64_t) override {}
  void remove_job(std::int64_t) override {}
  void retry_job(std::int64_t) override {}
  void retry_job(std::int64_t, const std::string&) override {}
  void confirm_job(std::int64_t) override {}
  std::string job_error(std::int64_t) const override { return {}; }
  void try_again() override {}
  std::optional<std::string> regroup_blocker() const override { return std::nullopt; }
  void set_quitting() override {}
  AddFilesSplit classify_paths(const std::vector<std::string>& paths) const override {
    workspace::FilesToAdd sorted = workspace::sort_files_to_add(paths);
    return {std::move(sorted.files), std::move(sorted.messages)};
  }
  workspace::PasteTests paste_tests() const override { return workspace::default_paste_tests(); }
};

}  // namespace

std::unique_ptr<WorkspaceBackend> make_model_backend(AppModel*) { return std::make_unique<NullBackend>(); }

}  // namespace velmora
