/*
 * Installs a new version by swapping folders under the program's root, and finishes or undoes a
 * swap that was cut short. The app calls open(), check(), download() and apply_after_exit(), which
 * starts the same program as a helper. The helper enters through run_start_hook(), waits for the
 * app to end, takes the lock and calls apply_package(). The work folder carries the state between
 * processes and across a crash: staged package, new/, old/, the swap.json journal, the lock and
 * the note of a failure. An ordinary start looks there for a swap to recover.
 */
#include "updates/installer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sodium.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "client/process.h"
#include "protocol/json.h"
#include "text/unicode.h"
#include "updates/tar_unpack.h"
#include "updates/versions.h"

// Passed to posix_spawn, so the helper gets the app's environment.
extern char** environ;

namespace velmora::updates {
namespace {

namespace fs = std::filesystem;

// Looks at the entry itself without following a link, so a dangling link counts as present and is
// moved like any other entry. A path that can't be examined counts as absent.
bool exists_here(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

Result<std::string> read_all(const fs::path& p, std::size_t max) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return fail(fmt::format("can't read {}", p.string()));
  std::string s;
  char buf[8192];
  // The last read usually fails for being short but still delivers bytes, so gcount decides: 10000
  // bytes come as 8192, then 1808 from a failed read, then 0 ends the loop.
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    s.append(buf, static_cast<size_t>(in.gcount()));
    if (s.size() > max) return fail(fmt::format("{} is too large", p.string()));
  }
  return s;
}

// Writes beside the target and renames over it, so a reader finds the old text or the new one and
// not half of either. The inner block closes the stream before the rename.
Result<Unit> write_atomically(const fs::path& p, const std::string& text) {
  fs::path tmp = p;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!(out << text) || !out.flush()) return fail(fmt::format("can't write {}", tmp.string()));
  }
  std::error_code ec;
  fs::rename(tmp, p, ec);
  if (ec) return fail(fmt::format("can't write {}: {}", p.string(), ec.message()));
  return Unit{};
}

Result<std::string> file_sha256(const fs::path& p) {
  // sodium_init returns 1 when the library is already started, so a negative value alone is a
  // failure.
  if (sodium_init() < 0) return fail("the crypto library did not start");
  std::ifstream in(p, std::ios::binary);
  if (!in) return fail(fmt::format("can't read {}", p.string()));
  crypto_hash_sha256_state st;
  crypto_hash_sha256_init(&st);
  char buf[65536];
  while (in.read(buf, sizeof buf) || in.gcount() > 0)
    crypto_hash_sha256_update(&st, reinterpret_cast<unsigned char*>(buf), static_cast<unsigned long long>(in.gcount()));
  unsigned char d[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&st, d);
  std::string hex;
  for (unsigned char c : d) hex += fmt::format("{:02x}", c);
  return hex;
}

// Takes lower-case digits only, so callers lower the text first; 64 digits are the 32 bytes of the
// hash.
bool is_sha256_hex(const std::string& s) {
  if (s.size() != 64) return false;
  return std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Checks the staged file against the size and hash from the verified list.
Result<Unit> check_package(const StagedUpdate& u) {
  std::error_code ec;
  auto size = fs::file_size(u.file, ec);
  if (ec) return fail(fmt::format("can't read {}", u.file.string()));
  // The size is compared first, because that spares reading a file that can't match.
  if (size != u.size)
    return fail(fmt::format("the package {} has {} bytes, not {}", u.file.filename().string(), size, u.size));
  auto hash = file_sha256(u.file);
  if (!hash) return fail(hash.error());
  // file_sha256 writes lower-case digits, so the expected hash is lowered to match.
  if (*hash != unicode::ascii_lower(u.sha256))
    return fail(fmt::format("the package {} has a different SHA-256", u.file.filename().string()));
  return Unit{};
}

// The folder lies inside the root, so moving entries between the two is normally a plain rename on
// one file system.
fs::path work_of(const fs::path& root) { return root / kWorkFolder; }

// Entries in swap order: the program's folder last, so a cut-short swap
// leaves a program behind that can finish it.
std::vector<std::string> swap_order(std::vector<std::string> names) {
  // For {"share", "bin", "lib"} the sort gives bin, lib, share, and the partition then makes it
  // lib, share, bin.
  std::sort(names.begin(), names.end());
  std::stable_partition(names.begin(), names.end(), [](const std::string& n) { return n != "bin"; });
  return names;
}

Result<std::vector<std::string>> read_journal(const fs::path& journal) {
  auto text = read_all(journal, 1 << 20);
  if (!text) return fail(text.error());
  auto doc = parse_json(*text);
  if (!doc || !doc->is_object() || !doc->contains("entries") || !(*doc)["entries"].is_array())
    return fail("the update journal is unreadable");
  std::vector<std::string> out;
  for (const Json& e : (*doc)["entries"]) {
    if (!e.is_string()) return fail("the update journal is unreadable");
    std::string n = e.get<std::string>();
    // Each name is joined to the root and then moved, so it must be one plain entry. A slash or
    // ".." would lead outside the root, and the work folder can't be moved into itself.
    if (n.empty() || n.find('/') != std::string::npos || n == "." || n == ".." || n == kWorkFolder)
      return fail("the update journal is unreadable");
    out.push_back(n);
  }
  return out;
}

// Walks the entries in reverse swap order and puts each copy kept in old/ back in its place.
// Entries without such a copy are skipped. Errors aren't reported, as the callers already have a
// failure to return.
void roll_back(const fs::path& root, const std::vector<std::string>& entries) {
  const fs::path work = work_of(root);
  std::error_code ec;
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    const fs::path old = work / "old" / *it, live = root / *it, fresh = work / "new" / *it;
    if (!exists_here(old)) continue;
    // A rename onto a folder that isn't empty fails, so whatever stands in the place has to go
    // first: back to new/, or away if new/ already has that entry.
    if (exists_here(live)) {
      if (!exists_here(fresh))
        fs::rename(live, fresh, ec);
      else
        fs::remove_all(live, ec);
    }
    fs::rename(old, live, ec);
  }
}

// Moves every entry of new/ into the root, the one it replaces into old/.
Result<Unit> complete_swap(const fs::path& root, const std::vector<std::string>& entries) {
  const fs::path work = work_of(root);
  std::error_code ec;
  for (const std::string& e : entries) {
    const fs::path fresh = work / "new" / e, live = root / e, old = work / "old" / e;
    // This makes the function repeatable. If a swap was cut after the old entry went aside but
    // before the new one came in, new/ still has it and the live place is empty, so a second run
    // does just the missing rename.
    if (!exists_here(fresh)) continue;  // already moved
    if (exists_here(live)) {
      // These moves can't leave all three copies at once, so the state is unclear; going on would
      // put the kept old copy at risk.
      if (exists_here(old)) return fail(fmt::format("both the old and the current {} are kept", e));
      fs::rename(live, old, ec);
      if (ec) return fail(fmt::format("can't move {} aside: {}", live.string(), ec.message()));
    }
    fs::rename(fresh, live, ec);
    if (ec) return fail(fmt::format("can't move {} in: {}", live.string(), ec.message()));
  }
  return Unit{};
}

// Removes the two swap folders and nothing else: the lock file, staged packages and the failure
// note stay. Call it once no journal needs these folders any more.
void clear_work(const fs::path& root) {
  std::error_code ec;
  fs::remove_all(work_of(root) / "old", ec);
  fs::remove_all(work_of(root) / "new", ec);
}

bool process_alive(pid_t pid) {
  // Signal 0 tests for the process without disturbing it. Errors other than ESRCH, such as a lack
  // of permission, mean that it exists.
  if (::kill(pid, 0) != 0 && errno == ESRCH) return false;
  // A process that has ended but not been reaped counts as ended.
  std::ifstream stat(fmt::format("/proc/{}/stat", pid));
  std::string line;
  if (!std::getline(stat, line)) return false;
  // The program name stands in parentheses and may itself contain spaces or ")", so the last ")"
  // is the one to find. In "42 (a) b) S 1" the state S is two characters after it.
  size_t close = line.rfind(')');
  if (close == std::string::npos || close + 2 >= line.size()) return true;
  char state = line[close + 2];
  return state != 'Z' && state != 'X';
}

// One helper or start hook at a time works on a copy's folder.
class WorkLock {
 public:
  // The lock belongs to the open file and ends when that is closed, so a crashed helper can't
  // leave it taken; the file itself stays. O_CLOEXEC matters for the restart: execv skips the
  // destructor, and without the flag the new program would hold the lock against its own start
  // hook.
  WorkLock(const fs::path& root, bool wait) {
    std::error_code ec;
    fs::create_directories(work_of(root), ec);
    fd_ = ::open((work_of(root) / "lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    held_ = fd_ >= 0 && ::flock(fd_, wait ? LOCK_EX : LOCK_EX | LOCK_NB) == 0;
  }
  ~WorkLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool held() const { return held_; }

 private:
  int fd_ = -1;
  bool held_ = false;
};

}  // namespace

Result<Manifest> read_manifest(const fs::path& file) {
  auto text = read_all(file, 64 * 1024);
  if (!text) return fail(text.error());
  auto doc = parse_json(*text);
  if (!doc) return fail(fmt::format("{}: {}", file.string(), doc.error()));
  if (!doc->is_object()) return fail(fmt::format("{}: {}", file.string(), invalid_type(*doc, "struct Manifest")));
  Manifest m;
  // All three fields are required and may not be empty; the first one that fails names itself in
  // the error. Other keys in the file are ignored.
  for (auto [key, out] : {std::pair{"packageId", &m.package_id}, {"version", &m.version}, {"channel", &m.channel}}) {
    auto it = doc->find(key);
    if (it == doc->end()) return fail(fmt::format("{}: {}", file.string(), missing_field(key)));
    auto t = read_text(*it);
    if (!t || t->empty()) return fail(fmt::format("{}: `{}` must be a text", file.string(), key));
    *out = *t;
  }
  return m;
}

fs::path running_program() { return own_program_path().value_or(std::string()); }

Result<std::unique_ptr<UpdateManager>> UpdateManager::open(std::shared_ptr<UpdateSource> source, fs::path program) {
  if (program.empty()) program = running_program();
  if (program.empty()) return fail("the running program can't be found");
  const fs::path manifest_file = program.parent_path() / kManifestName;
  if (!exists_here(manifest_file)) return fail(fmt::format("{} has no {} beside it", program.string(), kManifestName));
  auto m = read_manifest(manifest_file);
  if (!m) return fail(m.error());
  std::unique_ptr<UpdateManager> um(new UpdateManager);
  um->source_ = std::move(source);
  um->manifest_ = std::move(*m);
  um->program_ = program;
  // The program sits one folder below the root: /opt/app/bin/velmora has its manifest in
  // /opt/app/bin and its root at /opt/app.
  um->root_ = program.parent_path().parent_path();
  return um;
}

Result<std::optional<UpdateInfo>> UpdateManager::check() {
  auto feed = source_->get_release_feed(manifest_.channel);
  if (!feed) return fail(feed.error());
  // Whatever list a package came in, a stable copy stays stable.
  const bool takes_prereleases = is_prerelease_version(manifest_.version);
  std::optional<UpdateInfo> best;
  for (const FeedPackage& p : feed->assets) {
    if (p.package_id != manifest_.package_id || unicode::ascii_lower(p.type) != "full") continue;
    if (!takes_prereleases && is_prerelease_version(p.version)) continue;
    // Equal and older versions are skipped, so a feed can't lead to a downgrade. From 1.2.0, a
    // list of 1.1.0, 1.3.0 and 1.4.0 gives 1.4.0. With nothing newer the result is a success
    // without a value.
    if (compare_versions(p.version, manifest_.version) <= 0) continue;
    if (!best || compare_versions(p.version, best->version) > 0) best = UpdateInfo{p.version, p};
  }
  return best;
}

Result<StagedUpdate> UpdateManager::download(const UpdateInfo& update) {
  const FeedPackage& p = update.package;
  // The name comes from the feed and becomes a path in the work folder, so it must be a plain file
  // name. The empty test stands first because front() needs at least one character.
  if (p.file_name.empty() || p.file_name.find('/') != std::string::npos ||
      p.file_name.find("..") != std::string::npos || p.file_name.front() == '.')
    return fail(fmt::format("the package name {} is refused", p.file_name));
  if (!is_sha256_hex(unicode::ascii_lower(p.sha256)))
    return fail(fmt::format("the package {} has no valid SHA-256", p.file_name));
  const fs::path work = work_of(root_);
  std::error_code ec;
  fs::create_directories(work, ec);
  if (ec) return fail(fmt::format("can't create {}: {}", work.string(), ec.message()));
  fs::permissions(work, fs::perms::owner_all, ec);
  // The package is loaded under a .part name and gets its final name after the size and hash
  // match, so a file with the final name has passed the check.
  const fs::path part = work / (p.file_name + ".part");
  const fs::path final_path = work / p.file_name;
  // Clears what an interrupted download may have left.
  fs::remove(part, ec);
  auto got = source_->download_release_entry(p, part);
  if (!got) {
    fs::remove(part, ec);
    return fail(got.error());
  }
  StagedUpdate staged{update.version, part, unicode::ascii_lower(p.sha256), p.size};
  if (auto ok = check_package(staged); !ok) {
    fs::remove(part, ec);
    return fail(ok.error());
  }
  fs::rename(part, final_path, ec);
  if (ec) return fail(fmt::format("can't keep {}: {}", final_path.string(), ec.message()));
  staged.file = final_path;
  return staged;
}

Result<pid_t> UpdateManager::apply_after_exit(const StagedUpdate& update, bool restart, pid_t wait_for) {
  // Zero stands for the calling process, the usual case of an app that is about to quit.
  if (wait_for == 0) wait_for = ::getpid();
  // The order is a contract with run_start_hook, which reads these ten texts by position. A change
  // here needs the same change there, including its count.
  std::vector<std::string> args = {program_.string(),
                                   kApplyArgument,
                                   root_.string(),
                                   update.file.string(),
                                   update.sha256,
                                   std::to_string(update.size),
                                   std::to_string(wait_for),
                                   restart ? "restart" : "quiet",
                                   fs::relative(program_, root_).string(),
                                   update.version};
  std::vector<char*> argv;
  // These pointers refer to the strings in args, which must stay unchanged until the spawn.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A session of its own keeps the helper running when the app's terminal or session closes.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, program_.c_str(), nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns its error code, so rc is used here and not errno.
  if (rc != 0) return fail(fmt::format("can't start {}: {}", program_.string(), std::strerror(rc)));
  return pid;
}

// Leaves a note for the next start. The write is a best effort: its result is dropped, since the
// caller is already handling a failure.
void record_failed_apply(const fs::path& root, const FailedApply& failed) {
  std::error_code ec;
  fs::create_directories(work_of(root), ec);
  Json note = Json::object();
  note["version"] = failed.version;
  note["error"] = failed.error;
  (void)write_atomically(work_of(root) / kFailedApplyName, note.dump());
}

std::optional<FailedApply> take_failed_apply(const fs::path& root) {
  const fs::path file = work_of(root) / kFailedApplyName;
  if (!exists_here(file)) return std::nullopt;
  auto text = read_all(file, 64 * 1024);
  std::error_code ec;
  // Removed before the text is parsed, so a failure is reported once, even if the note turns out
  // to be unreadable.
  fs::remove(file, ec);
  FailedApply out;
  if (text) {
    if (auto doc = parse_json(*text); doc && doc->is_object()) {
      if (auto v = doc->find("version"); v != doc->end() && v->is_string()) out.version = v->get<std::string>();
      if (auto e = doc->find("error"); e != doc->end() && e->is_string()) out.error = e->get<std::string>();
    }
  }
  // A damaged note still tells that an update failed, so it gets a general reason rather than
  // being dropped.
  if (out.error.empty()) out.error = "the reason wasn't kept";
  return out;
}

Result<Unit> apply_package(const fs::path& root, const StagedUpdate& update, const fs::path& program) {
  // Checked again although download() did so, because the file has been lying on disk while the
  // app was closing.
  if (auto ok = check_package(update); !ok) return fail(ok.error());
  const fs::path work = work_of(root);
  const fs::path fresh = work / "new";
  std::error_code ec;
  // An earlier swap has to be settled first: clear_work deletes old/ and new/, which may hold the
  // sole copy of an entry in mid-move.
  if (auto r = recover_swap(root); !r) return fail(r.error());
  clear_work(root);
  if (auto r = unpack_tar(update.file, fresh); !r) {
    fs::remove_all(fresh, ec);
    return fail(fmt::format("the package can't be unpacked: {}", r.error()));
  }
  // A package always brings the manifest of the copy it makes.
  if (auto m = read_manifest(fresh / "bin" / kManifestName); !m) {
    fs::remove_all(fresh, ec);
    return fail(fmt::format("the package holds no valid bin/{}", kManifestName));
  }
  // Swapping in a bin/ without the program would leave nothing to start.
  {
    // Follows links, so a link to a program is accepted if its target is a regular file with an
    // execute bit set.
    const fs::file_status st = fs::status(fresh / program, ec);
    if (ec || !fs::is_regular_file(st) ||
        (st.permissions() & (fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec)) ==
            fs::perms::none) {
      fs::remove_all(fresh, ec);
      return fail(fmt::format("the package holds no program {} to run", program.string()));
    }
  }
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(fresh, ec)) names.push_back(e.path().filename().string());
  names = swap_order(std::move(names));
  fs::create_directories(work / "old", ec);
  Json journal = Json::object();
  journal["entries"] = names;
  // Written before the first move. From here until the journal is removed, an interruption can be
  // carried on by recover_swap; up to here the root hasn't been touched.
  if (auto w = write_atomically(work / "swap.json", journal.dump()); !w) {
    clear_work(root);
    return fail(w.error());
  }
  if (auto r = complete_swap(root, names); !r) {
    roll_back(root, names);
    // A journal left behind would make the next recovery try the rejected swap again.
    fs::remove(work / "swap.json", ec);
    clear_work(root);
    return fail(r.error());
  }
  // The journal goes before the folders. If the cleanup is cut short, the next recovery finds no
  // journal and simply clears the rest.
  fs::remove(work / "swap.json", ec);
  clear_work(root);
  fs::remove(update.file, ec);
  return Unit{};
}

// Settles whatever an interrupted apply_package left. With a readable journal it moves forward and
// completes the swap, falling back to a rollback if that fails; an error means that the update
// isn't in place.
Result<Unit> recover_swap(const fs::path& root) {
  const fs::path work = work_of(root);
  const fs::path journal = work / "swap.json";
  std::error_code ec;
  if (!exists_here(journal)) {
    // An unpack that was cut short left only the staging folder.
    clear_work(root);
    return Unit{};
  }
  auto entries = read_journal(journal);
  if (!entries) {
    // Without the list, the old entries go back where they came from.
    std::vector<std::string> olds;
    // Anything in old/ was moved aside by the swap, so its contents serve as the list.
    for (const auto& e : fs::directory_iterator(work / "old", ec)) olds.push_back(e.path().filename().string());
    roll_back(root, olds);
    fs::remove(journal, ec);
    clear_work(root);
    // The rollback may well have worked, but the update was lost, so the caller is told.
    return fail(entries.error());
  }
  if (auto r = complete_swap(root, *entries); !r) {
    roll_back(root, *entries);
    fs::remove(journal, ec);
    clear_work(root);
    return fail(fmt::format("the cut-short update was rolled back: {}", r.error()));
  }
  fs::remove(journal, ec);
  clear_work(root);
  return Unit{};
}

// Belongs at the very start of the program. A number means that this process was the helper and
// should exit with it; nullopt lets the ordinary start go on.
std::optional<int> run_start_hook(int argc, char** argv) {
  if (argc >= 2 && std::string_view(argv[1]) == kApplyArgument) {
    // The ten entries are the program name and the nine arguments of apply_after_exit.
    if (argc != 10) {
      std::fputs("velmora: the update helper was started with the wrong arguments\n", stderr);
      return 2;
    }
    const fs::path root = argv[2];
    StagedUpdate u{"", argv[3], argv[4], std::strtoull(argv[5], nullptr, 10)};
    const pid_t app = static_cast<pid_t>(std::strtol(argv[6], nullptr, 10));
    const bool restart = std::string_view(argv[7]) == "restart";
    const fs::path program_rel = argv[8];
    u.version = argv[9];
    // Nobody watches this helper's error output: a failure is kept for the
    // app's next start, and the package that failed is not kept staged.
    auto failed = [&](const std::string& error) {
      std::fprintf(stderr, "velmora: the update can't be installed: %s\n", error.c_str());
      record_failed_apply(root, FailedApply{u.version, error});
      std::error_code ec;
      fs::remove(u.file, ec);
    };
    // The app must have ended before its files are replaced.
    auto until = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    // The app isn't a child of the helper and can't be waited for directly, so it is polled every
    // 50 ms. A process id of 0 or below skips the wait.
    while (app > 0 && process_alive(app)) {
      if (std::chrono::steady_clock::now() > until) {
        // No restart follows here, since the app is still running.
        failed("the app didn't end within 10 minutes");
        return 1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    int status = 0;
    // Waits for the lock, because a start hook of another process may be recovering a swap at this
    // moment.
    WorkLock lock(root, true);
    if (auto r = apply_package(root, u, program_rel); !r) {
      failed(r.error());
      status = 1;
    }
    // The restart also happens after a failed install, so the user gets a running program back,
    // and that start can pick up the failure note. execv returns only if it failed.
    if (restart) {
      const fs::path program = root / program_rel;
      std::string p = program.string();
      char* child_argv[] = {p.data(), nullptr};
      ::execv(p.c_str(), child_argv);
      std::fprintf(stderr, "velmora: can't start %s again: %s\n", p.c_str(), std::strerror(errno));
      return 1;
    }
    return status;
  }
  const fs::path program = running_program();
  // Without a manifest and a work folder there is nothing to recover. Testing first also matters
  // because WorkLock creates the folder, which a copy that has never updated shouldn't get.
  if (!program.empty() && exists_here(program.parent_path() / kManifestName) &&
      exists_here(work_of(program.parent_path().parent_path()))) {
    // A helper that holds the lock is installing right now: leave it be.
    WorkLock lock(program.parent_path().parent_path(), false);
    if (lock.held())
      if (auto r = recover_swap(program.parent_path().parent_path()); !r) {
        std::fprintf(stderr, "velmora: %s\n", r.error().c_str());
        // The version stays empty, because the journal lists entries and doesn't record which
        // version they belong to.
        record_failed_apply(program.parent_path().parent_path(), FailedApply{"", r.error()});
      }
  }
  return std::nullopt;
}

}  // namespace velmora::updates
