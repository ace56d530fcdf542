// One updater per process: the update manager of the installed copy, fed by
// the release source, and the update downloaded by the last good check.
// check_and_download runs on a background thread; apply_update at quit.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "updates/installer.h"
#include "updates/state.h"

namespace velmora::updates {

// What the checker needs of an updater (tests give a fake one).
class UpdaterApi {
 public:
  virtual ~UpdaterApi() = default;
  virtual CheckResult check_and_download() = 0;
  // An error text, or nothing; nothing staged: nothing done.
  virtual std::optional<std::string> apply_update(bool restart) = 0;
  // The install that failed after the app last ended, once.
  virtual std::optional<FailedApply> take_failed_apply() { return std::nullopt; }
};

class Updater final : public UpdaterApi {
 public:
  // Takes the note of a failed install from the copy's work folder.
  explicit Updater(std::unique_ptr<UpdateManager> manager);

  CheckResult check_and_download() override;
  std::optional<std::string> apply_update(bool restart) override;
  std::optional<FailedApply> take_failed_apply() override;

  const UpdateManager& manager() const { return *manager_; }
  std::optional<StagedUpdate> staged() const;
  // Tests: the process the helper waits for (this one when 0).
  void set_wait_for(pid_t pid) { wait_for_ = pid; }
  pid_t helper() const { return helper_; }

 private:
  std::unique_ptr<UpdateManager> manager_;
  mutable std::mutex mutex_;
  std::optional<StagedUpdate> staged_;
  std::optional<FailedApply> failed_apply_;
  pid_t wait_for_ = 0;
  pid_t helper_ = 0;
};

struct SetUpOptions {
  std::string base_address;       // the build's when empty
  std::string key_text;           // the build's when empty
  std::filesystem::path program;  // the running program when empty
  HttpOptions http;
};

// Builds the updater of this copy, or nothing (each reason logged).
std::shared_ptr<Updater> make_updater(const SetUpOptions& options = {});

}  // namespace velmora::updates
