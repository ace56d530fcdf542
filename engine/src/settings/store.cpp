/*
 * Loads, changes and saves the settings file. An update takes a lock file, reads the content once,
 * decodes it or falls back to defaults, applies the change, and writes the result to a temporary
 * file that is renamed over the old one. Someone opening the path therefore finds the old or the
 * new content, not a part of it, which is why plain loading needs no lock. Members that are not
 * settings fields are carried from the old text to the new as raw JSON.
 */
#include "settings/store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <map>
#include <optional>

#include "base/filepath.h"
#include "base/json/decoder.h"
#include "base/json/encoder.h"
#include "base/os.h"
#include "base/output.h"
#include "settings/codec.h"

namespace settings {

namespace {

// "2006/01/02 15:04:05 message" on standard error.
std::string settings_folder(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Flushes a folder entry change (the rename) to disk. Some file systems
// refuse to sync a folder; the new file is in place either way.
void sync_folder(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace

base::Result<std::string> default_settings_path() {
  auto dir = base::xdg_dir("XDG_CONFIG_HOME", "/.config");
  if (!dir.ok()) return dir.error();
  return base::join_path(*dir, "velmora", "settings.json");
}

// Repairs values that validate_settings would refuse, so one odd value in a file that decodes does
// not block loading. An unknown model or a relative folder becomes the default; an unknown file
// format or context choice is cleared.
Settings complete_loaded(Settings s, std::string_view home) {
  const Settings d = default_settings(home);
  if (!is_speech_model(s.model)) s.model = d.model;
  if (s.language.empty()) s.language = d.language;
  if (s.tldrModel.empty()) s.tldrModel = d.tldrModel;
  if (s.fileFormat != "md" && s.fileFormat != "txt") s.fileFormat.clear();
  if (s.folder.empty() || s.folder[0] != '/' || has_nul(s.folder)) s.folder = d.folder;
  if (!parse_tldr_context(s.tldrContext)) s.tldrContext.clear();
  // Zero or less takes the default before the clamp, which would otherwise make it the minimum: 0
  // gives 1100, 500 gives 900, 20000 gives 10000.
  if (s.windowWidth <= 0) s.windowWidth = default_window_width;
  s.windowWidth = std::clamp<int64_t>(s.windowWidth, 900, 10000);
  if (s.windowHeight <= 0) s.windowHeight = default_window_height;
  s.windowHeight = std::clamp<int64_t>(s.windowHeight, 600, 10000);
  return s;
}

namespace {

// The file's content; none when there is no such file.
base::Result<std::optional<std::string>> read_content(const std::string& path) {
  auto file = base::File::open(path, O_RDONLY | O_CLOEXEC);
  if (!file.ok()) {
    // A missing file is an empty optional, not an error; an existing empty file is present content
    // and goes on to the decoder.
    if (file.error().own_errno() == ENOENT) return std::optional<std::string>();
    return file.error();
  }
  auto content = file->read_all();
  (void)file->close();
  if (!content.ok()) return content.error();
  return std::optional<std::string>(std::move(*content));
}

// The settings a file's content holds, completed; JsonError when it does
// not decode.
base::Result<Settings> decode_content(std::string_view content, std::string_view home) {
  Settings s;
  base::Status first_field_error;
  base::Status st = base::json::decode_json_struct(
      content, false, std::string(settings_short_name), std::string(settings_type),
      [&](base::json::Decoder& d, std::string_view type) {
        return decode_settings_record(d, type, s, base::json::Mode::KeepFirst, &first_field_error);
      });
  if (!st.ok()) return base::json::json_error(st.error().message());
  // KeepFirst goes on past members of the wrong type, but the remembered error still fails the
  // whole decode here, and the partly filled s is dropped.
  if (!first_field_error.ok()) return base::json::json_error(first_field_error.error().message());
  return complete_loaded(std::move(s), home);
}

ExtraMembers extra_members_of(std::string_view content) {
  auto d = base::json::new_decoder(content, false, std::string(settings_short_name), std::string(settings_type));
  if (!d.ok()) return {};
  auto members = base::json::raw_members(*d);
  if (!members) return {};
  std::map<std::string, std::string> by_name;
  for (auto& [name, raw] : *members) {
    // Settings members are dropped even if the new text will omit them; otherwise a cleared
    // groupingModel would come back from the old file.
    if (settings_fields().lookup(name) >= 0) continue;
    by_name[name] = std::string(raw);
  }
  return ExtraMembers(by_name.begin(), by_name.end());
}

}  // namespace

base::Result<Settings> load_settings_file(const std::string& path) {
  const std::string home = base::getenv("HOME");
  auto content = read_content(path);
  if (!content.ok()) return content.error();
  if (!*content) return default_settings(home);
  return decode_content(**content, home);
}

bool is_json_error(const base::Error& err) { return err.is(base::json::kind_json_error); }

base::Status ensure_folder(const std::string& folder) {
  if (base::stat(folder).ok()) return {};
  BASE_TRY(base::mkdir_all(folder, 0700));
  // The umask can cut the mode given to mkdir, so it is set again. An existing folder returned
  // above and keeps its own mode.
  if (::chmod(folder.c_str(), 0700) != 0) return base::path_error("chmod", folder, errno);
  return {};
}

// Gives up the lock held so far, then leaves o at -1, where release() does nothing, so the
// descriptor has one owner.
FileLock& FileLock::operator=(FileLock&& o) noexcept {
  if (this != &o) {
    release();
    fd_ = std::exchange(o.fd_, -1);
  }
  return *this;
}

void FileLock::release() {
  if (fd_ < 0) return;
  (void)::flock(fd_, LOCK_UN);
  ::close(fd_);
  fd_ = -1;
}

// Waits until the lock is free. It needs a file of its own: a save renames a new file over the
// settings file, and a lock on the old one would not exclude those who open the new one.
base::Result<FileLock> lock_file(const std::string& lock_path) {
  int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return base::path_error("open", lock_path, errno);
  // flock locks belong to the open file, so threads of one process exclude
  // each other as well as other processes do.
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    int e = errno;
    ::close(fd);
    return base::Error(base::os_error_text(e), {}, e);
  }
  return FileLock(fd);
}

namespace {

// Must match the pattern save_settings_file gives create_temp, or leftovers are not found.
constexpr std::string_view kTempPrefix = ".settings-";
constexpr std::string_view kTempSuffix = ".tmp";

// Names of the temporary files of cut-short saves in the folder: regular
// files of this user (never a link) named as save_settings_file names them.
std::vector<std::string> leftover_temp_files(const std::string& folder) {
  std::vector<std::string> out;
  auto names = base::read_dir(folder);
  if (!names.ok()) return out;
  for (const std::string& n : *names) {
    // Prefix and suffix take 14 characters, so a name needs at least 15 and the slice below stays
    // in range: ".settings-123.tmp" leaves "123".
    if (n.size() <= kTempPrefix.size() + kTempSuffix.size() || n.rfind(kTempPrefix, 0) != 0 ||
        n.compare(n.size() - kTempSuffix.size(), kTempSuffix.size(), kTempSuffix) != 0)
      continue;
    std::string_view middle(n);
    middle = middle.substr(kTempPrefix.size(), n.size() - kTempPrefix.size() - kTempSuffix.size());
    if (!std::all_of(middle.begin(), middle.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    std::string path = base::join_path(folder, n);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
    out.push_back(std::move(path));
  }
  return out;
}

}  // namespace

int remove_stale_temp_files(const std::string& path) {
  const std::string folder = settings_folder(path);
  // A first look without the lock, so a folder with nothing to clean gets no lock file.
  if (leftover_temp_files(folder).empty()) return 0;
  // A save runs under the lock file from before its temporary file exists
  // until after the rename: while the lock is free, every one is left over.
  const std::string lock_path = path + ".lock";
  int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return 0;
  int removed = 0;
  int rc;
  // Does not wait: if the lock is held elsewhere a save may be running, and the function returns
  // 0.
  while ((rc = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {}
  if (rc == 0) {
    // Listed again under the lock, since the first list may hold the file of a save that was still
    // running then.
    for (const std::string& p : leftover_temp_files(folder))
      if (::unlink(p.c_str()) == 0) ++removed;
    (void)::flock(fd, LOCK_UN);
  }
  ::close(fd);
  return removed;
}

ExtraMembers extra_members(const std::string& path) {
  auto content = base::read_file(path);
  if (!content.ok()) return {};
  return extra_members_of(*content);
}

std::string settings_file_text(const Settings& s, const ExtraMembers& extra) {
  auto fields = encoded_members(s);
  std::vector<std::pair<std::string, std::string>> members;
  // Without extras the members keep field order; with them all are sorted by name, and a settings
  // field wins over an extra of the same name.
  if (extra.empty()) {
    members = std::move(fields);
  } else {
    std::map<std::string, std::string> all(extra.begin(), extra.end());
    for (auto& [name, value] : fields) all[name] = std::move(value);
    members.assign(all.begin(), all.end());
  }
  std::string compact = "{";
  for (size_t i = 0; i < members.size(); ++i) {
    if (i) compact += ',';
    base::json::write_string(compact, members[i].first);
    compact += ':';
    base::json::compact(compact, members[i].second);
  }
  compact += '}';
  std::string out = base::json::indent(compact);
  out += '\n';
  return out;
}

// The caller must hold the lock file, or remove_stale_temp_files could unlink the temporary file
// before the rename.
base::Status save_settings_file(const std::string& path, const Settings& s, const ExtraMembers& extra) {
  const std::string folder = settings_folder(path);
  BASE_TRY(ensure_folder(folder));
  const std::string text = settings_file_text(s, extra);
  auto tmp = base::create_temp(folder, ".settings-*.tmp");
  if (!tmp.ok()) return tmp.error();
  auto fail = [&](base::Error err) -> base::Status {
    (void)tmp->file.close();
    (void)base::remove(tmp->path);
    return err;
  };
  if (auto st = tmp->file.write_all(text); !st.ok()) return fail(st.error());
  // The content must be on disk before the rename makes it the settings file.
  if (auto st = tmp->file.sync(); !st.ok()) return fail(st.error());
  if (auto st = tmp->file.close(); !st.ok()) return fail(st.error());
  if (auto st = base::rename(tmp->path, path); !st.ok()) {
    (void)base::remove(tmp->path);
    return st.error();
  }
  sync_folder(folder);
  return {};
}

base::Result<Settings> update_settings_file(const std::string& path, bool replace_unreadable, const Change& change) {
  const std::string home = base::getenv("HOME");
  BASE_TRY(ensure_folder(settings_folder(path)));
  // Stays in scope until the return: without it two updates could read the same old text, and the
  // later save would lose the earlier change.
  auto lock = lock_file(path + ".lock");
  if (!lock.ok()) return lock.error();

  // Read once: the settings, the members kept from the file and, when
  // replacing, the old content all come from this one text.
  auto content = read_content(path);
  if (!content.ok()) return content.error();
  base::Result<Settings> loaded = *content ? decode_content(**content, home) : default_settings(home);
  bool replacing = false;
  if (!loaded.ok()) {
    if (!replace_unreadable || !is_json_error(loaded.error())) return loaded.error();
    // Only content that was read and did not decode gets here, so *content holds a text whenever
    // replacing is set.
    replacing = true;
  }
  Settings s = loaded.ok() ? std::move(*loaded) : default_settings(home);
  // Runs before either file is written, so a refused change leaves the settings file and the .bad
  // copy as they were.
  BASE_TRY(change(s));
  ExtraMembers extra = *content ? extra_members_of(**content) : ExtraMembers();
  if (replacing) {
    // Keep what the user had before replacing it with the defaults.
    const std::string bad = path + ".bad";
    // A failure here ends the update while the old content is still in place.
    BASE_TRY(base::write_file_atomic(bad, **content, 0600));
    base::log_line(fmt::format("settings: {} could not be read ({}); replacing it, the old content is kept in {}", path,
                               loaded.error().text(), bad));
  }
  BASE_TRY(save_settings_file(path, s, extra));
  return s;
}

base::Result<Settings> update_settings_file(const std::string& path, const Patch& patch) {
  return update_settings_file(path, true, [&](Settings& s) -> base::Status {
    apply_patch(patch, s);
    // Judges the whole patched record, not the patch alone: {"fileFormat":"md"} passes on the
    // strength of the folder already stored.
    auto v = validate_settings(std::move(s));
    if (!v.ok()) return v.error();
    s = std::move(*v);
    return {};
  });
}

}  // namespace settings
