/*
 * Wraps the system's environment, file and folder calls so that failures come back as Result or
 * Status values carrying the path and errno. File owns a descriptor and closes it on destruction.
 * Atomic writes and temporary names rest on random_part, which proposes a name, and on exclusive
 * creation, which settles whether it was free. WorkDir adds a lock held for the folder's lifetime,
 * by which remove_stale_work_dirs tells a folder in use from one left behind.
 */
#include "base/os.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "base/filepath.h"
#include "base/unicode.h"

namespace base {

// ---- Environment ------------------------------------------------------------

std::string getenv(std::string_view name) {
  // c_str would end at the zero byte, and the lookup would find a different variable.
  if (name.find('\0') != std::string_view::npos) return "";
  const std::string n(name);
  const char* v = ::getenv(n.c_str());
  if (!v) return "";
  return to_valid_utf8(v);
}

// A variable that is set must hold an absolute path; a relative one is an error and does not fall
// back to HOME. With the variable unset and HOME=/home/u, the suffix "/.cache" gives
// /home/u/.cache.
Result<std::string> xdg_dir(std::string_view variable, std::string_view home_suffix) {
  std::string v = getenv(variable);
  if (!v.empty()) {
    if (v[0] == '/') return v;
    return Error(fmt::format("path in ${} is relative", variable));
  }
  std::string home = getenv("HOME");
  if (!home.empty()) return home + std::string(home_suffix);
  return Error(fmt::format("neither ${} nor $HOME are defined", variable));
}

Result<std::string> user_home_dir() {
  std::string home = getenv("HOME");
  if (home.empty()) return Error(fmt::format("{} is not defined", "$HOME"));
  return home;
}

Result<std::string> user_cache_dir() { return xdg_dir("XDG_CACHE_HOME", "/.cache"); }
Result<std::string> user_config_dir() { return xdg_dir("XDG_CONFIG_HOME", "/.config"); }

Result<std::string> getwd() {
  struct ::stat dot;
  if (::stat(".", &dot) != 0) return sys_error(errno);
  const std::string pwd = getenv("PWD");
  if (!pwd.empty() && pwd[0] == '/') {
    struct ::stat st;
    // PWD is believed if it names the same device and inode as ".", which keeps the user's
    // spelling of a path through symbolic links. Otherwise getcwd gives the resolved path.
    if (::stat(pwd.c_str(), &st) == 0 && st.st_dev == dot.st_dev && st.st_ino == dot.st_ino) return pwd;
  }
  std::string buf(4096, '\0');
  while (true) {
    if (::getcwd(buf.data(), buf.size())) {
      buf.resize(std::strlen(buf.c_str()));
      return to_valid_utf8(buf);
    }
    // ERANGE means the buffer was too small, so it doubles and tries again; other errors end the
    // search.
    if (errno != ERANGE) return sys_error(errno);
    buf.resize(buf.size() * 2);
  }
}

std::string temp_dir() {
  std::string t = getenv("TMPDIR");
  return t.empty() ? "/tmp" : t;
}

// ---- File status ------------------------------------------------------------

bool FileStatus::is_dir() const { return S_ISDIR(mode); }
bool FileStatus::is_regular() const { return S_ISREG(mode); }
bool FileStatus::is_symlink() const { return S_ISLNK(mode); }

static FileStatus to_status(const struct ::stat& st) {
  FileStatus s;
  s.mode = st.st_mode;
  s.size = st.st_size;
  s.dev = st.st_dev;
  s.ino = st.st_ino;
  // Seconds are widened before multiplying; 2 s and 5 ns give 2000000005.
  s.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return s;
}

Result<FileStatus> stat(std::string_view path) {
  struct ::stat st;
  if (::stat(std::string(path).c_str(), &st) != 0) return path_error("stat", path, errno);
  return to_status(st);
}

Result<FileStatus> lstat(std::string_view path) {
  struct ::stat st;
  if (::lstat(std::string(path).c_str(), &st) != 0) return path_error("lstat", path, errno);
  return to_status(st);
}

// Follows links, so a dangling link counts as absent, as does a path that cannot be reached.
bool exists(std::string_view path) {
  struct ::stat st;
  return ::stat(std::string(path).c_str(), &st) == 0;
}

// ---- Folders ------------------------------------------------------------------

Status mkdir_all(std::string_view path, mode_t mode) {
  const std::string p(path);
  struct ::stat st;
  if (::stat(p.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return ok();
    return path_error("mkdir", path, ENOTDIR);
  }
  std::string_view t = path;
  while (!t.empty() && t.back() == '/') t.remove_suffix(1);
  if (!t.empty()) {
    // Parents are made first. "/a/b/" is trimmed to "/a/b" and recurses on "/a", then on "/",
    // which exists and ends the recursion. A relative name without a slash has no parent to make.
    const size_t i = t.rfind('/');
    if (i != std::string_view::npos) {
      std::string_view parent = i == 0 ? t.substr(0, 1) : t.substr(0, i);
      if (!parent.empty()) BASE_TRY(mkdir_all(parent, mode));
    }
  }
  if (::mkdir(p.c_str(), mode) == 0) return ok();
  const int err = errno;
  // Someone else may have made the folder since the first check, which is as good as making it
  // here. lstat keeps a symbolic link from passing as that folder.
  if (::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return ok();
  return path_error("mkdir", path, err);
}

Result<std::vector<std::string>> read_dir(std::string_view path) {
  DIR* d = ::opendir(std::string(path).c_str());
  if (!d) return path_error("open", path, errno);
  std::vector<std::string> names;
  while (true) {
    // readdir returns null both at the end and on failure; a cleared errno tells them apart.
    errno = 0;
    struct dirent* e = ::readdir(d);
    if (!e) {
      // Saved first, since closedir may change errno.
      const int err = errno;
      ::closedir(d);
      if (err) return path_error("readdirent", path, err);
      return names;
    }
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    names.emplace_back(e->d_name);
  }
}

Status remove(std::string_view path) {
  if (::remove(std::string(path).c_str()) != 0) return path_error("remove", path, errno);
  return ok();
}

Status remove_all(std::string_view path) {
  if (path.empty()) return ok();
  const std::string p(path);
  // unlink comes first so that a symbolic link is removed itself and its target is never entered.
  if (::unlink(p.c_str()) == 0) return ok();
  const int unlink_err = errno;
  struct ::stat st;
  if (::lstat(p.c_str(), &st) != 0) {
    if (errno == ENOENT) return ok();
    return path_error("lstat", path, errno);
  }
  // Not a folder, so the reason unlink gave is the one to report.
  if (!S_ISDIR(st.st_mode)) return path_error("remove", path, unlink_err);
  auto names = read_dir(path);
  if (!names) {
    if (names.error().sys_errno() == ENOENT) return ok();
    return names.error();
  }
  // A failed entry does not stop the others. The first failure is kept because it explains more
  // than the "not empty" error rmdir would then give.
  std::optional<Error> first;
  for (const std::string& n : *names) {
    Status s = remove_all(p + "/" + n);
    if (!s && !first) first = s.error();
  }
  if (::rmdir(p.c_str()) != 0) {
    // The folder vanished meanwhile, which is the wanted result.
    if (errno == ENOENT) return ok();
    if (first) return *first;
    return path_error("remove", path, errno);
  }
  return ok();
}

Status rename(std::string_view from, std::string_view to) {
  if (::rename(std::string(from).c_str(), std::string(to).c_str()) != 0)
    return two_path_error("rename", from, to, errno);
  return ok();
}

Status move_file(std::string_view from, std::string_view to) {
  const std::string src(from), dst(to);
  // link fails if the target exists, so nothing is overwritten, unlike with rename. Both names
  // exist until the unlink, so the content is reachable throughout.
  if (::link(src.c_str(), dst.c_str()) == 0) {
    if (::unlink(src.c_str()) != 0) return path_error("remove", from, errno);
    return ok();
  }
  if (errno == EEXIST) return two_path_error("link", from, to, EEXIST);

  // Another file system, or no hard links there: copy into a new file.
  auto in = File::open(from, O_RDONLY | O_CLOEXEC);
  if (!in) return in.error();
  // O_EXCL keeps the no-overwrite rule in the copying path. The new file gets default permissions
  // under the umask, not those of the source.
  auto out = File::open(to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (!out) return out.error();
  // Removes the partial copy; the source is still untouched whenever this runs.
  auto fail = [&](Error e) -> Status {
    out->close().ok();  // the copy is discarded anyway
    ::unlink(dst.c_str());
    return e;
  };
  std::string buf(64 * 1024, '\0');
  while (true) {
    auto n = in->read(buf.data(), buf.size());
    if (!n) return fail(n.error());
    if (*n == 0) break;
    Status w = out->write_all(std::string_view(buf.data(), *n));
    if (!w) return fail(w.error());
  }
  // The source goes only once the copy is known to be on disk.
  Status synced = out->sync();
  if (!synced) return fail(synced.error());
  Status closed = out->close();
  if (!closed) {
    ::unlink(dst.c_str());
    return closed.error();
  }
  in->close().ok();
  if (::unlink(src.c_str()) != 0) return path_error("remove", from, errno);
  return ok();
}

// ---- Files --------------------------------------------------------------------

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

// A descriptor has one owner: the source is set to -1 so that its destructor closes nothing.
File::File(File&& o) noexcept : fd_(o.fd_), path_(std::move(o.path_)) { o.fd_ = -1; }

File& File::operator=(File&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.fd_;
    path_ = std::move(o.path_);
    o.fd_ = -1;
  }
  return *this;
}

Result<File> File::open(std::string_view path, int flags, mode_t mode) {
  int fd;
  // An open interrupted by a signal is repeated. Close-on-exec is added whatever flags the caller
  // passes.
  do { fd = ::open(std::string(path).c_str(), flags | O_CLOEXEC, mode); } while (fd < 0 && errno == EINTR);
  if (fd < 0) return path_error("open", path, errno);
  return File(fd, std::string(path));
}

// The caller takes over the descriptor and must close it.
int File::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

Status File::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    // write may take fewer bytes than offered; if it takes 4 of 10, the loop goes on with the
    // remaining 6.
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return path_error("write", path_, errno);
    }
    // Without this check, a write that makes no progress would loop forever.
    if (n == 0) return path_error("write", path_, Error("failed to write whole buffer"));
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return ok();
}

Result<size_t> File::read(char* buf, size_t n) {
  while (true) {
    const ssize_t r = ::read(fd_, buf, n);
    // Zero means end of file, which read_all and move_file use to stop.
    if (r >= 0) return static_cast<size_t>(r);
    if (errno != EINTR) return path_error("read", path_, errno);
  }
}

Result<std::string> File::read_all() {
  std::string out;
  char buf[64 * 1024];
  while (true) {
    auto n = read(buf, sizeof buf);
    if (!n) return n.error();
    if (*n == 0) return out;
    out.append(buf, *n);
  }
}

Status File::sync() {
  if (::fsync(fd_) != 0) return path_error("sync", path_, errno);
  return ok();
}

Status File::close() {
  // Closing twice is harmless, so an error path may close a file whose close has already failed.
  if (fd_ < 0) return ok();
  const int fd = fd_;
  // Cleared before the call so that the destructor cannot close a number which another open may
  // have reused.
  fd_ = -1;
  // The descriptor is gone even when close reports EINTR; never retry.
  if (::close(fd) != 0 && errno != EINTR) return path_error("close", path_, errno);
  return ok();
}

Result<std::string> read_file(std::string_view path) {
  auto f = File::open(path, O_RDONLY);
  if (!f) return f.error();
  return f->read_all();
}

Status write_file_atomic(std::string_view path, std::string_view content, mode_t mode) {
  // The temporary file goes into the target's folder, because rename cannot cross file systems.
  auto tmp = create_temp(dir_name(path), "." + base_name(path) + "-*.tmp");
  if (!tmp) return tmp.error();
  auto fail = [&](Error e) -> Status {
    tmp->file.close().ok();
    ::unlink(tmp->path.c_str());
    return e;
  };
  // create_temp opens with 0600; fchmod then sets exactly the requested mode, without the umask.
  if (::fchmod(tmp->file.fd(), mode) != 0) return fail(path_error("chmod", tmp->path, errno));
  if (Status w = tmp->file.write_all(content); !w) return fail(w.error());
  // The content must reach the disk before the rename, or a crash could leave the final name on an
  // incomplete file.
  if (Status y = tmp->file.sync(); !y) return fail(y.error());
  Status closed = tmp->file.close();
  if (!closed) return fail(closed.error());
  // Replaces the target in one step: readers see the old content or the new, never a mixture.
  Status r = rename(tmp->path, path);
  if (!r) {
    ::unlink(tmp->path.c_str());
    return r;
  }
  return ok();
}

// ---- Temporary names ------------------------------------------------------------

namespace {

// b must lie between 1 and 63, since a shift by 64 is undefined.
inline uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
  uint64_t v0, v1, v2, v3;
  void round() {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  }
};

// SipHash with a chosen number of rounds: c_rounds after each 8-byte block, d_rounds at the end.
uint64_t siphash(int c_rounds, int d_rounds, uint64_t k0, uint64_t k1, const unsigned char* data, size_t len) {
  SipState s{k0 ^ 0x736f6d6570736575ull, k1 ^ 0x646f72616e646f6dull, k0 ^ 0x6c7967656e657261ull,
             k1 ^ 0x7465646279746573ull};
  // Assembles bytes in little-endian order on any host, so the hash does not depend on the
  // machine.
  auto load = [](const unsigned char* p, size_t n) {
    uint64_t m = 0;
    for (size_t i = 0; i < n; ++i) m |= static_cast<uint64_t>(p[i]) << (8 * i);
    return m;
  };
  // With 19 bytes, whole is 16 and the last 3 go into the final block.
  const size_t whole = len - len % 8;
  for (size_t i = 0; i < whole; i += 8) {
    const uint64_t m = load(data + i, 8);
    s.v3 ^= m;
    for (int r = 0; r < c_rounds; ++r) s.round();
    s.v0 ^= m;
  }
  // The tail has at most 7 bytes, which leaves the top byte free for the length. This block is
  // hashed even when the tail is empty.
  const uint64_t last = (static_cast<uint64_t>(len & 0xFF) << 56) | load(data + whole, len % 8);
  s.v3 ^= last;
  for (int r = 0; r < c_rounds; ++r) s.round();
  s.v0 ^= last;
  s.v2 ^= 0xFF;
  for (int r = 0; r < d_rounds; ++r) s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

// Hash key for random_part, held per thread so that no lock is needed.
struct ThreadKey {
  uint64_t k0 = 0, k1 = 0;
  bool ready = false;
};

void fill_random(void* buf, size_t n) {
  auto* p = static_cast<unsigned char*>(buf);
  while (n > 0) {
    const ssize_t r = ::getrandom(p, n, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      // No random source at all: fall back on time and address bits so names
      // still differ; exclusive creation keeps them safe.
      const uint64_t t = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
      for (size_t i = 0; i < n; ++i)
        p[i] = static_cast<unsigned char>(t >> (8 * (i % 8))) ^ static_cast<unsigned char>(i * 131);
      return;
    }
    // getrandom may deliver fewer bytes than asked, so the loop continues with the rest.
    p += r;
    n -= static_cast<size_t>(r);
  }
}

}  // namespace

uint64_t siphash13(uint64_t k0, uint64_t k1, const unsigned char* data, size_t len) {
  return siphash(1, 3, k0, k1, data, len);
}

uint64_t siphash24(uint64_t k0, uint64_t k1, const unsigned char* data, size_t len) {
  return siphash(2, 4, k0, k1, data, len);
}

// Hashes the current time under the thread's key. The result is just a candidate name, and callers
// must create it exclusively and retry on a collision.
std::string random_part() {
  thread_local ThreadKey key;
  if (!key.ready) {
    uint64_t k[2];
    fill_random(k, sizeof k);
    key.k0 = k[0];
    key.k1 = k[1];
    key.ready = true;
  }
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const unsigned __int128 ns =
      static_cast<unsigned __int128>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
  unsigned char bytes[16];
  for (int i = 0; i < 16; ++i) bytes[i] = static_cast<unsigned char>(ns >> (8 * i));
  const uint64_t h = siphash13(key.k0, key.k1, bytes, sizeof bytes);
  // Changes the key so that two calls within one clock tick still hash differently.
  key.k0 += 1;
  // The low 32 bits in decimal, so 1 to 10 digits; all_digits in the sweep relies on this form.
  return fmt::format("{}", static_cast<uint32_t>(h));
}

Result<std::string> mkdir_temp(std::string_view prefix) {
  const std::string base = temp_dir();
  int last_err = 0;
  for (int retries = 0;; ++retries) {
    const std::string path = filepath_join({base, std::string(prefix) + random_part()});
    // mkdir both tests and claims the name, so no one can slip in between. Only a name already
    // taken leads to another try.
    if (::mkdir(path.c_str(), 0700) == 0) return path;
    last_err = errno;
    if (last_err != EEXIST || retries >= 10000) break;
  }
  return path_error("mkdirtemp", filepath_join({base, std::string(prefix) + "*"}), last_err);
}

namespace {

// An exclusive lock on an open folder; false where the file system has none.
bool lock_folder(int fd, bool wait) {
  for (;;) {
    // Without wait, a lock held elsewhere returns false at once.
    if (::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB)) == 0) return true;
    if (errno != EINTR) return false;
  }
}

int open_folder(const std::string& path) {
  // O_NOFOLLOW and O_DIRECTORY make the open fail on a symbolic link or a plain file.
  return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

constexpr std::string_view kHalfMadeSuffix = ".new";

}  // namespace

Result<WorkDir> WorkDir::create(std::string_view prefix) {
  const std::string base = temp_dir();
  auto fail = [&](int err) -> Error {
    return path_error("mkdirtemp", filepath_join({base, std::string(prefix) + "*"}), err);
  };
  // Made and locked under a name no sweep takes while it is young, then
  // renamed into place without replacing anything.
  std::string half;
  int err = 0;
  for (int retries = 0;; ++retries) {
    // With prefix "work-" this gives a name such as ".work-123.new".
    half = filepath_join({base, "." + std::string(prefix) + random_part() + std::string(kHalfMadeSuffix)});
    if (::mkdir(half.c_str(), 0700) == 0) break;
    err = errno;
    if (err != EEXIST || retries >= 10000) return fail(err);
  }
  // path_ stays empty until the folder has its final name, so an early return must remove the
  // half-made folder itself.
  WorkDir w;
  w.lock_ = open_folder(half);
  if (w.lock_ < 0) {
    err = errno;
    ::rmdir(half.c_str());
    return fail(err);
  }
  (void)lock_folder(w.lock_, false);  // nobody else knows the folder yet
  for (int retries = 0;; ++retries) {
    const std::string path = filepath_join({base, std::string(prefix) + random_part()});
    // The lock belongs to the open descriptor, not the name, so it survives the rename.
    if (::renameat2(AT_FDCWD, half.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
      w.path_ = path;
      return w;
    }
    err = errno;
    if (err == EEXIST && retries < 10000) continue;
    // The kernel or file system lacks RENAME_NOREPLACE; the code below makes the folder under its
    // final name instead.
    if (err == EINVAL || err == ENOSYS) break;  // no renaming without replacing here
    ::rmdir(half.c_str());
    return fail(err);
  }
  // Made in place: the folder is unheld for the moment before its lock.
  ::rmdir(half.c_str());
  ::close(w.lock_);
  w.lock_ = -1;
  auto made = mkdir_temp(prefix);
  if (!made) return made.error();
  w.path_ = *made;
  w.lock_ = open_folder(w.path_);
  // A failed open or lock is tolerated, and the folder is returned without a lock.
  if (w.lock_ >= 0) (void)lock_folder(w.lock_, false);
  return w;
}

void WorkDir::drop() {
  // The folder is removed before the lock is released, so a sweep cannot take it halfway through.
  // Errors are dropped because the destructor has nowhere to report them.
  if (!path_.empty()) (void)remove_all(path_);
  if (lock_ >= 0) ::close(lock_);
  path_.clear();
  lock_ = -1;
}

WorkDir::~WorkDir() { drop(); }

WorkDir::WorkDir(WorkDir&& o) noexcept : path_(std::move(o.path_)), lock_(o.lock_) {
  // An empty path and a lock of -1 make drop do nothing on the source.
  o.path_.clear();
  o.lock_ = -1;
}

WorkDir& WorkDir::operator=(WorkDir&& o) noexcept {
  if (this != &o) {
    // The folder held so far is deleted before the other is taken over.
    drop();
    path_ = std::move(o.path_);
    lock_ = o.lock_;
    o.path_.clear();
    o.lock_ = -1;
  }
  return *this;
}

// Returns how many folders were removed. A candidate must match a prefix, belong to this user and
// be free to lock; others are passed over without an error.
int remove_stale_work_dirs(const std::vector<std::string>& prefixes) {
  const std::string base = temp_dir();
  auto names = read_dir(base);
  if (!names) return 0;
  const auto now = std::chrono::system_clock::now();
  int removed = 0;
  for (const std::string& name : *names) {
    std::string_view n(name);
    bool half = false;
    if (n.size() > 1 && n[0] == '.' && n.size() > kHalfMadeSuffix.size() &&
        n.substr(n.size() - kHalfMadeSuffix.size()) == kHalfMadeSuffix) {
      half = true;
      // Drops the leading dot and the suffix: ".work-12.new" becomes "work-12".
      n = n.substr(1, n.size() - 1 - kHalfMadeSuffix.size());
    }
    bool ours = false;
    // The rest after the prefix must be digits: "work-" matches "work-123" but neither "work-" nor
    // "work-12a".
    for (const std::string& p : prefixes)
      if (n.size() > p.size() && n.substr(0, p.size()) == p && all_digits(n.substr(p.size()))) ours = true;
    if (!ours) continue;
    const std::string path = filepath_join({base, name});
    int fd = open_folder(path);  // a link is refused here
    if (fd < 0) continue;
    struct ::stat st {};
    // Checked on the open descriptor, so the answer concerns the very folder that gets locked.
    bool take = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
    // A half-made folder is locked a moment after it appears: only an old
    // one is known to be left over.
    if (take && half) {
      const auto changed =
          std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
              std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
      // Measured from the last modification, which must be more than a minute ago.
      take = now - changed > std::chrono::minutes(1);
    }
    // A refused lock means that a live process holds the folder, or that locking does not work
    // here; either way it stays. The lock is kept during removal, until fd is closed.
    if (take && lock_folder(fd, false)) {
      if (remove_all(path)) ++removed;
    }
    ::close(fd);
  }
  return removed;
}

Result<TempFile> create_temp(std::string_view folder, std::string_view pattern) {
  const std::string dir = folder.empty() ? temp_dir() : std::string(folder);
  // The random part replaces the last star: "a*b*.txt" has prefix "a*b" and suffix ".txt". Without
  // a star it goes at the end.
  const size_t star = pattern.rfind('*');
  const std::string_view prefix = star == std::string_view::npos ? pattern : pattern.substr(0, star);
  const std::string_view suffix = star == std::string_view::npos ? std::string_view() : pattern.substr(star + 1);
  for (int attempt = 0; attempt < 10000; ++attempt) {
    const std::string path = filepath_join({dir, std::string(prefix) + random_part() + std::string(suffix)});
    // O_EXCL makes the open fail on a taken name instead of sharing the file, and 0600 limits it
    // to the owner.
    auto f = File::open(path, O_RDWR | O_CREAT | O_EXCL, 0600);
    if (f) return TempFile{std::move(*f), path};
    // Another name helps only against a collision; other errors would repeat.
    if (f.error().own_errno() != EEXIST) return f.error();
  }
  return Error(fmt::format("createtemp {}: file already exists",
                           filepath_join({dir, std::string(prefix) + "*" + std::string(suffix)})),
               {}, EEXIST);
}

}  // namespace base
