// The settings file: where it lives, loading with completion and clamping,
// updates under an advisory lock file, and atomic saves that keep members
// the engine does not know.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/errors.h"
#include "base/result.h"
#include "settings/settings.h"

namespace settings {

// $XDG_CONFIG_HOME (else $HOME/.config) + /velmora/settings.json.
base::Result<std::string> default_settings_path();

// The settings in the file, completed; a missing file gives the defaults.
// Content that does not decode is an error of kind JsonError.
base::Result<Settings> load_settings_file(const std::string& path);
inline base::Result<Settings> load_settings(const std::string& path) { return load_settings_file(path); }

// Completes a decoded record the way loading does (never fails).
Settings complete_loaded(Settings s, std::string_view home);

using Change = std::function<base::Status(Settings&)>;
// Under the lock file: load (or the defaults when replace_unreadable and the
// content is not settings JSON; the old content is kept as <path>.bad),
// change, save. A failing change leaves the file untouched.
base::Result<Settings> update_settings_file(const std::string& path, bool replace_unreadable, const Change& change);
// The server's update: apply the patch and validate.
base::Result<Settings> update_settings_file(const std::string& path, const Patch& patch);

// (name, raw JSON value) pairs sorted by name, without duplicates.
using ExtraMembers = std::vector<std::pair<std::string, std::string>>;

// The file text save_settings_file writes.
std::string settings_file_text(const Settings& s, const ExtraMembers& extra);
// Writes a temp file in the folder, fsyncs, closes, renames over the path
// and fsyncs the folder.
base::Status save_settings_file(const std::string& path, const Settings& s, const ExtraMembers& extra);
// Members of the file that are not settings fields; empty when unreadable.
ExtraMembers extra_members(const std::string& path);

// Removes the temporary files that saves cut short (a killed engine) left
// in the settings folder, when no update holds the lock file; touches
// nothing else. Gives the number removed.
int remove_stale_temp_files(const std::string& path);

// Creates the folder (0700) when it cannot be examined.
base::Status ensure_folder(const std::string& folder);

// Exclusive advisory lock on a lock file (created 0600); released when
// dropped.
class FileLock {
 public:
  FileLock() = default;
  explicit FileLock(int fd) : fd_(fd) {}
  FileLock(FileLock&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  FileLock& operator=(FileLock&& o) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock() { release(); }
  void release();

 private:
  int fd_ = -1;
};
base::Result<FileLock> lock_file(const std::string& lock_path);

bool is_json_error(const base::Error& err);

}  // namespace settings
