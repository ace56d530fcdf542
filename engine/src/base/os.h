// Environment, per-user folders, files and temporary names. Every failure of a
// file operation is a path error ("{op} {path}: {system text}") that keeps the
// errno, so callers can test e.g. is_already_exists / is_not_exist.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace base {

// ---- Environment ------------------------------------------------------------
// Reads the process environment (never writes it: the engine does not call
// setenv once threads exist). Unset, or a name holding NUL, gives "". Invalid
// UTF-8 in the value is replaced by U+FFFD.
std::string getenv(std::string_view name);

// The XDG folder from `variable`, else $HOME + home_suffix (plain
// concatenation). Errors: "path in ${variable} is relative",
// "neither ${variable} nor $HOME are defined".
Result<std::string> xdg_dir(std::string_view variable, std::string_view home_suffix);
// $HOME, or the error "$HOME is not defined" when unset or empty.
Result<std::string> user_home_dir();
// xdg_dir("XDG_CACHE_HOME", "/.cache").
Result<std::string> user_cache_dir();
// xdg_dir("XDG_CONFIG_HOME", "/.config").
Result<std::string> user_config_dir();

// The working folder: $PWD when it names the same file as ".", else getcwd().
Result<std::string> getwd();

// TMPDIR when set and not empty, else "/tmp".
std::string temp_dir();

// ---- File status ------------------------------------------------------------

struct FileStatus {
  mode_t mode = 0;  // type and permission bits (st_mode)
  int64_t size = 0;
  dev_t dev = 0;
  ino_t ino = 0;
  int64_t mtime_ns = 0;  // modification time, nanoseconds since the epoch

  bool is_dir() const;
  bool is_regular() const;
  bool is_symlink() const;
  mode_t perm() const { return mode & 07777; }
};

// Follows symbolic links. Error: path error "stat".
Result<FileStatus> stat(std::string_view path);
// Does not follow a final symbolic link. Error: path error "lstat".
Result<FileStatus> lstat(std::string_view path);
// True when stat succeeds.
bool exists(std::string_view path);

// ---- Folders ------------------------------------------------------------------

// Creates the folder and its missing parents with `mode` (umask applies); an
// existing folder is success (its mode is left alone). Error: path error
// "mkdir" (ENOTDIR when the path is a file).
Status mkdir_all(std::string_view path, mode_t mode);

// The names of a folder's entries ("." and ".." left out), unsorted.
// Error: path error "open" (or "readdirent").
Result<std::vector<std::string>> read_dir(std::string_view path);

// Removes one file or empty folder. Error: path error "remove".
Status remove(std::string_view path);
// Removes a whole tree without following symbolic links; a missing path is
// success. Error: path error "remove" (or "unlinkat"/"open" inside the tree).
Status remove_all(std::string_view path);

// rename(2): error "rename {from} {to}: {text}", errno kept.
Status rename(std::string_view from, std::string_view to);

// Moves a file without ever overwriting: a hard link then removal of the
// source; across file systems a copy into a new file (mode 0666 less the umask,
// exclusive)
// that is synced and closed before the source is removed. A failed copy
// leaves the source and removes the partial target. A taken destination gives
// an error for which is_already_exists() holds.
Status move_file(std::string_view from, std::string_view to);

// ---- Files --------------------------------------------------------------------

// An owned file descriptor, closed on destruction (errors of that close are
// lost: call close() to see them).
class File {
 public:
  File() = default;
  File(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~File();
  File(File&& o) noexcept;
  File& operator=(File&& o) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens with open(2) flags and mode. Error: path error "open".
  static Result<File> open(std::string_view path, int flags, mode_t mode = 0);

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  bool is_open() const { return fd_ >= 0; }
  // Gives up ownership of the descriptor.
  int release();

  // Writes all bytes (EINTR retried). Error: path error "write".
  Status write_all(std::string_view bytes);
  // Reads up to n bytes (EINTR retried); 0 at end of file. Error: "read".
  Result<size_t> read(char* buf, size_t n);
  // Reads the rest of the file. Error: path error "read".
  Result<std::string> read_all();
  // fsync(2). Error: path error "sync".
  Status sync();
  // Closes; the close error is reported (path error "close").
  Status close();

 private:
  int fd_ = -1;
  std::string path_;
};

// Whole-file helpers.
Result<std::string> read_file(std::string_view path);
// Writes `content` to a temporary file beside `path` (mode applied), syncs it
// and renames it over `path`.
Status write_file_atomic(std::string_view path, std::string_view content, mode_t mode);

// ---- Temporary names ------------------------------------------------------------

// Low 32 bits of a SipHash-1-3 of the wall-clock nanoseconds, under a per-thread
// random key, in decimal without leading zeros.
std::string random_part();

// A new folder (mode 0700) named prefix + random_part() in temp_dir(). Error:
// path error "mkdirtemp" on "{tmp}/{prefix}*".
Result<std::string> mkdir_temp(std::string_view prefix);

// A private work folder (mode 0700) named prefix + random_part() in
// temp_dir(), held by this process for as long as the object lives: an
// exclusive lock on the folder tells a starting engine that it is in use.
// The folder takes its name already locked, so it is never seen unheld
// while in use. Dropping the object removes the folder and everything in
// it, then lets the lock go. Error: path error "mkdirtemp" on
// "{tmp}/{prefix}*".
class WorkDir {
 public:
  WorkDir() = default;
  static Result<WorkDir> create(std::string_view prefix);
  ~WorkDir();
  WorkDir(WorkDir&& o) noexcept;
  WorkDir& operator=(WorkDir&& o) noexcept;
  WorkDir(const WorkDir&) = delete;
  WorkDir& operator=(const WorkDir&) = delete;

  const std::string& path() const { return path_; }

 private:
  void drop();
  std::string path_;
  int lock_ = -1;
};

// Removes the work folders in temp_dir() that processes killed before they
// could clean up left behind: folders of this user named prefix + digits
// (for one of the prefixes) that no live process holds, and the unheld
// half-made ones that WorkDir::create names "." + prefix + digits + ".new"
// once they are a minute old. Nothing else is touched, symbolic links are
// never followed. Gives the number of folders removed.
int remove_stale_work_dirs(const std::vector<std::string>& prefixes);

struct TempFile {
  File file;
  std::string path;
};
// A new file (mode 0600, exclusive, read-write) in `folder` (temp_dir() when
// empty) whose name is the pattern with its last "*" replaced by random_part()
// (appended when there is no "*").
Result<TempFile> create_temp(std::string_view folder, std::string_view pattern);

// SipHash-1-3 with the key (k0, k1), as random_part uses it (exposed for tests).
uint64_t siphash13(uint64_t k0, uint64_t k1, const unsigned char* data, size_t len);
uint64_t siphash24(uint64_t k0, uint64_t k1, const unsigned char* data, size_t len);

}  // namespace base
