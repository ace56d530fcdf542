/*
 * Exercises the preferences from text to disk: rendering and parsing, choosing between the current
 * and the legacy file, saving through a temporary file, and the small edits made to a record. The
 * file tests work in temporary folders with explicit paths; only the last file test goes through
 * the environment and the load and save that remember an invalid file between calls. Several tests
 * load, edit, save and load again, so both directions are checked against each other.
 */
#include "prefs/prefs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>

#include "client/log.h"
#include "client_support.h"
#include "env_support.h"
#include "files_support.h"
#include "temp_env.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

using velmora_test::EnvGuard;
using velmora_test::read_file;
using velmora_test::TempDir;
using velmora_test::write_file;

// Whole sizes keep their ".0" and the text has no newline at the end. The save tests compare a
// written file with this text too, so a new field or another default has to be entered here.
const char* kDefaultFile =
    "{\n"
    "  \"appearance\": \"system\",\n"
    "  \"theme\": \"Velmora\",\n"
    "  \"readerSize\": 18.0,\n"
    "  \"timestamps\": true,\n"
    "  \"minimap\": true,\n"
    "  \"checkUpdates\": true,\n"
    "  \"listWidth\": 340.0,\n"
    "  \"listOpen\": true,\n"
    "  \"groupLibrary\": false,\n"
    "  \"collapsedGroups\": []\n"
    "}";

TEST(PrefsFormat, DefaultsRenderExactly) { EXPECT_EQ(render_prefs(Prefs{}), kDefaultFile); }

TEST(PrefsFormat, ValuesRenderExactly) {
  Prefs p;
  p.appearance = Appearance::Dark;
  // Letters outside ASCII are written as they are, while the quotes must be escaped.
  p.theme = "Fjörd \"x\"";
  p.reader_size = 20.5f;
  p.timestamps = false;
  p.minimap = false;
  p.check_updates = false;
  // 287.3 has no exact float; widened to a double it is about 287.29999. The file must hold the
  // shortest text that reads back as the same float, which is 287.3.
  p.list_width = 287.3f;
  p.list_open = false;
  p.group_library = true;
  p.collapsed_groups = {"History", "Talks"};
  EXPECT_EQ(render_prefs(p),
            "{\n"
            "  \"appearance\": \"dark\",\n"
            "  \"theme\": \"Fjörd \\\"x\\\"\",\n"
            "  \"readerSize\": 20.5,\n"
            "  \"timestamps\": false,\n"
            "  \"minimap\": false,\n"
            "  \"checkUpdates\": false,\n"
            "  \"listWidth\": 287.3,\n"
            "  \"listOpen\": false,\n"
            "  \"groupLibrary\": true,\n"
            "  \"collapsedGroups\": [\n"
            "    \"History\",\n"
            "    \"Talks\"\n"
            "  ]\n"
            "}");
  // Reads the text back and compares whole records, so a field that is written but not read, or
  // the other way round, is caught.
  auto back = parse_prefs(render_prefs(p));
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, p);
}

TEST(PrefsFormat, ReadTable) {
  struct Case {
    const char* text;
    bool ok;
    const char* error_part;  // for invalid texts
  };
  // Whole numbers are accepted for sizes. The repeated "a" sits inside an unknown key and does no
  // harm, because only keys of the root object count as repeated. An appearance name must match in
  // letter case as well. The last row expects no particular message: its empty text is found in
  // any error.
  const Case cases[] = {
      {"{}", true, ""},
      {"{\"theme\": \"forest\"}", true, ""},
      {"{\"readerSize\": 19, \"listWidth\": 300}", true, ""},
      {"{\"unknown\": [1, {\"a\": 1, \"a\": 2}], \"minimap\": false}", true, ""},
      {"{\"appearance\": \"Dark\"}", false, "unknown variant `Dark`, expected one of `system`, `light`, `dark`"},
      {"{\"theme\": \"A\", \"theme\": \"B\"}", false, "duplicate field `theme`"},
      {"{\"timestamps\": \"yes\"}", false, "invalid type"},
      {"{\"readerSize\": \"18\"}", false, "invalid type"},
      {"{\"collapsedGroups\": [\"a\", 3]}", false, "invalid type"},
      {"{\"collapsedGroups\": \"a\"}", false, "invalid type"},
      {"[]", false, "invalid type"},
      {"{\"theme\": \"x\",}", false, "line 1 column"},
      {"{} {}", false, ""},
  };
  for (const auto& c : cases) {
    auto r = parse_prefs(c.text);
    EXPECT_EQ(r.ok(), c.ok) << c.text;
    // The message is looked at only when the text was refused as expected; a result that is ok has
    // no error to read.
    if (!c.ok && !r.ok()) {
      EXPECT_NE(r.error().find(c.error_part), std::string::npos) << c.text << " → " << r.error();
    }
  }
  auto forest = parse_prefs("{\"theme\": \"forest\"}");
  Prefs expected;
  expected.theme = "forest";
  EXPECT_EQ(*forest, expected);
}

TEST(PrefsFormat, SizesOnlyWhenFiniteAndSane) {
  struct Case {
    const char* text;
    float reader, width;
  };
  // A size out of range falls back to the default and is not moved to the nearest limit: 500 gives
  // 18, not 96. 1e39 is too large for a float, while 1e30 fits one and fails only the range. 30.5
  // is kept although it is not one of the table's sizes, and a width of 120 shows that the lower
  // limit itself is allowed.
  const Case cases[] = {
      {"{\"readerSize\": 19, \"listWidth\": 300}", 19, 300},
      {"{\"readerSize\": 30.5, \"listWidth\": 120}", 30.5f, 120},
      {"{\"readerSize\": 1e39, \"listWidth\": 1e30}", kDefaultReaderSize, kDefaultListWidth},
      {"{\"readerSize\": -18, \"listWidth\": -1}", kDefaultReaderSize, kDefaultListWidth},
      {"{\"readerSize\": 0, \"listWidth\": 0}", kDefaultReaderSize, kDefaultListWidth},
      {"{\"readerSize\": 500, \"listWidth\": 99999}", kDefaultReaderSize, kDefaultListWidth},
  };
  for (const auto& c : cases) {
    auto r = parse_prefs(c.text);
    ASSERT_TRUE(r.ok()) << c.text << ": " << r.error();
    // Exact comparison works here because 19, 30.5 and the other expected values are exact as
    // floats.
    EXPECT_EQ(r->reader_size, c.reader) << c.text;
    EXPECT_EQ(r->list_width, c.width) << c.text;
  }
}

TEST(PrefsPaths, ConfigBase) {
  EXPECT_EQ(config_dir_from("/home/u", "/x/cfg"), fs::path("/x/cfg"));
  // An empty XDG_CONFIG_HOME counts as not set, as null does. Taking "" as the base would make the
  // preferences path relative to the current folder.
  EXPECT_EQ(config_dir_from("/home/u", ""), fs::path("/home/u/.config"));
  EXPECT_EQ(config_dir_from("/home/u", nullptr), fs::path("/home/u/.config"));
  EXPECT_EQ(config_dir_from(nullptr, nullptr), std::nullopt);
  auto paths = prefs_paths_in("/c");
  EXPECT_EQ(paths.primary, fs::path("/c/velmora-gui/prefs.json"));
  EXPECT_EQ(paths.legacy, fs::path("/c/velmora-gpui-kit/prefs.json"));
}

TEST(PrefsLoadTable, WhichFileCounts) {
  Prefs forest;
  forest.theme = "Forest";
  Prefs plum;
  plum.theme = "Plum";
  struct Case {
    const char* name;
    const char* primary;  // nullptr: no file
    const char* legacy;
    Prefs expected;
    bool warns;
    bool primary_invalid;
  };
  // Text that is valid UTF-8 but not valid preferences stops the search and gives the defaults.
  // Bytes that are not UTF-8 let the legacy file be read, yet the current file is still flagged,
  // so the next save keeps a copy. A bad legacy file gives a warning but not the flag, as there is
  // nothing in the current place to move aside.
  const Case cases[] = {
      {"no file", nullptr, nullptr, Prefs{}, false, false},
      {"only legacy", nullptr, "{\"theme\": \"Forest\"}", forest, false, false},
      {"primary wins", "{\"theme\": \"Plum\"}", "{\"theme\": \"Forest\"}", plum, false, false},
      {"invalid primary, valid legacy", "{\"appearance\": \"Dark\"}", "{\"theme\": \"Forest\"}", Prefs{}, true, true},
      {"duplicate key", "{\"minimap\": false, \"minimap\": true}", nullptr, Prefs{}, true, true},
      {"primary not UTF-8 reads legacy", "{\"theme\": \"\xff\"}", "{\"theme\": \"Forest\"}", forest, true, true},
      {"invalid legacy", nullptr, "nope", Prefs{}, true, false},
  };
  for (const auto& c : cases) {
    // A new folder for each row, so no row finds the files of the one before.
    TempDir dir;
    auto paths = prefs_paths_in(dir.path);
    if (c.primary) write_file(paths.primary, c.primary);
    if (c.legacy) write_file(paths.legacy, c.legacy);
    auto loaded = load_prefs_from(paths);
    EXPECT_EQ(loaded.prefs, c.expected) << c.name;
    EXPECT_EQ(!loaded.warning.empty(), c.warns) << c.name;
    EXPECT_EQ(loaded.primary_invalid, c.primary_invalid) << c.name;
    if (c.warns) {
      // The warning names the file that was refused, which need not be the file read: in the UTF-8
      // row it names the current file although the legacy one was used. read_from is needed only
      // for the bad legacy file, which was read and therefore has a path.
      const fs::path& warned = c.primary_invalid ? paths.primary : *loaded.read_from;
      // rfind with position 0 tests for a prefix, so the reason after the path is left open.
      EXPECT_EQ(loaded.warning.rfind("ignoring " + warned.string() + ": ", 0), 0u) << loaded.warning;
    }
  }
}

// Only a regular file of sane size is read, and opening it never blocks:
// a pipe, a device behind a link or a huge file give the defaults with a
// warning, and the earlier file is not taken instead.
TEST(PrefsRead, OnlyARegularFileWithinTheCap) {
  const std::string forest_text = "{\"theme\": \"Forest\"}";
  Prefs forest;
  forest.theme = "Forest";
  struct Case {
    const char* name;
    std::function<void(const fs::path& primary)> make;
    Prefs expected;
    const char* why;  // in the warning; empty: none
  };
  // The two size rows pad a valid text with spaces, which JSON allows, so the size alone decides
  // between them: exactly kMaxPrefsFileBytes is read, one byte more is not. The last row shows
  // that a link as such is no obstacle; what counts is the kind of file it leads to.
  const Case cases[] = {
      {"named pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, Prefs{}, "not a regular file"},
      {"link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, Prefs{},
       "not a regular file"},
      {"a folder", [](const fs::path& p) { fs::create_directories(p); }, Prefs{}, "not a regular file"},
      {"one byte over the cap",
       [&](const fs::path& p) {
         write_file(p, forest_text + std::string(kMaxPrefsFileBytes + 1 - forest_text.size(), ' '));
       },
       Prefs{}, "larger than"},
      {"exactly at the cap",
       [&](const fs::path& p) {
         write_file(p, forest_text + std::string(kMaxPrefsFileBytes - forest_text.size(), ' '));
       },
       forest, ""},
      {"link to a regular file",
       [&](const fs::path& p) {
         write_file(p.parent_path() / "real.json", forest_text);
         // A relative link target is looked up from the link's own folder, where real.json was
         // just written.
         fs::create_symlink("real.json", p);
       },
       forest, ""},
  };
  for (const auto& c : cases) {
    TempDir dir;
    auto paths = prefs_paths_in(dir.path);
    fs::create_directories(paths.primary.parent_path());
    // A valid legacy file with another theme is present in every row. If a refused file led on to
    // it, the record would say Plum instead of the expected value.
    write_file(paths.legacy, "{\"theme\": \"Plum\"}");
    c.make(paths.primary);
    // Loads on a second thread, so an open that blocks on the pipe shows up as a timeout here
    // instead of hanging the whole test run.
    auto pending = std::async(std::launch::async, [&] { return load_prefs_from(paths); });
    if (pending.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      // A writer that comes and goes lets a reader stuck on the pipe end.
      int fd = ::open(paths.primary.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
      ADD_FAILURE() << c.name << ": reading blocked";
      // The task uses paths by reference and reads inside the temporary folder, so it has to end
      // before either goes out of scope.
      pending.wait();
      break;  // the cases after it could read without end
    }
    PrefsLoad loaded = pending.get();
    EXPECT_EQ(loaded.prefs, c.expected) << c.name;
    if (*c.why) {
      EXPECT_EQ(loaded.warning.rfind("ignoring " + paths.primary.string() + ": ", 0), 0u) << c.name;
      EXPECT_NE(loaded.warning.find(c.why), std::string::npos) << c.name << ": " << loaded.warning;
      EXPECT_TRUE(loaded.primary_invalid) << c.name;
    } else {
      EXPECT_EQ(loaded.warning, "") << c.name;
      EXPECT_FALSE(loaded.primary_invalid) << c.name;
    }
  }
}

// Whatever kept the preferences file from being used is still there after
// the first save, as "prefs.json.invalid".
TEST(PrefsSave, KeepsAnInvalidCopyInEveryUnusableCase) {
  // Valid JSON two bytes over the limit, so size is the only reason to refuse it.
  const std::string big = "{" + std::string(kMaxPrefsFileBytes, ' ') + "}";
  struct Case {
    const char* name;
    std::function<void(const fs::path& primary)> make;
    std::function<void(const fs::path& aside)> check;
  };
  // Each check looks for the original thing, not just for some file of that name. The pipe and the
  // link are examined without opening them: a pipe without a writer would block the reader, and
  // /dev/zero has no end.
  const Case cases[] = {
      {"not UTF-8", [](const fs::path& p) { write_file(p, "{\"theme\": \"\xff\"}"); },
       [](const fs::path& a) { EXPECT_EQ(read_file(a), "{\"theme\": \"\xff\"}"); }},
      {"bad JSON", [](const fs::path& p) { write_file(p, "{\"theme\": "); },
       [](const fs::path& a) { EXPECT_EQ(read_file(a), "{\"theme\": "); }},
      {"too large", [&](const fs::path& p) { write_file(p, big); },
       [&](const fs::path& a) { EXPECT_EQ(fs::file_size(a), big.size()); }},
      {"named pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       [](const fs::path& a) { EXPECT_TRUE(fs::is_fifo(fs::symlink_status(a))); }},
      {"link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
       [](const fs::path& a) { EXPECT_EQ(fs::read_symlink(a), "/dev/zero"); }},
  };
  for (const auto& c : cases) {
    TempDir dir;
    auto paths = prefs_paths_in(dir.path);
    fs::create_directories(paths.primary.parent_path());
    c.make(paths.primary);
    auto loaded = load_prefs_from(paths);
    ASSERT_TRUE(loaded.primary_invalid) << c.name;
    Prefs p;
    p.theme = "Fjord";
    // The third argument is what loaded.primary_invalid asks for; without it the old content would
    // not be kept.
    EXPECT_EQ(save_prefs_to(paths.primary, p, true), std::nullopt) << c.name;
    c.check(fs::path(paths.primary.string() + ".invalid"));
    // symlink_status does not follow links, so this proves that the new file is itself a regular
    // file. The link to /dev/zero was moved away, not written through.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(paths.primary))) << c.name;
    EXPECT_EQ(load_prefs_from(paths).prefs, p) << c.name;
  }
}

// A link planted as the temporary file is replaced, never written through.
TEST(PrefsSave, TemporaryFileIsMadeAnew) {
  TempDir dir;
  auto paths = prefs_paths_in(dir.path);
  fs::path precious = dir.path / "precious.txt";
  write_file(precious, "keep me");
  fs::path tmp = paths.primary.parent_path() / "prefs.json.tmp";
  fs::create_directories(tmp.parent_path());
  // The link stands where the save wants its temporary file. Opening that name for writing without
  // removing it first would overwrite precious.txt.
  fs::create_symlink(precious, tmp);
  Prefs p;
  p.theme = "Forest";
  EXPECT_EQ(save_prefs_to(paths.primary, p), std::nullopt);
  EXPECT_EQ(read_file(precious), "keep me");
  EXPECT_EQ(load_prefs_from(paths).prefs, p);
  // Asks about the name itself, so even a link that leads nowhere would count as left behind.
  EXPECT_FALSE(fs::exists(fs::symlink_status(tmp)));
}

// A linked preferences file stays a link: the save goes to its target,
// which keeps its permission bits.
TEST(PrefsSave, LinkedFileIsWrittenThrough) {
  TempDir dir;
  auto paths = prefs_paths_in(dir.path);
  fs::path real = dir.path / "dotfiles" / "velmora.json";
  // Mode 0600 differs from what a new file usually gets, so the permission check further down can
  // tell kept bits from default ones.
  write_file(real, "{\"theme\": \"Plum\"}", 0600);
  fs::create_directories(paths.primary.parent_path());
  // The relative target starts from the folder of the link, not from the current folder, so the
  // save has to resolve it the same way.
  fs::create_symlink("../dotfiles/velmora.json", paths.primary);
  Prefs p = load_prefs_from(paths).prefs;
  ASSERT_EQ(p.theme, "Plum");
  prefs_edit::toggle_minimap(p);
  EXPECT_EQ(save_prefs_to(paths.primary, p), std::nullopt);
  ASSERT_TRUE(fs::is_symlink(paths.primary));
  EXPECT_EQ(read_file(real), render_prefs(p));
  // The target is replaced by a newly made file, which therefore has to take over the old
  // permission bits; otherwise a private file could become readable to others.
  EXPECT_EQ(fs::status(real).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_FALSE(fs::exists(fs::symlink_status(fs::path(real.string() + ".tmp"))));

  // An invalid target is copied aside; the link still leads to the target.
  write_file(real, "{\"appearance\": \"Dark\"}");
  ASSERT_TRUE(load_prefs_from(paths).primary_invalid);
  EXPECT_EQ(save_prefs_to(paths.primary, p, true), std::nullopt);
  // The copy lies beside the link, under the name of the preferences file, and not beside the
  // target.
  EXPECT_EQ(read_file(paths.primary.string() + ".invalid"), "{\"appearance\": \"Dark\"}");
  ASSERT_TRUE(fs::is_symlink(paths.primary));
  EXPECT_EQ(read_file(real), render_prefs(p));
}

TEST(PrefsSave, ReadOnlyFileIsNotReplaced) {
  // Root may write to a file of mode 0444, so the refusal could not be seen.
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores file permissions";
  TempDir dir;
  auto paths = prefs_paths_in(dir.path);
  // Only the file is read-only; its folder can be written. A rename depends on the folder's
  // permissions and would succeed, so the save has to look at the file itself before replacing it.
  write_file(paths.primary, "{\"theme\": \"Plum\"}", 0444);
  Prefs p;
  auto error = save_prefs_to(paths.primary, p);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(*error, "couldn't save " + paths.primary.string() + ": Permission denied");
  EXPECT_EQ(read_file(paths.primary), "{\"theme\": \"Plum\"}");
  // The notice reuses the error text with a capital letter, a full stop and a sentence on how long
  // the unsaved change lasts.
  EXPECT_EQ(prefs_not_saved_text(*error),
            "Couldn't save " + paths.primary.string() + ": Permission denied. Changes last until Velmora quits.");
}

TEST(PrefsSave, WritesThroughTempFileAndDropsUnknownKeys) {
  TempDir dir;
  auto paths = prefs_paths_in(dir.path);
  write_file(paths.primary, "{\"theme\": \"Plum\", \"extra\": 1}");
  auto loaded = load_prefs_from(paths);
  Prefs p = loaded.prefs;
  prefs_edit::reader_larger(p);
  EXPECT_EQ(save_prefs_to(paths.primary, p), std::nullopt);
  std::string text = read_file(paths.primary);
  // Loading skips the unknown key and saving writes only what the record holds, so "extra" is gone
  // after one load and save.
  EXPECT_EQ(text.find("extra"), std::string::npos);
  // One step up from the default: 18 is followed by 20 in the size table.
  EXPECT_NE(text.find("\"readerSize\": 20.0,"), std::string::npos);
  EXPECT_NE(text.back(), '\n');
  EXPECT_FALSE(fs::exists(paths.primary.parent_path() / "prefs.json.tmp"));
}

TEST(PrefsSave, CreatesFolderAndLeavesLegacyAlone) {
  TempDir dir;
  auto paths = prefs_paths_in(dir.path / "deep" / "cfg");
  write_file(paths.legacy, "{\"theme\": \"Forest\"}");
  Prefs p = load_prefs_from(paths).prefs;
  prefs_edit::toggle_minimap(p);
  EXPECT_EQ(save_prefs_to(paths.primary, p), std::nullopt);
  EXPECT_EQ(read_file(paths.legacy), "{\"theme\": \"Forest\"}");
  auto again = load_prefs_from(paths);
  // After the first save the current file exists and is the one read. The legacy file stays as it
  // was but no longer counts.
  EXPECT_EQ(again.read_from, paths.primary);
  EXPECT_EQ(again.prefs, p);
}

TEST(PrefsSave, MovesInvalidFileAside) {
  TempDir dir;
  auto paths = prefs_paths_in(dir.path);
  // The size is valid and the appearance is not. One bad value makes the whole text invalid, so
  // the 22 is not rescued, and the saved file below equals the defaults with 18.0.
  write_file(paths.primary, "{\"readerSize\": 22, \"appearance\": \"Dark\"}");
  auto loaded = load_prefs_from(paths);
  ASSERT_TRUE(loaded.primary_invalid);
  EXPECT_EQ(save_prefs_to(paths.primary, loaded.prefs, true), std::nullopt);
  EXPECT_EQ(read_file(fs::path(paths.primary.string() + ".invalid")), "{\"readerSize\": 22, \"appearance\": \"Dark\"}");
  EXPECT_EQ(read_file(paths.primary), kDefaultFile);
}

TEST(PrefsSave, FolderThatCannotBeMadeReportsFailure) {
  TempDir dir;
  // A regular file in the folder's place stops even root from creating the folder, so this test
  // needs no skip.
  write_file(dir.path / "cfg", "a file where the folder should be");
  auto primary = prefs_paths_in(dir.path / "cfg").primary;
  auto error = save_prefs_to(primary, Prefs{});
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->rfind("couldn't save " + primary.string() + ": ", 0), 0u) << *error;
}

TEST(PrefsSave, ReadOnlyFolderReportsFailure) {
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
  TempDir dir;
  auto paths = prefs_paths_in(dir.path);
  fs::create_directories(paths.primary.parent_path());
  // Read and search rights remain but writing is gone, so no temporary file can be made in the
  // folder.
  fs::permissions(paths.primary.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
  auto error = save_prefs_to(paths.primary, Prefs{});
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->rfind("couldn't save " + paths.primary.string() + ": ", 0), 0u) << *error;
  // Gives the write permission back; without it nothing inside the folder could be deleted.
  fs::permissions(paths.primary.parent_path(), fs::perms::owner_all);
}

// The static load and save follow the environment: the configuration base,
// the scene mode, and the invalid file moved aside on the first save only.
TEST(PrefsGlobalFile, LoadAndSaveFollowTheEnvironment) {
  TempDir dir;
  EnvGuard env;
  // A null value leaves the variable unset, which is not the same as setting it to "". The scene
  // variable must be absent here, because its mere presence turns reading and writing off.
  env.set("VELMORA_SCENE", nullptr);
  env.set("HOME", (dir.path / "home").c_str());
  // Set but empty, so the path has to come from HOME.
  env.set("XDG_CONFIG_HOME", "");
  velmora_test::LogCapture log(LogLevel::Warn);
  auto primary = dir.path / "home" / ".config" / "velmora-gui" / "prefs.json";
  EXPECT_EQ(prefs_path(), primary);

  EXPECT_EQ(Prefs::load(), Prefs{});
  EXPECT_FALSE(fs::exists(primary));  // nothing written until a change

  write_file(primary, "{\"appearance\": \"Dark\"}");
  EXPECT_EQ(Prefs::load(), Prefs{});
  auto warnings = log.messages(std::string(kPrefsLogTarget));
  // Exactly one: the load before it found no file, which is normal on a first start and logs
  // nothing.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].rfind("ignoring " + primary.string() + ": unknown variant `Dark`", 0), 0u) << warnings[0];
  Prefs p;
  p.theme = "Forest";
  // load() remembered that the file was invalid, and this save acts on it. The two calls share
  // that knowledge, so their order matters here.
  Prefs::save(p);
  EXPECT_EQ(read_file(fs::path(primary.string() + ".invalid")), "{\"appearance\": \"Dark\"}");
  p.theme = "Plum";
  Prefs::save(p);  // the second save does not move the valid file aside
  EXPECT_EQ(read_file(fs::path(primary.string() + ".invalid")), "{\"appearance\": \"Dark\"}");
  EXPECT_EQ(Prefs::load().theme, "Plum");

  // Even an empty value counts as present: the load gives the defaults although a valid file with
  // Plum exists.
  env.set("VELMORA_SCENE", "");
  EXPECT_EQ(Prefs::load(), Prefs{});
  p.theme = "Graphite";
  Prefs::save(p);
  env.set("VELMORA_SCENE", nullptr);
  // Plum is still there, so the save of Graphite under the scene variable wrote nothing.
  EXPECT_EQ(Prefs::load().theme, "Plum");
}

TEST(PrefsSteps, LargerAndSmaller) {
  struct Case {
    float from, larger, smaller;
  };
  // A size between or beyond the steps first counts as a step: 19 acts as 20, so it goes to 22 or
  // 18, and 30 acts as 24, so smaller gives 22. At the ends of the table the size stays put. NaN
  // gives the default of 18 both ways.
  const Case cases[] = {
      {18, 20, 17},
      {19, 22, 18},
      {24, 24, 22},
      {15, 16, 15},
      {16, 17, 15},
      {20, 22, 18},
      {22, 24, 20},
      {30, 30, 22},  // larger never shrinks a hand-edited size
      {10, 16, 10},  // smaller never grows one
      {std::numeric_limits<float>::quiet_NaN(), 18, 18},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(larger_reader_size(c.from), c.larger) << c.from;
    EXPECT_EQ(smaller_reader_size(c.from), c.smaller) << c.from;
  }
}

TEST(PrefsSteps, SizeValueTexts) {
  EXPECT_EQ(reader_size_value_text(18), "18");
  EXPECT_EQ(reader_size_value_text(18.5f), "18.5");
  EXPECT_EQ(read_reader_size_text("20"), 20.0f);
  EXPECT_EQ(read_reader_size_text("20.5"), 20.5f);
  // The whole text must be a number, so a unit or a leading space is refused. "nan" and "inf" are
  // names that common number parsers accept, yet they are no usable size.
  for (const char* bad : {"", "px", "20px", " 20", "nan", "inf"})
    EXPECT_EQ(read_reader_size_text(bad), std::nullopt) << bad;
}

TEST(PrefsEdit, Operations) {
  // One record goes through all the steps, so each check builds on the state the earlier ones
  // left.
  Prefs p;
  prefs_edit::set_appearance_by_name(p, "dark");
  EXPECT_EQ(p.appearance, Appearance::Dark);
  // An unknown name sets System here, whereas the same "Dark" in a file makes the whole file
  // invalid.
  prefs_edit::set_appearance_by_name(p, "Dark");
  EXPECT_EQ(p.appearance, Appearance::System);
  // The record holds System at this point and cannot tell whether the screen is dark, so the
  // caller passes in what is in effect.
  prefs_edit::switch_light_dark(p, true);
  EXPECT_EQ(p.appearance, Appearance::Light);
  prefs_edit::switch_light_dark(p, false);
  EXPECT_EQ(p.appearance, Appearance::Dark);
  // 19 is not in the size table; setting a size directly does not round it to a step.
  prefs_edit::set_reader_size(p, 19);
  EXPECT_EQ(p.reader_size, 19);
  prefs_edit::set_reader_size(p, std::numeric_limits<float>::infinity());
  EXPECT_EQ(p.reader_size, 19);
  prefs_edit::set_list_width(p, std::numeric_limits<float>::quiet_NaN());
  // The refused width leaves the field at the default it started with.
  EXPECT_EQ(p.list_width, kDefaultListWidth);
  prefs_edit::toggle_list_open(p);
  EXPECT_FALSE(p.list_open);
  prefs_edit::enable_group_library(p);
  EXPECT_TRUE(p.group_library);
}

}  // namespace
}  // namespace velmora
