/*
 * Ties the update manager of the installed copy to a release source and keeps a downloaded update
 * until it is applied. make_updater opens the manager and builds the Updater; check_and_download
 * then fills staged_, and apply_update passes that on to a helper process. After construction,
 * staged_ and failed_apply_ are touched only under mutex_.
 */
#include "updates/updater.h"

#include <fmt/format.h>

#include <utility>

#include "client/log.h"
#include "updates/versions.h"

namespace velmora::updates {

// manager_ must stay declared before failed_apply_ in the class, since members are initialised in
// declaration order and the second needs the first's root.
Updater::Updater(std::unique_ptr<UpdateManager> manager)
    : manager_(std::move(manager)), failed_apply_(updates::take_failed_apply(manager_->root())) {
  if (failed_apply_) {
    log_message(
        LogLevel::Warn, kUpdatesLog,
        fmt::format("the update{}{} wasn't installed after the app ended: {}",
                    failed_apply_->version.empty() ? "" : " to ", failed_apply_->version, failed_apply_->error));
  }
}

std::optional<FailedApply> Updater::take_failed_apply() {
  std::lock_guard lock(mutex_);
  return std::exchange(failed_apply_, std::nullopt);
}

// The check and the download run without the lock, so they don't hold up apply_update. An error or
// no news returns before staged_ is touched, so an earlier download stays ready.
CheckResult Updater::check_and_download() {
  auto found = manager_->check();
  if (!found) return {CheckResult::Kind::Error, found.error()};
  if (!*found) return {CheckResult::Kind::NothingNew, {}};
  auto staged = manager_->download(**found);
  if (!staged) return {CheckResult::Kind::Error, staged.error()};
  // Copied first, because the move below may leave staged without its version.
  std::string version = staged->version;
  {
    std::lock_guard lock(mutex_);
    staged_ = std::move(*staged);
  }
  return {CheckResult::Kind::Ready, version};
}

std::optional<std::string> Updater::apply_update(bool restart) {
  std::lock_guard lock(mutex_);
  if (!staged_) return std::nullopt;
  auto pid = manager_->apply_after_exit(*staged_, restart, wait_for_);
  if (!pid) return pid.error();
  helper_ = *pid;
  return std::nullopt;
}

std::optional<StagedUpdate> Updater::staged() const {
  std::lock_guard lock(mutex_);
  return staged_;
}

std::shared_ptr<Updater> make_updater(const SetUpOptions& options) {
  auto key = load_update_key(options.key_text.empty() ? built_in_update_key() : std::string_view(options.key_text));
  if (!key) {
    log_message(LogLevel::Warn, kUpdatesLog, fmt::format("no updates: {}", key.error()));
    return nullptr;
  }
  // The release source must know whether prereleases are allowed, which depends on the installed
  // version, so the manager is first opened on an empty source to read it. 1.5.0-beta.1 allows
  // them, 1.5.0 doesn't.
  auto probe = UpdateManager::open(std::make_shared<EmptySource>(), options.program);
  if (!probe) {
    log_message(LogLevel::Info, kUpdatesLog, fmt::format("no updates for this copy: {}", probe.error()));
    return nullptr;
  }
  const std::string version = (*probe)->current_version();
  const bool allow_prerelease = is_prerelease_version(version);
  const std::string base = options.base_address.empty() ? std::string(built_in_base_url()) : options.base_address;
  auto source = std::make_shared<ReleaseSource>(base, *key, allow_prerelease, options.http);
  auto manager = UpdateManager::open(source, options.program);
  if (!manager) {
    log_message(LogLevel::Info, kUpdatesLog, fmt::format("no updates for this copy: {}", manager.error()));
    return nullptr;
  }
  log_message(LogLevel::Info, kUpdatesLog, fmt::format("updates: version {}, from {}", version, base));
  return std::make_shared<Updater>(std::move(*manager));
}

}  // namespace velmora::updates
