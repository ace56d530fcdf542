/*
 * Runs the file, environment and output helpers against the real file system and compares exact
 * error texts, modes and leftovers. Most tests first build a TempEnv, which gives them a root, a
 * home and a temporary folder, and then change single variables or the working folder through
 * scoped guards. Those guards are declared after the TempEnv so that they are undone before it
 * ends. Locks, links, modes and file times are set by direct system calls, so the helpers meet
 * state they did not make themselves. Environment, working folder and umask belong to the whole
 * process, so these tests cannot share one process in parallel.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "base/errors.h"
#include "base/os.h"
#include "base/output.h"
#include "temp_env.h"

using namespace base;
namespace fs = std::filesystem;

namespace {

// Sets (or unsets) one variable for the scope of a test. Tests run before
// any thread of the code under test exists.
class ScopedEnv {
 public:
  // The old value is copied into a string before the change, because setenv may invalidate the
  // pointer that getenv returned. A null value unsets the variable, which is a different case from
  // setting it to empty text. If there was no old value, old_ stays empty and the destructor
  // unsets the name again.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  // Kept as a bare pointer, so the name must outlive the guard; the tests pass literals.
  const char* name_;
  std::optional<std::string> old_;
};

// Saves the working folder before changing it and goes back on leaving the scope. Declared after a
// TempEnv, it makes the process leave the folder before the environment is torn down.
class ScopedCwd {
 public:
  explicit ScopedCwd(const std::string& dir) : old_(fs::current_path()) { fs::current_path(dir); }
  ~ScopedCwd() { fs::current_path(old_); }

 private:
  fs::path old_;
};

// Ten digits are enough for the largest unsigned 32-bit number, 4294967295. A single "0" passes,
// "01" does not.
bool is_decimal_without_leading_zero(const std::string& s) {
  if (s.empty() || s.size() > 10) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return s == "0" || s[0] != '0';
}

}  // namespace

TEST(Env, GetenvAndXdgDir) {
  velmora_test::TempEnv env;
  // The literal is split because "\xFFb" would read the b as one more hex digit. The byte FF is
  // not valid UTF-8 and comes back as U+FFFD, the three bytes EF BF BD.
  ScopedEnv bad("VELMORA_TEST_BYTES",
                "a\xFF"
                "b");
  EXPECT_EQ(base::getenv("VELMORA_TEST_BYTES"),
            "a\xEF\xBF\xBD"
            "b");
  // The explicit length keeps the NUL inside the string. A name cut at the NUL would ask for a
  // different variable, "HO".
  EXPECT_EQ(base::getenv(std::string("HO\0ME", 5)), "");
  EXPECT_EQ(base::getenv("VELMORA_TEST_UNSET_VARIABLE"), "");

  EXPECT_EQ(*user_config_dir(), env.home() + "/.config");
  EXPECT_EQ(*user_cache_dir(), env.home() + "/.cache");
  EXPECT_EQ(*user_home_dir(), env.home());
  {
    ScopedEnv rel("XDG_CONFIG_HOME", "relative/conf");
    auto r = xdg_dir("XDG_CONFIG_HOME", "/.config");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), "path in $XDG_CONFIG_HOME is relative");
  }
  {
    // An empty variable counts as unset, so the path falls back to HOME. It stays empty while HOME
    // is removed below, which leaves neither of the two to use.
    ScopedEnv empty("XDG_CONFIG_HOME", "");
    EXPECT_EQ(*xdg_dir("XDG_CONFIG_HOME", "/.config"), env.home() + "/.config");
    ScopedEnv nohome("HOME", nullptr);
    auto r = xdg_dir("XDG_CONFIG_HOME", "/.config");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), "neither $XDG_CONFIG_HOME nor $HOME are defined");
    auto h = user_home_dir();
    ASSERT_FALSE(h.ok());
    EXPECT_EQ(h.error().text(), "$HOME is not defined");
  }
  {
    ScopedEnv nocache("XDG_CACHE_HOME", nullptr);
    ScopedEnv home("HOME", "/home/u");
    EXPECT_EQ(*user_cache_dir(), "/home/u/.cache");  // plain concatenation
  }
}

TEST(Env, GetwdPrefersMatchingPwd) {
  velmora_test::TempEnv env;
  const std::string real = env.path("real");
  fs::create_directories(real);
  fs::create_directory_symlink(real, env.path("link"));
  // The kernel knows only the resolved path, so after entering through the link, PWD alone can
  // tell the name that was used. It is believed only if it is absolute and leads to the same
  // folder.
  ScopedCwd cwd(env.path("link"));
  {
    ScopedEnv pwd("PWD", env.path("link").c_str());
    EXPECT_EQ(*getwd(), env.path("link"));
  }
  {
    ScopedEnv pwd("PWD", env.root().c_str());  // another folder: not trusted
    EXPECT_EQ(*getwd(), real);
  }
  {
    ScopedEnv pwd("PWD", "link");  // relative: not trusted
    EXPECT_EQ(*getwd(), real);
  }
}

TEST(Env, TempDirTreatsEmptyTmpdirAsUnset) {
  velmora_test::TempEnv env;
  EXPECT_EQ(temp_dir(), env.path("tmp"));
  ScopedEnv empty("TMPDIR", "");
  EXPECT_EQ(temp_dir(), "/tmp");
  // With TMPDIR empty this folder is made in the real /tmp, outside the test's own root, so the
  // test has to remove it itself.
  auto d = mkdir_temp("velmora-base-test-");
  ASSERT_TRUE(d.ok()) << d.error();
  EXPECT_EQ(d->rfind("/tmp/velmora-base-test-", 0), 0u);
  EXPECT_TRUE(remove_all(*d).ok());
}

TEST(Files, MkdirAll) {
  velmora_test::TempEnv env;
  const std::string deep = env.path("a/b/c");
  ASSERT_TRUE(mkdir_all(deep + "/", 0700).ok());
  EXPECT_TRUE(fs::is_directory(deep));
  // The usual umask 022 takes away only write bits of group and others, so 0700 comes through
  // whole.
  EXPECT_EQ(stat(deep)->perm(), 0700 & ~0022 & 0700);

  // An existing folder is left as it is.
  ::chmod(deep.c_str(), 0751);
  // 0751 differs from the 0700 asked for, so a changed mode on an existing folder would show.
  ASSERT_TRUE(mkdir_all(deep, 0700).ok());
  EXPECT_EQ(stat(deep)->perm(), 0751u);

  const std::string file = velmora_test::write_file(env.path("f"), "x");
  Status on_file = mkdir_all(file, 0755);
  ASSERT_FALSE(on_file.ok());
  EXPECT_EQ(on_file.error().text(), "mkdir " + file + ": not a directory");
  EXPECT_EQ(on_file.error().sys_errno(), ENOTDIR);
  // The error names the component that blocks the way, not the full path that was asked for.
  Status through = mkdir_all(file + "/x/y", 0755);
  ASSERT_FALSE(through.ok());
  EXPECT_EQ(through.error().text(), "mkdir " + file + ": not a directory");

  // Relative path of three components under an empty working folder.
  const std::string work = env.path("work");
  fs::create_directories(work);
  ScopedCwd cwd(work);
  ASSERT_TRUE(mkdir_all("p/q/r", 0755).ok());
  EXPECT_TRUE(fs::is_directory(work + "/p/q/r"));
  EXPECT_TRUE(mkdir_all("/", 0755).ok());
}

TEST(Files, CreateTempPatterns) {
  velmora_test::TempEnv env;
  const std::string dir = env.path("t");
  fs::create_directories(dir);
  struct Case {
    const char* pattern;
    std::string prefix, suffix;
  };
  // The last star gives way to the random number: "a*b*c" becomes "a*b", digits, "c". Without a
  // star the number goes at the end.
  const Case cases[] = {
      {".settings-*.tmp", ".settings-", ".tmp"},
      {"a*b*c", "a*b", "c"},
      {"plain", "plain", ""},
      {"*", "", ""},
  };
  for (const auto& c : cases) {
    auto t = create_temp(dir, c.pattern);
    ASSERT_TRUE(t.ok()) << t.error();
    const std::string name = t->path.substr(dir.size() + 1);
    ASSERT_EQ(t->path.substr(0, dir.size() + 1), dir + "/");
    // Asks for at least one digit between prefix and suffix. It must stop the test on failure,
    // since the unsigned subtraction for middle would wrap around if the name were shorter than
    // both together.
    ASSERT_GE(name.size(), c.prefix.size() + c.suffix.size() + 1) << name;
    EXPECT_EQ(name.substr(0, c.prefix.size()), c.prefix);
    EXPECT_EQ(name.substr(name.size() - c.suffix.size()), c.suffix);
    const std::string middle = name.substr(c.prefix.size(), name.size() - c.prefix.size() - c.suffix.size());
    EXPECT_TRUE(is_decimal_without_leading_zero(middle)) << name;
    EXPECT_EQ(stat(t->path)->perm(), 0600u);
    ASSERT_TRUE(t->file.write_all("hello").ok());
    ASSERT_TRUE(t->file.close().ok());
    EXPECT_EQ(*read_file(t->path), "hello");
  }
  auto missing = create_temp(env.path("nope"), "x-*.tmp");
  ASSERT_FALSE(missing.ok());
  // The random number in the name cannot be known, so only the text on both sides of it is
  // compared.
  EXPECT_EQ(missing.error().text().rfind("open " + env.path("nope") + "/x-", 0), 0u);
  EXPECT_NE(missing.error().text().find(".tmp: no such file or directory"), std::string::npos);
}

TEST(Files, MkdirTemp) {
  velmora_test::TempEnv env;
  auto d = mkdir_temp("velmora-work-");
  ASSERT_TRUE(d.ok()) << d.error();
  EXPECT_EQ(d->rfind(env.path("tmp") + "/velmora-work-", 0), 0u);
  EXPECT_TRUE(is_decimal_without_leading_zero(d->substr(env.path("tmp/velmora-work-").size())));
  EXPECT_EQ(stat(*d)->perm(), 0700u);
  ScopedEnv gone("TMPDIR", env.path("gone").c_str());
  auto f = mkdir_temp("pre-");
  ASSERT_FALSE(f.ok());
  // Here the error shows the pattern with its star and not one of the random names.
  EXPECT_EQ(f.error().text(), "mkdirtemp " + env.path("gone") + "/pre-*: no such file or directory");
}

TEST(Files, WorkDirIsHeldWhileItLivesAndRemovedWithIt) {
  velmora_test::TempEnv env;
  std::string path;
  {
    auto w = WorkDir::create("velmora-");
    ASSERT_TRUE(w.ok()) << w.error();
    // Copied out of the object, so that the path can still be checked after the scope has ended.
    path = w->path();
    EXPECT_EQ(path.rfind(env.path("tmp") + "/velmora-", 0), 0u);
    EXPECT_TRUE(is_decimal_without_leading_zero(path.substr(env.path("tmp/velmora-").size())));
    EXPECT_EQ(stat(path)->perm(), 0700u);
    velmora_test::write_file(path + "/sub/file", "x");
    // Held: another open of the folder cannot take its lock.
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    // A flock lock belongs to one open of the folder, so a second open conflicts even inside the
    // same process, just as another process would. LOCK_NB makes the call fail instead of waiting.
    EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ::close(fd);
    // A sweep leaves it alone; nothing half-made is left beside it.
    EXPECT_EQ(remove_stale_work_dirs({"velmora-"}), 0);
    EXPECT_TRUE(exists(path + "/sub/file"));
    EXPECT_EQ(*read_dir(env.path("tmp")), std::vector<std::string>{path.substr(path.rfind('/') + 1)});
  }
  EXPECT_FALSE(exists(path));
  ScopedEnv gone("TMPDIR", env.path("gone").c_str());
  auto f = WorkDir::create("pre-");
  ASSERT_FALSE(f.ok());
  EXPECT_EQ(f.error().text(), "mkdirtemp " + env.path("gone") + "/pre-*: no such file or directory");
}

// A start-up sweep takes only the work folders no live process holds, by
// their exact names, and nothing else: not other names, not files, not
// links (nor what they point to), not a folder in use.
TEST(Files, SweepRemovesOnlyUnheldWorkFolders) {
  velmora_test::TempEnv env;
  const std::string tmp = env.path("tmp");
  // Writing a file below the name creates the folder as well, and a folder with content shows that
  // removal goes all the way down.
  auto folder = [&](const std::string& name) {
    velmora_test::write_file(tmp + "/" + name + "/audio.wav", "x");
    return tmp + "/" + name;
  };
  // Moves both access and modification time back. The ASSERT returns from the lambda alone, not
  // from the test, and needs a lambda that returns void.
  auto age = [](const std::string& p, int seconds) {
    struct timespec t[2];
    ::clock_gettime(CLOCK_REALTIME, &t[0]);
    t[0].tv_sec -= seconds;
    t[1] = t[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), t, AT_SYMLINK_NOFOLLOW), 0);
  };
  // Lies beside tmp, not in it, and serves as the target of the link below.
  const std::string outside = folder("../outside");
  struct Case {
    std::string name;
    bool removed;
  };
  // What follows a prefix must be digits only. "velmora-test-99" starts with the first prefix but
  // fails on "test-99", while "velmora-tldr-678" matches through the second one.
  std::vector<Case> cases = {
      {"velmora-12345", true},
      {"velmora-tldr-678", true},
      {"velmora-1", true},
      {"velmora-", false},
      {"velmora-12a", false},
      {"velmora-test-99", false},
      {"xvelmora-12", false},
      {"velmora-tldr-", false},
      {"other-55", false},
      {".velmora-77.new", true},   // half-made, a minute old
      {".velmora-78.new", false},  // half-made, just now
      {".velmora-tldr-79.new", true},
      {"velmora-80.new", false},
  };
  for (const auto& c : cases) folder(c.name);
  // Done after the folders are filled, because creating a file inside sets a folder's modification
  // time to now.
  age(tmp + "/.velmora-77.new", 120);
  age(tmp + "/.velmora-tldr-79.new", 120);
  velmora_test::write_file(tmp + "/velmora-4242", "a file");
  ASSERT_EQ(::symlink(outside.c_str(), (tmp + "/velmora-4343").c_str()), 0);
  // Held by a live engine: its lock is taken on the folder.
  std::string held = folder("velmora-999");
  int hold = ::open(held.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(hold, 0);
  ASSERT_EQ(::flock(hold, LOCK_EX), 0);

  // Five entries of the table are marked as removed. The held folder would be a sixth by its name,
  // but its lock keeps it.
  EXPECT_EQ(remove_stale_work_dirs({"velmora-", "velmora-tldr-"}), 5);
  for (const auto& c : cases) EXPECT_EQ(exists(tmp + "/" + c.name), !c.removed) << c.name;
  EXPECT_TRUE(exists(held + "/audio.wav"));
  EXPECT_TRUE(exists(tmp + "/velmora-4242"));
  // lstat looks at the link itself, so this proves that the link is still there and not merely its
  // target.
  EXPECT_TRUE(lstat(tmp + "/velmora-4343").ok());
  EXPECT_TRUE(exists(outside + "/audio.wav"));

  // Once let go, it is a leftover like the others.
  ::close(hold);
  // Closing the only descriptor of that open releases its lock. The count is 1 because
  // ".velmora-78.new" is still too young.
  EXPECT_EQ(remove_stale_work_dirs({"velmora-", "velmora-tldr-"}), 1);
  EXPECT_FALSE(exists(held));
}

TEST(Files, RandomPart) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    std::string r = random_part();
    EXPECT_TRUE(is_decimal_without_leading_zero(r)) << r;
    seen.insert(r);
  }
  // The draws are random, so a few repeats are allowed.
  EXPECT_GT(seen.size(), 195u);
  // Threads have keys of their own.
  std::mutex mu;
  std::vector<std::thread> ts;
  for (int t = 0; t < 4; ++t)
    ts.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        std::string r = random_part();
        // Only the insertion is guarded; random_part() runs outside the lock so that the threads
        // can really call it at the same time.
        std::lock_guard<std::mutex> lock(mu);
        seen.insert(r);
      }
    });
  for (auto& t : ts) t.join();
  // The set still holds the first 200 draws, and 4 * 50 more make 400. If the threads all produced
  // the same sequence, about 150 would be lost and the size would fall to around 250.
  EXPECT_GT(seen.size(), 390u);
}

TEST(Files, SipHashReferenceVector) {
  // The reference vector of SipHash-2-4 (key 00..0f, message 00..0e) checks
  // the shared rounds; SipHash-1-3 differs only in their counts.
  unsigned char msg[15];
  for (int i = 0; i < 15; ++i) msg[i] = static_cast<unsigned char>(i);
  // The key bytes 00 to 0f read as two little-endian 64-bit words, so byte 00 is the lowest of k0.
  const uint64_t k0 = 0x0706050403020100ull, k1 = 0x0f0e0d0c0b0a0908ull;
  EXPECT_EQ(siphash24(k0, k1, msg, sizeof msg), 0xa129ca6149be45e5ull);
  EXPECT_EQ(siphash24(k0, k1, msg, 0), 0x726fdb47dd0e0e31ull);
  EXPECT_NE(siphash13(k0, k1, msg, sizeof msg), siphash24(k0, k1, msg, sizeof msg));
  EXPECT_NE(siphash13(k0, k1, msg, 15), siphash13(k0 + 1, k1, msg, 15));
}

TEST(Files, StatReadDirRemoveAll) {
  velmora_test::TempEnv env;
  velmora_test::write_file(env.path("tree/a/b/f1"), "1");
  velmora_test::write_file(env.path("tree/f2"), "22");
  velmora_test::write_file(env.path("outside/keep"), "k");
  fs::create_directory_symlink(env.path("outside"), env.path("tree/a/link"));

  auto st = stat(env.path("tree/f2"));
  ASSERT_TRUE(st.ok());
  EXPECT_TRUE(st->is_regular());
  EXPECT_EQ(st->size, 2);
  EXPECT_TRUE(lstat(env.path("tree/a/link"))->is_symlink());
  EXPECT_TRUE(stat(env.path("tree/a/link"))->is_dir());
  auto missing = stat(env.path("none"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(), "stat " + env.path("none") + ": no such file or directory");

  auto names = read_dir(env.path("tree"));
  ASSERT_TRUE(names.ok());
  // Compared as a set, so the test does not depend on the order in which the folder is read.
  std::set<std::string> got(names->begin(), names->end());
  EXPECT_EQ(got, (std::set<std::string>{"a", "f2"}));
  auto nodir = read_dir(env.path("none"));
  ASSERT_FALSE(nodir.ok());
  EXPECT_EQ(nodir.error().text(), "open " + env.path("none") + ": no such file or directory");

  ASSERT_TRUE(remove_all(env.path("tree")).ok());
  EXPECT_FALSE(fs::exists(env.path("tree")));
  EXPECT_TRUE(fs::exists(env.path("outside/keep")));  // the link was not followed
  EXPECT_TRUE(remove_all(env.path("tree")).ok());     // missing is fine

  Status rm = base::remove(env.path("none"));
  ASSERT_FALSE(rm.ok());
  EXPECT_EQ(rm.error().text(), "remove " + env.path("none") + ": no such file or directory");
}

TEST(Files, WriteFileAtomic) {
  velmora_test::TempEnv env;
  const std::string p = env.path("cfg/settings.json");
  fs::create_directories(env.path("cfg"));
  ASSERT_TRUE(write_file_atomic(p, "{\"a\":1}\n", 0600).ok());
  // The second write goes to a name that already exists, which must be replaced whole.
  ASSERT_TRUE(write_file_atomic(p, "{\"a\":2}\n", 0600).ok());
  EXPECT_EQ(*read_file(p), "{\"a\":2}\n");
  EXPECT_EQ(stat(p)->perm(), 0600u);
  auto left = read_dir(env.path("cfg"));
  EXPECT_EQ(left->size(), 1u);  // no temporary file left behind
  Status s = write_file_atomic(env.path("nodir/x"), "x", 0600);
  EXPECT_FALSE(s.ok());
}

TEST(MoveFile, LinksAndNeverOverwrites) {
  velmora_test::TempEnv env;
  const std::string a = velmora_test::write_file(env.path("a.wav"), "audio");
  const std::string b = env.path("b.wav");
  ASSERT_TRUE(move_file(a, b).ok());
  EXPECT_FALSE(fs::exists(a));
  EXPECT_EQ(velmora_test::read_file(b), "audio");

  const std::string c = velmora_test::write_file(env.path("c.wav"), "other");
  // link() refuses a name that exists, where rename() would replace it. The error text shows that
  // it was this step that failed, and both files keep their content.
  Status taken = move_file(c, b);
  ASSERT_FALSE(taken.ok());
  EXPECT_TRUE(is_already_exists(taken.error()));
  EXPECT_EQ(taken.error().text(), "link " + c + " " + b + ": file exists");
  EXPECT_EQ(velmora_test::read_file(b), "audio");
  EXPECT_EQ(velmora_test::read_file(c), "other");

  Status missing = move_file(env.path("none"), env.path("x"));
  ASSERT_FALSE(missing.ok());
  // A missing source is reported as a failed open, not as a failed link, and no empty target may
  // remain.
  EXPECT_EQ(missing.error().text(), "open " + env.path("none") + ": no such file or directory");
  EXPECT_FALSE(fs::exists(env.path("x")));
}

TEST(MoveFile, FailedCopyKeepsSourceAndRemovesPartialTarget) {
  velmora_test::TempEnv env;
  // A folder cannot be hard-linked, so the copy runs, and its first read fails.
  const std::string src = env.path("folder");
  fs::create_directories(src);
  const std::string dst = env.path("dst");
  Status s = move_file(src, dst);
  ASSERT_FALSE(s.ok());
  // Linux lets a folder be opened for reading and fails only at the read. A target created by then
  // has to be gone again, which the next check proves.
  EXPECT_EQ(s.error().text(), "read " + src + ": is a directory");
  EXPECT_FALSE(fs::exists(dst));
  EXPECT_TRUE(fs::is_directory(src));

  // A taken name is refused before anything is copied.
  velmora_test::write_file(dst, "kept");
  Status taken = move_file(src, dst);
  ASSERT_FALSE(taken.ok());
  EXPECT_EQ(taken.error().text(), "link " + src + " " + dst + ": file exists");
  EXPECT_TRUE(is_already_exists(taken.error()));
  EXPECT_EQ(velmora_test::read_file(dst), "kept");
}

TEST(MoveFile, CopiesAcrossFileSystems) {
  velmora_test::TempEnv env;
  std::string shm = "/dev/shm/velmora-base-XXXXXX";
  // mkdtemp writes the real name over the six X's in place, so shm is the finished path from here
  // on. It is not called when /dev/shm is missing.
  if (!fs::is_directory("/dev/shm") || !::mkdtemp(shm.data())) GTEST_SKIP() << "no second file system here";
  // Removes the folder on every way out, including the skip below and a failed ASSERT, which both
  // return early. The error_code form reports failure without throwing, as a destructor must not
  // throw.
  struct Cleanup {
    std::string p;
    ~Cleanup() {
      std::error_code ec;
      fs::remove_all(p, ec);
    }
  } cleanup{shm};
  // Two paths lie on the same file system when their device numbers agree; then the hard link
  // would work and no copy would be tested.
  if (stat(shm)->dev == stat(env.root())->dev) GTEST_SKIP() << "same file system";

  // 204807 bytes are no multiple of a power-of-two buffer, so the last piece of the copy is a
  // short one. The byte pattern repeats after 256 bytes, so most lost or shifted pieces would
  // show.
  std::string big(200 * 1024 + 7, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  const std::string src = velmora_test::write_file(env.path("talk.mp3"), big);
  const std::string dst = shm + "/talk.mp3";
  // The copy is created 0666 less the umask, like any new file.
  const mode_t old_mask = ::umask(002);
  // The result is kept and checked only after the umask is restored, because a failed ASSERT would
  // leave the test with the changed mask still set for the process.
  Status moved = move_file(src, dst);
  ::umask(old_mask);
  ASSERT_TRUE(moved.ok());
  EXPECT_FALSE(fs::exists(src));
  EXPECT_EQ(*read_file(dst), big);
  EXPECT_EQ(stat(dst)->perm(), 0664u);

  // A taken destination across file systems is still an already-exists error.
  const std::string src2 = velmora_test::write_file(env.path("two.mp3"), "x");
  Status taken = move_file(src2, dst);
  ASSERT_FALSE(taken.ok());
  EXPECT_TRUE(is_already_exists(taken.error()));
  EXPECT_EQ(taken.error().text(), "link " + src2 + " " + dst + ": file exists");
  EXPECT_EQ(*read_file(dst), big);
  EXPECT_TRUE(fs::exists(src2));
}

TEST(Output, WritesWholeLinesFromManyThreads) {
  std::ostringstream buf;
  Output out(buf);
  std::vector<std::thread> ts;
  for (int t = 0; t < 4; ++t)
    ts.emplace_back([&out, t] {
      for (int i = 0; i < 100; ++i) out.write(std::string(50, static_cast<char>('a' + t)) + "\n");
    });
  // All writers must be done before buf is read, since buf.str() goes past Output and whatever
  // lock it holds.
  for (auto& t : ts) t.join();
  std::istringstream lines(buf.str());
  std::string line;
  int n = 0;
  while (std::getline(lines, line)) {
    ++n;
    ASSERT_EQ(line.size(), 50u);
    // Each thread writes a letter of its own, so a second letter in a line means that two writes
    // were mixed.
    EXPECT_EQ(line.find_first_not_of(line[0]), std::string::npos);
  }
  EXPECT_EQ(n, 400);
}
