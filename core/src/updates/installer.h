// The installer and updater of an installed copy. An installed copy is a
// folder tree (bin/velmora, libexec/velmora/...) with the manifest
// "velmora.install.json" beside the program; without one the copy (the
// build tree, a distribution package) is not updated. Updates are tar
// archives of the whole tree, checked against the size and SHA-256 of the
// verified feed before anything is unpacked. They are applied by a helper
// process after the app has exited: it unpacks into a staging folder and
// swaps the top-level entries in by rename, under a journal, so that the
// start hook can finish or roll back a swap that was cut short.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "protocol/result.h"
#include "updates/release_source.h"

namespace velmora::updates {

inline constexpr const char* kManifestName = "velmora.install.json";
inline constexpr const char* kApplyArgument = "--velmora-apply-update";
inline constexpr const char* kWorkFolder = ".update";
// Left in the work folder by a helper whose install failed, for the next start.
inline constexpr const char* kFailedApplyName = "failed.json";

struct Manifest {
  std::string package_id;
  std::string version;
  std::string channel;
};

Result<Manifest> read_manifest(const std::filesystem::path& file);

// A found update: the newest full package of this copy's id.
struct UpdateInfo {
  std::string version;
  FeedPackage package;
};

// A downloaded and checked package, waiting in the copy's work folder.
struct StagedUpdate {
  std::string version;
  std::filesystem::path file;
  std::string sha256;
  std::uint64_t size = 0;
};

// An install that failed after the app had ended.
struct FailedApply {
  std::string version;  // empty when not known
  std::string error;
  friend bool operator==(const FailedApply&, const FailedApply&) = default;
};

// Notes a failed install in the copy's work folder (kFailedApplyName).
void record_failed_apply(const std::filesystem::path& root, const FailedApply& failed);
// The note of the last failed install, removed as it is read; nothing when
// there is none.
std::optional<FailedApply> take_failed_apply(const std::filesystem::path& root);

// A source that lists nothing (to learn whether this is an installed copy).
class EmptySource final : public UpdateSource {
 public:
  Result<ReleaseFeed> get_release_feed(std::string_view) override { return ReleaseFeed{}; }
  Result<Unit> download_release_entry(const FeedPackage&, const std::filesystem::path&) override {
    return fail("nothing to download");
  }
};

// The running program's path (/proc/self/exe).
std::filesystem::path running_program();

class UpdateManager {
 public:
  // Locates the installed copy from the program path (the running one when
  // empty): its folder holds the manifest, its parent is the install root.
  static Result<std::unique_ptr<UpdateManager>> open(std::shared_ptr<UpdateSource> source,
                                                     std::filesystem::path program = {});

  const Manifest& manifest() const { return manifest_; }
  const std::string& current_version() const { return manifest_.version; }
  const std::filesystem::path& root() const { return root_; }
  const std::filesystem::path& program() const { return program_; }

  // Nothing when no newer full package of this copy is listed. A copy that
  // is not a prerelease never takes one.
  Result<std::optional<UpdateInfo>> check();
  // Downloads, checks size and SHA-256 and keeps the file in the work folder.
  Result<StagedUpdate> download(const UpdateInfo& update);
  // Starts the helper that waits for `wait_for` to end and then applies the
  // update, starting the program again when `restart`. Returns its id.
  Result<pid_t> apply_after_exit(const StagedUpdate& update, bool restart, pid_t wait_for = 0);

 private:
  UpdateManager() = default;
  std::shared_ptr<UpdateSource> source_;
  Manifest manifest_;
  std::filesystem::path program_;
  std::filesystem::path root_;
};

// Installs a staged package into `root` now: checks it again, unpacks it
// into the work folder and swaps it in. A package without the manifest or
// without the program (`program`, relative to the root) is refused.
Result<Unit> apply_package(const std::filesystem::path& root, const StagedUpdate& update,
                           const std::filesystem::path& program = "bin/velmora");
// Finishes (or rolls back) a swap that was cut short and clears leftovers
// of an unpack that was; nothing when there is none.
Result<Unit> recover_swap(const std::filesystem::path& root);

// Run first thing in main. As the update helper (kApplyArgument) it applies
// the update and returns the exit status to end with; a failure is noted
// for the next start (record_failed_apply) and the package removed.
// Otherwise it finishes a cut-short swap of the running copy and returns
// nothing.
std::optional<int> run_start_hook(int argc, char** argv);

}  // namespace velmora::updates
