/*
 * Drives updates from archive to restarted program on real temporary folders. The unpack, apply
 * and recover tests work on hand-built archives and half-finished swaps, and the manager tests
 * feed UpdateManager from memory. RoundTrip joins the pieces: a loopback server lists a signed
 * release, an Updater checks and stages it, and a helper process waits for the app to end before
 * it swaps the folders. The work folder under the copy's root is the state they share: the staged
 * package, the unpacked tree, the folders moved aside and the swap.json journal all live there.
 */
#include "updates/installer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "client_support.h"
#include "copy_fixture.h"
#include "forge_fixture.h"
#include "updates/tar_unpack.h"
#include "updates/updater.h"

namespace velmora::updates {
namespace {

using namespace velmora::updates::testing;
using velmora_test::TarEntry;

// Entries are name, tar type flag, content, link target and mode. The flags are those of the tar
// format: '0' file, '1' hard link, '2' symbolic link, '3' character device, '5' folder.
TEST(Unpack, TakesFilesFoldersAndInnerLinksWithTheirModes) {
  TempDir t;
  // share/doc has no entry of its own, so unpacking has to create missing parents. A link target
  // counts from the link's own folder: bin/up with ../share climbs from bin to the root of the
  // output and comes down into share, so it stays inside.
  spill(t.path / "a.tar", velmora_test::make_tar({{"./bin/", '5', "", "", 0755},
                                                  {"bin/tool", '0', "#!/bin/sh\n", "", 04755},
                                                  {"share/doc/readme", '0', "hello", "", 0644},
                                                  {"share/latest", '2', "", "doc/readme", 0777},
                                                  {"bin/up", '2', "", "../share", 0777}}));
  auto r = unpack_tar(t.path / "a.tar", t.path / "out");
  ASSERT_TRUE(r) << r.error();
  // Reading through the link proves that its target was kept relative: share/latest leads to
  // share/doc/readme.
  EXPECT_EQ(read_file(t.path / "out/share/latest"), "hello");
  struct stat st {};
  // The mask 07777 keeps the set-id and sticky bits in view, so a mode of 04755 taken over
  // unchanged would fail here. A mask of 0777 would hide it.
  ASSERT_EQ(::stat((t.path / "out/bin/tool").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);  // no set-id bits
}

TEST(Unpack, ArchivesOfTheRealTarProgram) {
  // The path with /f.txt is 174 characters, more than the 100 that a tar header's name field
  // holds, so each format has to use its own way to store long names. It still suits ustar, which
  // can split it at a slash into a prefix of 127 and a name of 46.
  const std::string deep = "share/" + std::string(60, 'a') + "/" + std::string(60, 'b') + "/" + std::string(40, 'c');
  for (const char* format : {"gnu", "posix", "ustar"}) {
    SCOPED_TRACE(format);
    TempDir t;
    spill(t.path / "tree/bin/velmora", "program", fs::perms::owner_all);
    spill(t.path / "tree" / deep / "f.txt", "deep");
    fs::create_symlink("../share", t.path / "tree/bin/share");
    // With -C the names in the archive start at bin and share, not at the temporary folder, as
    // they do in an update package.
    std::string cmd = "tar --format=" + std::string(format) + " -C " + (t.path / "tree").string() + " -cf " +
                      (t.path / "a.tar").string() + " bin share 2>/dev/null";
    // gnu: long-name entries; posix: pax paths; ustar: name prefixes.
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    auto r = unpack_tar(t.path / "a.tar", t.path / "out");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(read_file(t.path / "out" / deep / "f.txt"), "deep");
    EXPECT_EQ(fs::read_symlink(t.path / "out/bin/share"), "../share");
    EXPECT_EQ(fs::status(t.path / "out/bin/velmora").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  }
}

TEST(Unpack, RefusesEntriesThatLeaveTheFolder) {
  // Each archive must fail for its own reason, so error_part pins the message. Without it a case
  // could pass because some other check refused the archive first.
  struct Case {
    const char* name;
    // In "link through a link", a stands for b/c, so a/.. is b, the next .. is the output folder
    // and the third one is outside. In "write through a link", l is a link to a real folder, yet
    // l/f is refused because a parent must be a folder itself. In "twice", the second f must not
    // replace the first.
    std::vector<TarEntry> entries;
    const char* error_part;
  } cases[] = {
      {"absolute", {{"/tmp/evil", '0', "x"}}, "absolute path"},
      {"dot-dot", {{"../evil", '0', "x"}}, "leaves the folder"},
      {"inner dot-dot", {{"bin/../../evil", '0', "x"}}, "leaves the folder"},
      {"absolute link", {{"bin/l", '2', "", "/etc"}}, "points outside"},
      {"link up and out", {{"bin/l", '2', "", "../../etc"}}, "points outside"},
      {"link through a link",
       {{"a", '2', "", "b/c"}, {"b/c", '5', ""}, {"x", '2', "", "a/../../.."}},
       "points outside"},
      {"write through a link", {{"d", '5', ""}, {"l", '2', "", "d"}, {"l/f", '0', "x"}}, "is not a folder"},
      {"hard link", {{"h", '1', "", "bin/tool"}}, "hard link"},
      {"device", {{"dev", '3', ""}}, "type"},
      {"work folder", {{".update/swap.json", '0', "{}"}}, "reserved"},
      {"twice", {{"f", '0', "a"}, {"f", '0', "b"}}, "can't create f"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir t;
    spill(t.path / "a.tar", velmora_test::make_tar(c.entries));
    // Every case unpacks into a folder that doesn't exist yet, in a fresh temporary folder, so no
    // earlier case can cause the refusal.
    auto r = unpack_tar(t.path / "a.tar", t.path / "out");
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find(c.error_part), std::string::npos) << r.error();
    EXPECT_FALSE(fs::exists(t.path.parent_path() / "evil"));
  }
}

TEST(Unpack, DamagedArchivesAreRefused) {
  TempDir t;
  // The file takes a header of 512 bytes and its 1000 bytes of content padded to 1024, so it ends
  // at 1536. The end marker of zero blocks follows.
  std::string good = velmora_test::make_tar({{"f", '0', std::string(1000, 'x')}});
  std::string bad_sum = good;
  // The name is the first field of the header, so f becoming g raises the byte sum by one while
  // the stored checksum stays the same.
  bad_sum[0] = 'g';
  struct Case {
    const char* name;
    // A cut at 700 leaves 188 of the 1000 content bytes. A cut at 1536 leaves the file whole but
    // drops the end marker, which has to count as damage too, or a download cut between two
    // entries would pass as complete.
    std::string data;
  } cases[] = {{"checksum", bad_sum},
               {"cut in a file", good.substr(0, 700)},
               {"no end", good.substr(0, 1536)},
               {"not a tar", std::string(2048, 'z')}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    spill(t.path / "a.tar", c.data);
    // Output left by one case could make the next fail on an existing file instead of on its own
    // damage.
    fs::remove_all(t.path / "out");
    EXPECT_FALSE(unpack_tar(t.path / "a.tar", t.path / "out"));
  }
}

TEST(Manager, OnlyACopyWithAManifestIsInstalled) {
  TempDir t;
  fs::create_directories(t.path / "bin");
  // The manifest is looked for in the program's folder. The program file itself isn't created
  // here, and the error is still about the manifest.
  auto none = UpdateManager::open(std::make_shared<EmptySource>(), t.path / "bin" / "velmora");
  ASSERT_FALSE(none);
  EXPECT_NE(none.error().find("has no velmora.install.json beside it"), std::string::npos) << none.error();
  // A manifest that parses but lacks a field is refused with the field's name, not filled with a
  // default.
  spill(t.path / "bin" / kManifestName, "{\"packageId\":\"velmora\"}");
  auto broken = UpdateManager::open(std::make_shared<EmptySource>(), t.path / "bin" / "velmora");
  ASSERT_FALSE(broken);
  EXPECT_NE(broken.error().find("missing field `version`"), std::string::npos) << broken.error();

  InstalledCopy copy("1.4.0-beta.2", "beta");
  auto m = UpdateManager::open(std::make_shared<EmptySource>(), copy.program);
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ((*m)->current_version(), "1.4.0-beta.2");
  EXPECT_EQ((*m)->manifest().channel, "beta");
  EXPECT_EQ((*m)->root(), copy.root);
}

// A source that answers from memory. Tests keep their own shared pointer to it and change feed and
// body after the manager has been opened, so one manager can be run against many answers.
class FixedSource : public UpdateSource {
 public:
  ReleaseFeed feed;
  std::string body;
  std::string asked_channel;
  Result<ReleaseFeed> get_release_feed(std::string_view channel) override {
    // Kept so that a test can check that the manager asks for the channel in the copy's manifest.
    asked_channel = channel;
    return feed;
  }
  Result<Unit> download_release_entry(const FeedPackage&, const fs::path& file) override {
    // The requested package is ignored and body is written whatever was asked for, so noticing a
    // wrong size or hash is left to the manager.
    spill(file, body);
    return Unit{};
  }
};

// Builds a feed entry whose hash and size agree with data. Tests for mismatches change one field
// afterwards or serve other bytes.
FeedPackage pkg(const std::string& version, const std::string& data, const std::string& id = "velmora",
                const std::string& type = "Full") {
  FeedPackage p;
  p.package_id = id;
  p.version = version;
  p.type = type;
  p.file_name = "velmora-" + version + ".tar";
  p.sha256 = velmora_test::sha256_hex(data);
  p.size = data.size();
  return p;
}

TEST(Manager, CheckPicksTheNewestFullPackageOfThisCopy) {
  InstalledCopy copy("1.0.0", "stable");
  auto source = std::make_shared<FixedSource>();
  auto m = UpdateManager::open(source, copy.program);
  ASSERT_TRUE(m);
  // Each entry fails for one reason: older than 1.0.0, equal to it, another package id, and a type
  // other than Full. The last two have higher versions, so choosing by version alone would take
  // one of them.
  source->feed.assets = {pkg("0.9.0", "a"), pkg("1.0.0", "a"), pkg("3.0.0", "a", "other"),
                         pkg("4.0.0", "a", "velmora", "Delta")};
  auto none = (*m)->check();
  ASSERT_TRUE(none);
  // The outer result says that the check worked, and the empty inner value says that there is
  // nothing to install.
  EXPECT_FALSE(*none);
  EXPECT_EQ(source->asked_channel, "stable");
  // Compared as text, 1.2.0 would beat 1.10.0; compared by number, 10 beats 2. The release
  // candidate comes last in the list and ranks below 1.10.0, so neither the last entry nor the
  // list's order may decide.
  source->feed.assets.push_back(pkg("1.2.0", "a"));
  source->feed.assets.push_back(pkg("1.10.0", "a"));
  source->feed.assets.push_back(pkg("1.10.0-rc.1", "a"));
  auto found = (*m)->check();
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->version, "1.10.0");
}

// The list's prerelease mark is not signed; the package's version is.
TEST(Manager, OnlyAPrereleaseCopyTakesAPrereleaseVersion) {
  const std::vector<FeedPackage> listed = {pkg("0.7.0-beta.1", "a"), pkg("0.6.1-rc.1+build.2", "a")};
  // The dash in 0.6.0+build-5 belongs to the build part, so that copy counts as stable and takes
  // neither entry. The beta copy takes 0.7.0-beta.1, the higher of the two.
  const struct {
    const char* version;
    std::optional<std::string> taken;
  } cases[] = {{"0.6.0", std::nullopt}, {"0.6.0+build-5", std::nullopt}, {"0.6.0-beta.1", "0.7.0-beta.1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    // The channel is stable in every case, so only the copy's own version can make the difference.
    InstalledCopy copy(c.version, "stable");
    auto source = std::make_shared<FixedSource>();
    source->feed.assets = listed;
    auto m = UpdateManager::open(source, copy.program);
    ASSERT_TRUE(m);
    auto found = (*m)->check();
    ASSERT_TRUE(found) << found.error();
    EXPECT_EQ(*found ? std::optional((*found)->version) : std::nullopt, c.taken);
  }
  InstalledCopy stable("0.6.0", "stable");
  auto source = std::make_shared<FixedSource>();
  // The higher version is a prerelease and has to be passed over without ending the search, which
  // leaves 0.6.5.
  source->feed.assets = {pkg("0.7.0-beta.1", "a"), pkg("0.6.5", "a")};
  auto m = UpdateManager::open(source, stable.program);
  ASSERT_TRUE(m);
  auto found = (*m)->check();
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->version, "0.6.5");
}

TEST(Manager, DownloadKeepsOnlyAPackageWhoseSizeAndHashMatch) {
  InstalledCopy copy;
  auto source = std::make_shared<FixedSource>();
  auto m = UpdateManager::open(source, copy.program);
  ASSERT_TRUE(m);
  const std::string data = package_tar("2.0.0");
  // One manager and one copy serve all the cases, so a file left by a refused download would also
  // show up in the cases after it.
  struct Case {
    const char* name;
    FeedPackage package;
    // For "wrong hash" the bytes served end in y and the entry was made from the same data ending
    // in x. The sizes are equal, so the size check passes and only the hash can refuse it.
    std::string served;
    const char* error_part;
  } cases[] = {
      {"wrong size",
       [&] {
         auto p = pkg("2.0.0", data);
         p.size += 1;
         return p;
       }(),
       data, "bytes, not"},
      {"wrong hash", pkg("2.0.0", data + "x"), data + "y", "different SHA-256"},
      {"slash in name",
       [&] {
         auto p = pkg("2.0.0", data);
         // The file name comes from the feed and becomes a path in the work folder, so a name that
         // could lead elsewhere is refused rather than cut down to its last part.
         p.file_name = "../velmora.tar";
         return p;
       }(),
       data, "refused"},
      {"dot-dot in name",
       [&] {
         auto p = pkg("2.0.0", data);
         // There is no slash here and the name couldn't climb anywhere, but two dots are refused
         // wherever they stand.
         p.file_name = "..tar";
         return p;
       }(),
       data, "refused"},
      {"sub folder",
       [&] {
         auto p = pkg("2.0.0", data);
         p.file_name = "a/b.tar";
         return p;
       }(),
       data, "refused"},
      {"no hash",
       [&] {
         auto p = pkg("2.0.0", data);
         // A SHA-256 in hex has 64 digits. A malformed value gets its own error instead of being
         // reported as a mismatch.
         p.sha256 = "abc";
         return p;
       }(),
       data, "no valid SHA-256"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    source->body = c.served;
    auto r = (*m)->download(UpdateInfo{"2.0.0", c.package});
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find(c.error_part), std::string::npos) << r.error();
    // Nothing is left behind to be applied.
    std::error_code ec;
    // If the work folder was never created, the error code takes the failure and the loop runs
    // zero times, which also counts as nothing left behind.
    for (const auto& e : fs::directory_iterator(copy.root / kWorkFolder, ec))
      ADD_FAILURE() << "left behind: " << e.path();
  }
  // The same manager must still accept a good package after the refusals.
  source->body = data;
  auto ok = (*m)->download(UpdateInfo{"2.0.0", pkg("2.0.0", data)});
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->file, copy.root / kWorkFolder / "velmora-2.0.0.tar");
  EXPECT_EQ(read_file(ok->file), data);
}

TEST(Apply, SwapsTheNewTreeInAndClearsTheWorkFolder) {
  InstalledCopy copy;
  const std::string data = package_tar("2.0.0");
  spill(copy.root / kWorkFolder / "p.tar", data);
  // The record carries the hash and size that were checked at download, so that apply_package can
  // compare them with the file again.
  StagedUpdate u{"2.0.0", copy.root / kWorkFolder / "p.tar", velmora_test::sha256_hex(data), data.size()};
  auto r = apply_package(copy.root, u);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(read_file(copy.root / "libexec/velmora/velmora-engine"), "new engine 2.0.0");
  EXPECT_EQ(read_file(copy.root / "share/new.txt"), "new share");
  EXPECT_FALSE(fs::exists(copy.root / "share/old.txt"));  // the tree is replaced, not merged
  // The manifest lies inside the swapped bin folder, so the installed version changes together
  // with the program.
  EXPECT_EQ(read_manifest(copy.root / "bin" / kManifestName)->version, "2.0.0");
  for (const char* left : {"new", "old", "swap.json", "p.tar"})
    EXPECT_FALSE(fs::exists(copy.root / kWorkFolder / left)) << left;
}

TEST(Apply, APackageThatChangedSinceTheCheckIsNotUnpacked) {
  InstalledCopy copy;
  const std::string data = package_tar("2.0.0");
  // The file holds 6.6.6 while the record has the hash of the 2.0.0 package, as if it had been
  // replaced after the download. Only a new hash at apply time can notice that.
  spill(copy.root / kWorkFolder / "p.tar", package_tar("6.6.6"));
  StagedUpdate u{"2.0.0", copy.root / kWorkFolder / "p.tar", velmora_test::sha256_hex(data), data.size()};
  EXPECT_FALSE(apply_package(copy.root, u));
  EXPECT_EQ(read_file(copy.root / "libexec/velmora/velmora-engine"), "old engine");
  EXPECT_FALSE(fs::exists(copy.root / kWorkFolder / "new"));
}

TEST(Apply, APackageWithoutAManifestOrItsProgramOrWithUnsafePathsChangesNothing) {
  const std::string manifest = std::string("bin/") + kManifestName;
  for (const std::string& data :
       {velmora_test::make_tar({{"bin/velmora", '0', "x", "", 0755}}),
        velmora_test::make_tar({{manifest, '0', manifest_text("2.0.0")}, {"../evil", '0', "x"}}),
        // No program, or one that can't run: bin/ would be left without one.
        velmora_test::make_tar(
            {{manifest, '0', manifest_text("2.0.0")}, {"libexec/velmora/velmora-engine", '0', "e", "", 0755}}),
        velmora_test::make_tar({{manifest, '0', manifest_text("2.0.0")}, {"bin/velmora", '0', "x", "", 0644}}),
        velmora_test::make_tar({{manifest, '0', manifest_text("2.0.0")}, {"bin/velmora/", '5', "", "", 0755}})}) {
    // A fresh copy for each package, because the checks below compare with the untouched 1.0.0
    // tree.
    InstalledCopy copy;
    spill(copy.root / kWorkFolder / "p.tar", data);
    // Hash and size match the file, so the refusal has to come from what the archive holds.
    StagedUpdate u{"2.0.0", copy.root / kWorkFolder / "p.tar", velmora_test::sha256_hex(data), data.size()};
    EXPECT_FALSE(apply_package(copy.root, u));
    EXPECT_EQ(read_file(copy.root / "libexec/velmora/velmora-engine"), "old engine");
    EXPECT_EQ(read_manifest(copy.root / "bin" / kManifestName)->version, "1.0.0");
    EXPECT_FALSE(fs::exists(copy.root / kWorkFolder / "new"));
    EXPECT_FALSE(fs::exists(copy.root / "opt" / "evil"));
  }
}

// A folder is swapped in two renames, the live one to old and then the one in new to its place. A
// stop can fall between any of them, and recovery has to tell from what is on disk how far each
// folder got.
TEST(Recover, ACutShortSwapIsFinished) {
  InstalledCopy copy;
  const fs::path work = copy.root / kWorkFolder;
  // libexec was swapped, share moved aside, bin still waiting.
  spill(work / "new/bin/velmora.install.json", manifest_text("2.0.0"));
  // For share the old folder is set aside and the new one hasn't moved in, so the copy has no
  // share at all at this point. Only the second rename is left to do.
  spill(work / "new/share/new.txt", "new share");
  fs::create_directories(work / "old");
  // For libexec both renames are done: old/libexec exists, the new tree is in place and
  // new/libexec is gone. Recovery must not move it again.
  fs::rename(copy.root / "libexec", work / "old/libexec");
  spill(copy.root / "libexec/velmora/velmora-engine", "new engine");
  fs::rename(copy.root / "share", work / "old/share");
  // The journal names the folders that belong to the swap. bin is the last and still untouched, so
  // it needs both renames.
  spill(work / "swap.json", R"({"entries":["libexec","share","bin"]})");
  auto r = recover_swap(copy.root);
  ASSERT_TRUE(r) << r.error();
  // The new version shows that recovery went forward. Rolling back would have given 1.0.0.
  EXPECT_EQ(read_manifest(copy.root / "bin" / kManifestName)->version, "2.0.0");
  EXPECT_EQ(read_file(copy.root / "share/new.txt"), "new share");
  EXPECT_EQ(read_file(copy.root / "libexec/velmora/velmora-engine"), "new engine");
  EXPECT_FALSE(fs::exists(work / "old"));
  EXPECT_FALSE(fs::exists(work / "swap.json"));
}

// Without a readable list of folders the swap can't be finished, so whatever is in old goes back
// to its place.
TEST(Recover, AnUnreadableJournalRollsBackAndAnUnfinishedUnpackIsCleared) {
  InstalledCopy copy;
  const fs::path work = copy.root / kWorkFolder;
  fs::create_directories(work / "old");
  fs::rename(copy.root / "share", work / "old/share");
  spill(work / "swap.json", "{not json");
  // The call reports failure although the tree was restored. The journal is removed as well, or
  // every later start would meet the same error.
  EXPECT_FALSE(recover_swap(copy.root));
  EXPECT_EQ(read_file(copy.root / "share/old.txt"), "old share");
  EXPECT_FALSE(fs::exists(work / "swap.json"));

  // A new folder without a journal means that no swap had begun, so the live tree is whole and the
  // half-unpacked one can be dropped. That counts as success.
  spill(work / "new/bin/half", "x");
  ASSERT_TRUE(recover_swap(copy.root));
  EXPECT_FALSE(fs::exists(work / "new"));
  EXPECT_EQ(read_manifest(copy.root / "bin" / kManifestName)->version, "1.0.0");
}

// The hook looks at the arguments before the program does its normal work. An empty result means
// carry on, and a number is the exit code to end with.
TEST(StartHook, AnOrdinaryStartGoesOn) {
  char name[] = "velmora";
  char* argv[] = {name, nullptr};
  EXPECT_FALSE(run_start_hook(1, argv));
  char arg[] = "--velmora-apply-update";
  char* helper[] = {name, arg, nullptr};
  // The flag has none of the values that should follow it, so the hook ends with 2 instead of
  // starting the app as usual.
  EXPECT_EQ(run_start_hook(2, helper), 2);
}

// The whole path on loopback: the release list, a signed feed, the package.
class RoundTrip : public ::testing::Test {
 public:
  Forge forge;
  InstalledCopy copy;
  std::string data = package_tar("2.0.0");
  // Members are initialised in the order they are declared, so copy has to stay above marker,
  // which is built from its path.
  fs::path marker = copy.dir.path / "marker";

  // The helper and the program it starts inherit the environment, and that is how the started
  // program knows where to leave its line.
  void SetUp() override { ::setenv("VELMORA_UPDATE_MARKER", marker.c_str(), 1); }
  void TearDown() override { ::unsetenv("VELMORA_UPDATE_MARKER"); }

  // Adds one signed release with its package. The assets stand in a fixed order that the cases
  // below rely on: the list at 0, its signature at 1, the package at 2. A caller that edits the
  // returned release has to call forge.publish() again.
  J& publish(const FeedPackage& p, const std::string& served, const velmora_test::TestKey* signer = nullptr,
             bool legacy = false, const char* signed_as = nullptr) {
    J entry = Forge::package(p.package_id, p.version, p.file_name, served);
    // The entry takes hash and size from p, not from the bytes served. This makes it possible to
    // sign a list that is wrong about its package.
    entry["SHA256"] = p.sha256;
    entry["Size"] = p.size;
    J& r = forge.add_release(Forge::feed_text({entry}), "2026-06-01T00:00:00Z", false, false, "stable", signer, legacy,
                             signed_as);
    r["assets"].push_back(forge.asset(p.file_name, served));
    forge.publish();
    return r;
  }

  // Each call builds a new updater on the same copy, which stands for another start of the app.
  std::shared_ptr<Updater> updater() {
    SetUpOptions o;
    o.base_address = forge.base();
    o.key_text = forge.key.public_text();
    o.program = copy.program;
    return make_updater(o);
  }

  bool anything_staged() const {
    std::error_code ec;
    // The lock file may stay in the work folder after a run, so it doesn't count as staged.
    for (const auto& e : fs::directory_iterator(copy.root / kWorkFolder, ec))
      if (e.path().filename() != "lock") return true;
    return false;
  }
};

TEST_F(RoundTrip, ReadyThenAppliedAfterTheAppEndsAndStartedAgain) {
  publish(pkg("2.0.0", data), data);
  auto u = updater();
  ASSERT_TRUE(u);
  CheckResult r = u->check_and_download();
  ASSERT_EQ(r.kind, CheckResult::Kind::Ready) << r.text;
  EXPECT_EQ(r.text, "2.0.0");
  ASSERT_TRUE(u->staged());
  EXPECT_EQ(velmora_test::sha256_hex(read_file(u->staged()->file)), velmora_test::sha256_hex(data));

  pid_t app = fake_app(300);
  // Has to be set before apply_update, since the helper started there waits for this process to
  // end.
  u->set_wait_for(app);
  ASSERT_EQ(u->apply_update(true), std::nullopt);
  ASSERT_GT(u->helper(), 0);
  // Nothing changes while the app runs.
  EXPECT_EQ(read_file(copy.root / "libexec/velmora/velmora-engine"), "old engine");
  // The app is waited for first, because the helper does its work only after that. Once the helper
  // has ended, the tree can be checked without a race.
  EXPECT_EQ(wait_child(app), 0);
  EXPECT_EQ(wait_child(u->helper()), 0);
  EXPECT_EQ(read_file(copy.root / "libexec/velmora/velmora-engine"), "new engine 2.0.0");
  EXPECT_EQ(read_manifest(copy.root / "bin" / kManifestName)->version, "2.0.0");
  EXPECT_EQ(read_file(marker), "new app 2.0.0 started\n");
  EXPECT_FALSE(anything_staged());
}

TEST_F(RoundTrip, AQuietInstallDoesNotStartTheApp) {
  publish(pkg("2.0.0", data), data);
  auto u = updater();
  ASSERT_TRUE(u);
  ASSERT_EQ(u->check_and_download().kind, CheckResult::Kind::Ready);
  pid_t app = fake_app(100);
  u->set_wait_for(app);
  ASSERT_EQ(u->apply_update(false), std::nullopt);
  EXPECT_EQ(wait_child(app), 0);
  // The marker may be checked only after the helper has ended. Earlier, its absence would prove
  // nothing.
  EXPECT_EQ(wait_child(u->helper()), 0);
  EXPECT_EQ(read_manifest(copy.root / "bin" / kManifestName)->version, "2.0.0");
  EXPECT_FALSE(fs::exists(marker));
}

TEST_F(RoundTrip, NothingStagedNothingApplied) {
  forge.publish();
  auto u = updater();
  ASSERT_TRUE(u);
  EXPECT_EQ(u->check_and_download().kind, CheckResult::Kind::NothingNew);
  // With nothing staged this is no error, so an empty result alone doesn't mean that an install is
  // under way. helper() still being 0 shows that.
  EXPECT_EQ(u->apply_update(true), std::nullopt);
  EXPECT_EQ(u->helper(), 0);
}

// Separates lists that can't be trusted, which give Error, from lists that offer nothing to this
// copy, which give NothingNew. Neither may leave a file in the work folder.
TEST_F(RoundTrip, BadListsAndPackagesNeverStageAnything) {
  auto other = velmora_test::TestKey::make();
  struct Case {
    const char* name;
    std::function<void(RoundTrip&)> publish;
    CheckResult::Kind kind;
  } cases[] = {
      {"tampered feed",
       [&](RoundTrip& t) {
         J& r = t.publish(pkg("2.0.0", t.data), t.data);
         // The new list describes other bytes but sits beside the signature of the first one, so
         // the signature no longer fits.
         J entry = Forge::package("velmora", "2.0.0", "velmora-2.0.0.tar", t.data + "evil");
         r["assets"][0] = t.forge.asset("releases.stable.json", Forge::feed_text({entry}));
         t.forge.publish();
       },
       CheckResult::Kind::Error},
      {"another key", [&](RoundTrip& t) { t.publish(pkg("2.0.0", t.data), t.data, &other); }, CheckResult::Kind::Error},
      {"legacy signature", [&](RoundTrip& t) { t.publish(pkg("2.0.0", t.data), t.data, nullptr, true); },
       CheckResult::Kind::Error},
      // A beta list served as the stable one, in a release not marked as a prerelease.
      {"another channel's list",
       [&](RoundTrip& t) {
         const std::string beta = package_tar("2.0.0-beta.1");
         t.publish(pkg("2.0.0-beta.1", beta), beta, nullptr, false, "releases.beta.json");
       },
       CheckResult::Kind::Error},
      {"a prerelease in the stable list",
       [&](RoundTrip& t) {
         // Key, signature and file name are all right here. The list is accepted, and the version
         // is then passed over because the installed 1.0.0 is no prerelease.
         const std::string beta = package_tar("2.0.0-beta.1");
         t.publish(pkg("2.0.0-beta.1", beta), beta);
       },
       CheckResult::Kind::NothingNew},
      {"missing .minisig",
       [&](RoundTrip& t) {
         J& r = t.publish(pkg("2.0.0", t.data), t.data);
         // Removes the signature. A release without one is skipped as if it had no list, so the
         // result is NothingNew and not Error.
         r["assets"].erase(1);
         t.forge.publish();
       },
       CheckResult::Kind::NothingNew},
      {"wrong size",
       [&](RoundTrip& t) {
         auto p = pkg("2.0.0", t.data);
         p.size -= 1;
         t.publish(p, t.data);
       },
       CheckResult::Kind::Error},
      {"wrong hash",
       [&](RoundTrip& t) {
         auto p = pkg("2.0.0", t.data);
         p.sha256 = velmora_test::sha256_hex("something else");
         t.publish(p, t.data);
       },
       CheckResult::Kind::Error},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the release of the previous case, which would otherwise be examined too.
    forge.releases = J::array();
    c.publish(*this);
    auto u = updater();
    ASSERT_TRUE(u);
    CheckResult r = u->check_and_download();
    EXPECT_EQ(r.kind, c.kind) << r.text;
    EXPECT_FALSE(u->staged());
    EXPECT_FALSE(anything_staged());
    EXPECT_EQ(u->apply_update(true), std::nullopt);
    EXPECT_EQ(u->helper(), 0);
  }
}

// The helper runs after the app has ended: its failure is kept for the next
// start, and the package that failed is not left staged.
TEST_F(RoundTrip, AFailedInstallIsReportedOnceAtTheNextStart) {
  // Hash and signature of this package are good, so it passes the download. That bin/velmora is
  // missing shows only when the helper applies it.
  const std::string no_program = velmora_test::make_tar({
      {std::string("bin/") + kManifestName, '0', manifest_text("2.0.0"), "", 0644},
      {"libexec/velmora/velmora-engine", '0', "new engine 2.0.0", "", 0755},
  });
  publish(pkg("2.0.0", no_program), no_program);
  auto u = updater();
  ASSERT_TRUE(u);
  EXPECT_EQ(u->take_failed_apply(), std::nullopt);
  ASSERT_EQ(u->check_and_download().kind, CheckResult::Kind::Ready);
  pid_t app = fake_app(100);
  u->set_wait_for(app);
  // Succeeds, because it only starts the helper. The failure happens later, in another process,
  // and has to be left on disk for the next start.
  ASSERT_EQ(u->apply_update(true), std::nullopt);
  EXPECT_EQ(wait_child(app), 0);
  // The old program is started again.
  EXPECT_EQ(wait_child(u->helper()), 0);
  EXPECT_EQ(read_file(copy.root / "libexec/velmora/velmora-engine"), "old engine");
  EXPECT_EQ(read_manifest(copy.root / "bin" / kManifestName)->version, "1.0.0");
  EXPECT_TRUE(fs::exists(copy.program));
  // This updater still holds its record of the staged package, but the file is gone, so the same
  // failing package isn't tried again.
  EXPECT_FALSE(fs::exists(u->staged()->file));
  EXPECT_EQ(read_file(marker), "old app started\n");

  // Has to exist before the next updater is made, so that nothing logged from then on is missed.
  velmora_test::LogCapture log;
  auto next = updater();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->take_failed_apply(), (FailedApply{"2.0.0", "the package holds no program bin/velmora to run"}));
  EXPECT_EQ(next->take_failed_apply(), std::nullopt);
  // A further updater finds nothing either, so taking the failure cleared it on disk and not just
  // in the memory of the first one.
  EXPECT_EQ(updater()->take_failed_apply(), std::nullopt);
  bool logged = false;
  for (const auto& m : log.messages(std::string(kUpdatesLog)))
    if (m ==
        "the update to 2.0.0 wasn't installed after the app ended: the package holds no program bin/velmora to run")
      logged = true;
  EXPECT_TRUE(logged);
  EXPECT_FALSE(anything_staged());
}

TEST(SetUp, NoUpdaterWithoutAKeyOrAnInstalledCopy) {
  InstalledCopy copy;
  SetUpOptions o;
  o.program = copy.program;
  o.key_text = "not a key";
  EXPECT_FALSE(make_updater(o));
  // No key text is set here, so the refusal comes from the missing manifest. A program run from a
  // build folder gets no updater that way.
  SetUpOptions build_tree;
  build_tree.program = copy.dir.path / "build" / "bin" / "velmora";
  EXPECT_FALSE(make_updater(build_tree));
  // Without a key text the built-in key is used, and that is enough for an installed copy.
  SetUpOptions good;
  good.program = copy.program;
  auto u = make_updater(good);
  ASSERT_TRUE(u);
  EXPECT_EQ(u->manager().current_version(), "1.0.0");
}

}  // namespace
}  // namespace velmora::updates
