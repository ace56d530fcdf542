/*
 * Runs the settings file functions against a real temporary folder, covering creation, corrections
 * on load, member order, broken content, locking and leftover temporary files. A fixture builds a
 * path whose folder does not exist yet; tests then write raw content or call update_settings_file
 * and compare the exact bytes, the folder listing, modes or inode. Loading must never change the
 * disk, and an update must either replace the file as a whole or leave it alone. The lock file
 * stays beside the settings after an update, so listings expect it.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "base/json/encoder.h"
#include "base/os.h"
#include "settings/store.h"
#include "temp_env.h"

using namespace settings;

namespace {

// Gives the permission bits, or 0 when the path cannot be examined, so a missing file shows up as
// a mismatch in the mode checks.
mode_t mode_of(const std::string& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// Uses lstat, so a symbolic link counts by itself, even if its target is gone.
bool exists(const std::string& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

// The saved file for the defaults of `home`, members in field order.
std::string defaults_text(const std::string& home, const std::string& extra_lines = "") {
  // The home is pasted in without JSON escaping, so it must hold no character that the encoder
  // would escape. Text in extra_lines goes in as it is and must bring its own indent, comma and
  // line end.
  return "{\n"
         "  \"model\": \"turbo\",\n"
         "  \"language\": \"auto\",\n"
         "  \"tldr\": false,\n"
         "  \"tldrModel\": \"sonnet\",\n"
         "  \"fileFormat\": \"\",\n"
         "  \"folder\": \"" +
         home +
         "/Documents/Transcripts\",\n"
         "  \"fileTimestamps\": false,\n"
         "  \"keepAudio\": false,\n" +
         extra_lines +
         "  \"windowWidth\": 1100,\n"
         "  \"windowHeight\": 720\n"
         "}\n";
}

// Differs from the defaults in one member only, so a saved update shows up as a single changed
// line in the expected text.
Patch tldr_on() {
  Patch p;
  p.tldr = true;
  return p;
}

// The members are built in the order they are declared: dir needs env, and path needs dir, so they
// must not be reordered. Only the names are worked out here; no folder is created.
class Store : public ::testing::Test {
 protected:
  velmora_test::TempEnv env;
  std::string dir = env.path("cfg/velmora");
  std::string path = dir + "/settings.json";
  void write(const std::string& content) { velmora_test::write_file(path, content, 0600); }
  std::string read() { return velmora_test::read_file(path); }
  std::vector<std::string> folder_entries() {
    auto names = base::read_dir(dir);
    std::vector<std::string> v = names.ok() ? *names : std::vector<std::string>{};
    // Directory order is not fixed, so the names are sorted before a test compares them. An
    // unreadable folder gives an empty list.
    std::sort(v.begin(), v.end());
    return v;
  }
};

}  // namespace

TEST_F(Store, NoFileGivesDefaultsAndTheFirstUpdateCreatesEverything) {
  auto loaded = load_settings_file(path);
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(*loaded, default_settings(env.home()));
  // Loading must not create anything, not even the outer folder.
  EXPECT_FALSE(exists(env.path("cfg")));

  ::umask(0022);
  auto updated = update_settings_file(path, tldr_on());
  ASSERT_TRUE(updated.ok()) << updated.error().text();
  EXPECT_TRUE(updated->tldr);
  // Under the umask 0022 a folder asked for with 0777 would come out as 0755 and a file with 0666
  // as 0644. These modes therefore show that private ones were requested.
  EXPECT_EQ(mode_of(dir), 0700u);
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_EQ(mode_of(path + ".lock"), 0600u);
  // The 13 is the length of "tldr": false with its quotes: 6 for the name, 2 for the colon and
  // space, 5 for the value.
  EXPECT_EQ(read(),
            defaults_text(env.home()).replace(defaults_text(env.home()).find("\"tldr\": false"), 13, "\"tldr\": true"));
  // Only the file and its lock remain: no temporary file.
  EXPECT_EQ(folder_entries(), (std::vector<std::string>{"settings.json", "settings.json.lock"}));
  auto again = load_settings_file(path);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, *updated);
}

TEST_F(Store, LoadCorrections) {
  // Where validation refuses, loading repairs: the unknown model and format, the relative folder
  // and the context below 2048 fall back to their defaults. The width 500 is raised to the
  // minimum, while the height 0 counts as unset.
  write(R"({"model":"large","windowWidth":500,"windowHeight":0,"fileFormat":"html",
            "folder":"notes","tldrContext":"100","language":"","tldrModel":"","groupingModel":"g"})");
  const std::string before = read();
  auto s = load_settings_file(path);
  ASSERT_TRUE(s.ok()) << s.error().text();
  EXPECT_EQ(s->model, "turbo");
  EXPECT_EQ(s->windowWidth, 900);
  EXPECT_EQ(s->windowHeight, 720);
  EXPECT_EQ(s->fileFormat, "");
  EXPECT_EQ(s->folder, env.home() + "/Documents/Transcripts");
  EXPECT_EQ(s->tldrContext, "");
  EXPECT_EQ(s->language, "auto");
  EXPECT_EQ(s->tldrModel, "sonnet");
  EXPECT_EQ(s->groupingModel, "g");
  EXPECT_EQ(read(), before);  // corrected in memory only

  struct Size {
    int64_t w, h, want_w, want_h;
  };
  // A size of zero or less means unset and takes the default of 1100 or 720; anything else is
  // clamped to 900–10000 wide and 600–10000 high. So a width of 1 becomes 900, but -5 becomes
  // 1100.
  const Size sizes[] = {{20000, 700, 10000, 700}, {1, 599, 900, 600},           {-5, -1, 1100, 720},
                        {900, 600, 900, 600},     {10001, 10001, 10000, 10000}, {0, 10000, 1100, 10000}};
  for (const auto& c : sizes) {
    write("{\"windowWidth\":" + std::to_string(c.w) + ",\"windowHeight\":" + std::to_string(c.h) + "}");
    auto r = load_settings_file(path);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->windowWidth, c.want_w) << c.w;
    EXPECT_EQ(r->windowHeight, c.want_h) << c.h;
  }
}

TEST_F(Store, MemberOrderWithoutAndWithExtraMembers) {
  write(R"({"tldr":true})");
  auto s = load_settings_file(path);
  ASSERT_TRUE(s.ok());
  Settings want = default_settings(env.home());
  want.tldr = true;
  EXPECT_EQ(*s, want);
  // An empty patch still saves, so the defaults that loading filled in become written members.
  ASSERT_TRUE(update_settings_file(path, Patch{}).ok());
  std::string tldr_true = defaults_text(env.home());
  tldr_true.replace(tldr_true.find("\"tldr\": false"), 13, "\"tldr\": true");
  EXPECT_EQ(read(), tldr_true);

  Patch grouping;
  grouping.groupingModel = "ollama:llama3";
  grouping.tldrContext = "4096";
  ASSERT_TRUE(update_settings_file(path, grouping).ok());
  std::string with_optional = tldr_true;
  // The two optional members are written only when set, just ahead of windowWidth.
  with_optional.insert(with_optional.find("  \"windowWidth\""),
                       "  \"groupingModel\": \"ollama:llama3\",\n  \"tldrContext\": \"4096\",\n");
  EXPECT_EQ(read(), with_optional);

  // An unknown member switches to name order, and its value is laid out.
  write(R"({"theme" : {"name":"dark", "sizes":[1, 2,{}], "empty":[]}, "Zeta":1,
            "model":"small","MODEL":"base","tldr":true})");
  auto loaded = load_settings_file(path);
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(loaded->model, "base");  // the later member wins
  ASSERT_TRUE(update_settings_file(path, Patch{}).ok());
  // Names sort by byte value, which puts "Zeta" before every lower-case name. Only the top level
  // is sorted: name, sizes and empty keep their order inside theme. MODEL is gone because it was
  // read as the model field, and empty arrays and objects stay on one line.
  EXPECT_EQ(read(),
            "{\n"
            "  \"Zeta\": 1,\n"
            "  \"fileFormat\": \"\",\n"
            "  \"fileTimestamps\": false,\n"
            "  \"folder\": \"" +
                env.home() +
                "/Documents/Transcripts\",\n"
                "  \"keepAudio\": false,\n"
                "  \"language\": \"auto\",\n"
                "  \"model\": \"base\",\n"
                "  \"theme\": {\n"
                "    \"name\": \"dark\",\n"
                "    \"sizes\": [\n"
                "      1,\n"
                "      2,\n"
                "      {}\n"
                "    ],\n"
                "    \"empty\": []\n"
                "  },\n"
                "  \"tldr\": true,\n"
                "  \"tldrModel\": \"sonnet\",\n"
                "  \"windowHeight\": 720,\n"
                "  \"windowWidth\": 1100\n"
                "}\n");
  // The raw values as they stand in the file now.
  ExtraMembers extra = extra_members(path);
  ASSERT_EQ(extra.size(), 2u);
  EXPECT_EQ(extra[0], (std::pair<std::string, std::string>{"Zeta", "1"}));
  EXPECT_EQ(extra[1].first, "theme");
  // The raw value carries the line breaks and indent of the saved file, so it is compacted to
  // compare content and not layout.
  std::string compacted;
  base::json::compact(compacted, extra[1].second);
  EXPECT_EQ(compacted, R"({"name":"dark","sizes":[1,2,{}],"empty":[]})");
}

TEST_F(Store, CaseInsensitiveMemberIsRenamed) {
  write(R"({"MODEL":"small"})");
  auto s = load_settings_file(path);
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s->model, "small");
  ASSERT_TRUE(update_settings_file(path, Patch{}).ok());
  std::string text = read();
  // A known field in another letter case must not count as an extra member, or the file would keep
  // MODEL beside the model member that the save writes.
  EXPECT_EQ(text.find("MODEL"), std::string::npos);
  EXPECT_NE(text.find("\"model\": \"small\""), std::string::npos);
}

TEST_F(Store, AmpersandInFolderRoundTrips) {
  Patch p;
  p.folder = "/data/rock & roll";
  ASSERT_TRUE(update_settings_file(path, p).ok());
  EXPECT_NE(read().find("\"folder\": \"/data/rock \\u0026 roll\""), std::string::npos);
  auto s = load_settings_file(path);
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s->folder, "/data/rock & roll");
}

TEST_F(Store, RejectedPatchLeavesTheFileUntouched) {
  ASSERT_TRUE(update_settings_file(path, tldr_on()).ok());
  const std::string before = read();
  // Equal bytes alone would not prove that no save took place. A save renames a new file over the
  // path, which changes the inode, so inode and modification time are compared as well.
  struct stat st1 {};
  ASSERT_EQ(::stat(path.c_str(), &st1), 0);
  Patch bad;
  bad.model = "Turbo";
  // A valid change next to the bad one: the patch is taken whole or not at all, so this must not
  // reach the file either.
  bad.language = "de";
  auto r = update_settings_file(path, bad);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(is_invalid(r.error()));
  EXPECT_EQ(r.error().text(), "unknown model \"Turbo\"");
  struct stat st2 {};
  ASSERT_EQ(::stat(path.c_str(), &st2), 0);
  EXPECT_EQ(read(), before);
  EXPECT_EQ(st1.st_ino, st2.st_ino);
  EXPECT_EQ(st1.st_mtim.tv_sec, st2.st_mtim.tv_sec);
  EXPECT_EQ(st1.st_mtim.tv_nsec, st2.st_mtim.tv_nsec);
  EXPECT_EQ(folder_entries(), (std::vector<std::string>{"settings.json", "settings.json.lock"}));
}

// A folder with a NUL byte is never written: an update that brings one is
// refused with the file untouched, and a file that holds one (as \u0000)
// loads with the default folder.
TEST_F(Store, FolderWithANulByteIsNeverUsed) {
  using namespace std::string_literals;
  ASSERT_TRUE(update_settings_file(path, tldr_on()).ok());
  const std::string before = read();
  // The s suffix keeps what follows the NUL, and "\0"s is a string of one byte, not an empty one,
  // so it must not pass as an unset folder.
  for (const std::string& folder : {"/x/y\0/../../elsewhere"s, "/x\0"s, "\0"s}) {
    Patch p;
    p.folder = folder;
    p.fileFormat = "md";
    auto r = update_settings_file(path, p);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(is_invalid(r.error()));
    // A search from the end that may start only at position 0 can match only there, so this is a
    // starts-with check.
    EXPECT_EQ(r.error().text().rfind("invalid folder ", 0), 0u) << r.error().text();
    EXPECT_EQ(read(), before);
  }
  for (const char* stored : {R"(/x/y\u0000/../../elsewhere)", R"(/x\u0000)", R"(\u0000)"}) {
    write(std::string(R"({"fileFormat":"md","folder":")") + stored + "\"}");
    auto s = load_settings_file(path);
    ASSERT_TRUE(s.ok()) << s.error().text();
    EXPECT_EQ(s->folder, env.home() + "/Documents/Transcripts") << stored;
    // Only the folder is corrected; the chosen format stays.
    EXPECT_EQ(s->fileFormat, "md");
  }
}

TEST_F(Store, UnreadableContentIsKeptAsBadAndReplaced) {
  // An empty file is not the same as a missing one: it fails to decode, where a missing file gives
  // the defaults.
  write("");
  auto empty = load_settings_file(path);
  ASSERT_FALSE(empty.ok());
  EXPECT_TRUE(is_json_error(empty.error()));
  EXPECT_EQ(empty.error().text(), "unexpected end of JSON input");
  // Added context must not hide the kind, or a caller further up could no longer tell bad JSON
  // from a failed read.
  EXPECT_TRUE(is_json_error(base::wrap_with_context(empty.error(), "settings")));

  // The replacement is logged on standard error.
  const std::string log = env.path("stderr.log");
  // Descriptor 2 itself is redirected, so the message is caught however it is written. No ASSERT
  // may stand between the two redirections: it would return early and leave standard error
  // pointing at the log.
  int saved = ::dup(2);
  int logfd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(logfd, 0);
  ::dup2(logfd, 2);
  auto updated = update_settings_file(path, tldr_on());
  ::dup2(saved, 2);
  ::close(saved);
  ::close(logfd);
  ASSERT_TRUE(updated.ok()) << updated.error().text();
  EXPECT_TRUE(updated->tldr);
  std::string want = defaults_text(env.home());
  want.replace(want.find("\"tldr\": false"), 13, "\"tldr\": true");
  EXPECT_EQ(read(), want);
  EXPECT_EQ(velmora_test::read_file(path + ".bad"), "");
  const std::string logged = velmora_test::read_file(log);
  EXPECT_NE(logged.find("settings: " + path +
                        " could not be read (unexpected end of JSON input); "
                        "replacing it, the old content is kept in " +
                        path + ".bad\n"),
            std::string::npos)
      << logged;
  // Also proves that the .bad file exists, since mode_of gives 0 for a missing one.
  EXPECT_EQ(mode_of(path + ".bad"), 0600u);

  // A wrong member type fails the load; the update keeps the extra members.
  const std::string broken = R"({"tldr":"yes","theme":"dark","language":"de"})";
  // This is well-formed JSON with one member of the wrong type, so the theme member can still be
  // picked out and carried over although the settings themselves do not decode.
  write(broken);
  auto typed = load_settings_file(path);
  ASSERT_FALSE(typed.ok());
  EXPECT_TRUE(is_json_error(typed.error()));
  EXPECT_EQ(typed.error().text(), "json: cannot unmarshal string into Go struct field Settings.tldr of type bool");
  auto replaced = update_settings_file(path, Patch{});
  ASSERT_TRUE(replaced.ok());
  EXPECT_EQ(replaced->language, "auto");                      // the defaults, not the half-read file
  EXPECT_EQ(velmora_test::read_file(path + ".bad"), broken);  // overwritten by the later one
  EXPECT_NE(read().find("\"theme\": \"dark\""), std::string::npos);

  // Without permission to replace, the update fails and changes nothing.
  write("{oops");
  // The change itself succeeds, so the failure can come only from the content.
  auto refused = update_settings_file(path, false, [](Settings&) { return base::Status{}; });
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(is_json_error(refused.error()));
  EXPECT_EQ(read(), "{oops");
}

TEST_F(Store, RejectedPatchOverUnreadableContentKeepsItAsItIs) {
  write("{oops");
  Patch bad;
  bad.fileFormat = "html";
  auto r = update_settings_file(path, bad);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(is_invalid(r.error()));
  EXPECT_EQ(read(), "{oops");
  // Setting the old content aside for a change that is then refused would overwrite an earlier
  // .bad for nothing.
  EXPECT_FALSE(exists(path + ".bad"));
}

TEST_F(Store, UnreadableFileIsNotReplaced) {
  // A folder where the file should be: it opens but cannot be read.
  ASSERT_EQ(base::mkdir_all(path, 0700).ok(), true);
  auto loaded = load_settings_file(path);
  ASSERT_FALSE(loaded.ok());
  // This difference in kind protects the user's data: only content that was read and did not
  // decode may be replaced. After a failed read nobody knows what the file holds.
  EXPECT_FALSE(is_json_error(loaded.error()));
  EXPECT_EQ(loaded.error().text(), "read " + path + ": is a directory");
  auto updated = update_settings_file(path, tldr_on());
  ASSERT_FALSE(updated.ok());
  EXPECT_EQ(updated.error().text(), "read " + path + ": is a directory");
  EXPECT_FALSE(exists(path + ".bad"));
}

TEST_F(Store, FailedSaveLeavesNoTemporaryFile) {
  // Renaming a file over a non-empty folder fails.
  ASSERT_TRUE(base::mkdir_all(path + "/inside", 0700).ok());
  auto st = save_settings_file(path, default_settings(env.home()), {});
  ASSERT_FALSE(st.ok());
  // The rest of the temporary name varies, so only its fixed start is compared. The failure comes
  // from the rename, after the temporary file was written.
  EXPECT_EQ(st.error().text().rfind("rename " + dir + "/.settings-", 0), 0u) << st.error().text();
  // No lock file is listed because save_settings_file is called directly here; taking the lock is
  // the job of the update.
  EXPECT_EQ(folder_entries(), (std::vector<std::string>{"settings.json"}));
}

// Temporary files of saves that a killed engine cut short are removed at
// start, but only while no update holds the lock, and only files by that
// exact name.
TEST_F(Store, LeftoverTemporaryFilesOfCutShortSavesAreRemoved) {
  ASSERT_TRUE(update_settings_file(path, tldr_on()).ok());
  const std::string saved = read();
  struct Case {
    std::string name;
    bool removed;
  };
  // A match needs ".settings-", at least one digit and nothing but digits, then ".tmp" at the very
  // end. Each row marked false breaks one of these conditions.
  const Case cases[] = {
      {".settings-123.tmp", true},  {".settings-4294967295.tmp", true}, {".settings-.tmp", false},
      {".settings-12x.tmp", false}, {"settings-5.tmp", false},          {".settings-6.tmp.bak", false},
      {".settings-7.json", false},
  };
  for (const auto& c : cases) velmora_test::write_file(dir + "/" + c.name, "{}");
  // The name matches, but this is a symbolic link to the real settings file. It must stay, and the
  // file it points to must stay as well.
  ASSERT_EQ(::symlink(path.c_str(), (dir + "/.settings-8.tmp").c_str()), 0);

  // An update in progress (the lock taken): nothing goes.
  int held = ::open((path + ".lock").c_str(), O_RDWR);
  ASSERT_GE(held, 0);
  // A flock belongs to the open file description, so this one shuts out a second open of the same
  // file even within one process.
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  // Has to give up at once when the lock is taken: this very thread holds it, so waiting would
  // hang the test.
  EXPECT_EQ(remove_stale_temp_files(path), 0);
  for (const auto& c : cases) EXPECT_TRUE(exists(dir + "/" + c.name)) << c.name;
  ::close(held);

  // Closing the descriptor above released the lock, so the two matching files go now.
  EXPECT_EQ(remove_stale_temp_files(path), 2);
  for (const auto& c : cases) EXPECT_EQ(exists(dir + "/" + c.name), !c.removed) << c.name;
  EXPECT_TRUE(exists(dir + "/.settings-8.tmp"));
  EXPECT_EQ(read(), saved);
  // The lock is free again for the next update.
  EXPECT_TRUE(update_settings_file(path, tldr_on()).ok());
}

TEST_F(Store, PathWithoutFolderUsesTheWorkingFolder) {
  ASSERT_TRUE(base::mkdir_all(dir, 0700).ok());
  ASSERT_EQ(::chdir(dir.c_str()), 0);
  // There is no slash to split a folder from, so the lock file, the temporary file and the folder
  // sync must all use the working folder.
  auto r = update_settings_file("settings.json", tldr_on());
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_TRUE(exists(dir + "/settings.json.lock"));
  EXPECT_EQ(folder_entries(), (std::vector<std::string>{"settings.json", "settings.json.lock"}));
}

TEST_F(Store, ConcurrentUpdatesKeepEveryChange) {
  constexpr int kThreads = 6;
  std::vector<std::thread> threads;
  std::vector<bool> ok(kThreads, false);
  // Each thread flips a different setting; under the lock none is lost.
  for (int i = 0; i < kThreads; ++i) {
    // The index is captured by value, since the loop moves on while the thread is still starting.
    threads.emplace_back([&, i] {
      Patch p;
      // If two updates loaded the same old file, the later rename would drop the earlier change.
      // Each case sets its own field, so any such loss shows in the final load.
      switch (i) {
        case 0: p.tldr = true; break;
        case 1: p.fileTimestamps = true; break;
        case 2: p.keepAudio = true; break;
        case 3: p.language = "de"; break;
        case 4: p.groupingModel = "g"; break;
        case 5: p.tldrModel = "codex:o3"; break;
      }
      ok[i] = update_settings_file(path, p).ok();
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) EXPECT_TRUE(ok[i]) << i;
  auto s = load_settings_file(path);
  ASSERT_TRUE(s.ok());
  EXPECT_TRUE(s->tldr);
  EXPECT_TRUE(s->fileTimestamps);
  EXPECT_TRUE(s->keepAudio);
  EXPECT_EQ(s->language, "de");
  EXPECT_EQ(s->groupingModel, "g");
  EXPECT_EQ(s->tldrModel, "codex:o3");
}

TEST_F(Store, LockIsExclusive) {
  // The folder is made first because lock_file does not create one, as the last case of this test
  // shows.
  ASSERT_TRUE(base::mkdir_all(dir, 0700).ok());
  auto held = lock_file(path + ".lock");
  ASSERT_TRUE(held.ok());
  std::atomic<bool> done{false};
  std::thread t([&] {
    auto r = update_settings_file(path, tldr_on());
    EXPECT_TRUE(r.ok());
    done = true;
  });
  // Gives the thread time to reach the lock. A slow start can only let the next two checks pass
  // too easily; it cannot make them fail.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(done.load());  // waits for the lock
  EXPECT_FALSE(exists(path));
  // Must come before the join, since the thread cannot finish while the lock is held here.
  held->release();
  t.join();
  EXPECT_TRUE(done.load());
  EXPECT_TRUE(exists(path));
  auto bad = lock_file(env.path("no/such/dir/x.lock"));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().text(), "open " + env.path("no/such/dir/x.lock") + ": no such file or directory");
}

TEST_F(Store, DefaultPath) {
  auto p = default_settings_path();
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(*p, env.home() + "/.config/velmora/settings.json");
  setenv("XDG_CONFIG_HOME", "/x/conf/", 1);
  // The trailing slash of the variable is not doubled.
  EXPECT_EQ(*default_settings_path(), "/x/conf/velmora/settings.json");
  // A relative value is an error, although HOME is set and could have served instead.
  setenv("XDG_CONFIG_HOME", "rel", 1);
  auto rel = default_settings_path();
  ASSERT_FALSE(rel.ok());
  EXPECT_EQ(rel.error().text(), "path in $XDG_CONFIG_HOME is relative");
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("HOME");
  auto none = default_settings_path();
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().text(), "neither $XDG_CONFIG_HOME nor $HOME are defined");
  // Loading with HOME unset gives the relative default folder.
  auto s = load_settings_file(env.path("missing.json"));
  // An unset HOME stops default_settings_path but not loading, which needs no home to find a path
  // it is given.
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s->folder, "Documents/Transcripts");
}
