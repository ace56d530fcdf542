/*
 * Turns the application model into the backend the workspace talks to. frame() copies the model's
 * state into a plain FrameData at each call, and the command methods forward to the model. The
 * model may be null: reads then give defaults and commands do nothing. classify_paths() and
 * paste_tests() work without the model.
 */
#include <memory>

#include "model/app_model.h"
#include "transcribe/model_texts.h"
#include "protocol/records.h"
#include "transcribe/jobtext.h"
#include "workspace/backend.h"
#include "workspace/clipboard.h"

namespace velmora {

namespace {

// The workspace's view of the application model: what the frame shows and
// the model operations its commands call.
class ModelBackend : public WorkspaceBackend {
 public:
  explicit ModelBackend(AppModel* model) : model_(model) {}

  FrameData frame() const override {
    FrameData f;
    // Without a model the defaults stand: engine Starting, no version, nothing running.
    if (!model_) return f;
    const EngineState& e = model_->engine_error();
    switch (e.status) {
      case EngineStatus::Starting: f.engine = workspace::EngineStatus::Starting; break;
      // Ready is split in two: an engine that is up but does not answer is shown as NotAnswering
      // instead of Running.
      case EngineStatus::Ready:
        f.engine =
            model_->engine_answering() ? workspace::EngineStatus::Running : workspace::EngineStatus::NotAnswering;
        break;
      case EngineStatus::Failed: f.engine = workspace::EngineStatus::Failed; break;
    }
    f.error = e.text;
    f.engine_said = e.engine_said;
    f.demo = model_->is_demo();
    f.linked = model_->ready();
    // Left empty in demo mode, so that readers of the frame can tell there is no version to show.
    if (!f.demo) f.version = model_->engine_version();
    const std::vector<Job>& jobs = model_->jobs();
    workspace::JobScan scan = workspace::scan_jobs(jobs, [](const Job& j) { return wire_name(j.state); });
    f.unfinished = scan.unfinished;
    if (scan.running) {
      // scan.running is an index into this very list, so the list must not change between the scan
      // and this read.
      const Job& job = jobs[*scan.running];
      f.running = FrameData::Running{static_cast<double>(job.pct), stage_text(job), stage_detail(job)};
    }
    return f;
  }

  void set_transcribe_visible(bool visible) override {
    if (model_) model_->set_transcribe_visible(visible);
  }
  void add_files(std::vector<std::string> files) override {
    if (model_) model_->queue_add_inputs(std::move(files), "file");
  }
  void add_from_text(std::string text) override {
    if (model_) model_->queue_add_from_text(std::move(text));
  }
  void notice(const std::string& text) override {
    if (model_) model_->notify_plain(text);
  }
  void report_error(const std::string& message) override {
    if (model_) model_->report_error(message);
  }
  void clear_finished() override {
    if (model_) model_->clear_finished();
  }
  void check_tools() override {
    if (model_) model_->refresh_tools(true);
  }
  void cancel_job(std::int64_t id) override {
    if (model_) model_->cancel_job(id);
  }
  void remove_job(std::int64_t id) override {
    if (model_) model_->remove_job(id);
  }
  void retry_job(std::int64_t id) override {
    if (model_) model_->retry_job(id);
  }
  void retry_job(std::int64_t id, const std::string& tldr_model) override {
    if (model_) model_->retry_job(id, tldr_model);
  }
  void confirm_job(std::int64_t id) override {
    if (model_) model_->confirm_job(id);
  }
  std::string job_error(std::int64_t id) const override {
    if (!model_) return {};
    // An id that is no longer in the list gives an empty string, the same answer as a job without
    // an error.
    for (const Job& j : model_->jobs())
      if (j.id == id) return j.error;
    return {};
  }
  void try_again() override {
    if (model_) model_->restart_by_hand();
  }
  bool refuse_regroup() override {
    if (!model_) return false;
    // The engine is tested before the settings, so when both are missing one report goes out,
    // about the engine.
    if (!model_->ready()) {
      model_->report_engine_stopped();
      return true;
    }
    if (!model_->settings_loaded()) {
      model_->notify_plain(model_texts::kSettingsNotLoaded);
      return true;
    }
    return false;
  }
  void set_quitting() override {
    if (model_) model_->set_quitting();
  }
  void recheck() override {
    if (model_) model_->reload_and_recheck();
  }
  AddFilesSplit classify_paths(const std::vector<std::string>& paths) const override {
    workspace::FilesToAdd sorted = workspace::sort_files_to_add(paths);
    return {std::move(sorted.files), std::move(sorted.messages)};
  }
  workspace::PasteTests paste_tests() const override { return workspace::default_paste_tests(); }

 private:
  // Borrowed and never deleted here, so the model must outlive the backend.
  AppModel* model_;
};

}  // namespace

std::unique_ptr<WorkspaceBackend> make_model_backend(AppModel* model) { return std::make_unique<ModelBackend>(model); }

}  // namespace velmora
