/*
 * Checks how release lists are found, verified, filtered and ordered before a package is chosen.
 * The first tests cover the pure parts: address building, version order, key and signature
 * decoding, list parsing. FeedTest then runs ReleaseSource against a loopback server: a test edits
 * forge.releases, feed() publishes them and asks for one channel, and the test compares versions,
 * errors and warnings. The rule behind most of these cases is that a list counts only with a
 * signature by the right key that names the right file.
 */
#include "updates/release_source.h"

#include <gtest/gtest.h>

#include "client/log.h"
#include "client_support.h"
#include "files_support.h"
#include "forge_fixture.h"
#include "protocol/records_json.h"
#include "temp_env.h"
#include "updates/versions.h"

namespace velmora::updates {
namespace {

using testing::Forge;
using testing::J;

PublicKey key_of(const velmora_test::TestKey& k) {
  auto key = load_update_key(k.public_text());
  EXPECT_TRUE(key) << key.error();
  return *key;
}

// Keeps the feed's order, so comparing the result checks the order as well as the content.
std::vector<std::string> versions(const ReleaseFeed& feed) {
  std::vector<std::string> out;
  for (const FeedPackage& p : feed.assets) out.push_back(p.version);
  return out;
}

// The scheme, host and port stay, and the owner and repository move behind /api/v1/repos/. Slashes
// at the end are dropped. An address without a scheme or a repository gives the bare path with no
// host, not an error.
TEST(ApiBase, DerivedFromTheRepositoryAddress) {
  struct Case {
    const char* base;
    const char* api;
  } cases[] = {
      {"https://code.example.org/owner/repo", "https://code.example.org/api/v1/repos/owner/repo"},
      {"https://code.example.org/owner/repo///", "https://code.example.org/api/v1/repos/owner/repo"},
      {"http://127.0.0.1:8080/a/b", "http://127.0.0.1:8080/api/v1/repos/a/b"},
      {"code.example.org/owner/repo", "/api/v1/repos/"},
      {"https://code.example.org", "/api/v1/repos/"},
  };
  for (const Case& c : cases) EXPECT_EQ(derive_api_base(c.base), c.api) << c.base;
}

// The build part from the plus sign on is cut off before looking for a dash: 1.4.0+abc-def is a
// release, while 2.0.0-rc.1+build.5 is a prerelease.
TEST(Versions, PrereleaseIsADashBeforeTheBuildPart) {
  struct Case {
    const char* v;
    bool pre;
  } cases[] = {{"1.4.0-beta.2", true},   {"1.4.0-rc1+build7", true},   {"1.4.0", false},
               {"1.4.0+abc-def", false}, {"2.0.0-rc.1+build.5", true}, {"2.0.0+build-5", false}};
  for (const Case& c : cases) EXPECT_EQ(is_prerelease_version(c.v), c.pre) << c.v;
}

// Numbers compare as numbers, so beta.10 comes after beta.2 and 1.10.0 after 1.9.9. The build part
// is ignored, a leading v is skipped, missing parts count as zero, and text that is no version
// ranks below a real one.
TEST(Versions, OrderFollowsSemanticVersions) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  } cases[] = {{"1.4.0", "1.4.0", 0},
               {"1.10.0", "1.9.9", 1},
               {"1.4.0-beta.2", "1.4.0", -1},
               {"1.4.0-beta.10", "1.4.0-beta.2", 1},
               {"1.4.0-alpha", "1.4.0-beta", -1},
               {"1.4.0+b1", "1.4.0+b2", 0},
               {"v2.0.0", "1.9.0", 1},
               {"nonsense", "0.0.1", -1},
               {"1.4", "1.4.0", 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(compare_versions(c.a, c.b), c.order) << c.a << " vs " << c.b;
    // Swapping the sides has to flip the sign, or the newest version would depend on the order of
    // the list.
    EXPECT_EQ(compare_versions(c.b, c.a), -c.order) << c.b << " vs " << c.a;
  }
}

TEST(UpdateKey, BuiltInKeyDecodes) {
  // Called without a text it reads the key compiled into the program, so a damaged constant fails
  // here and not at a user's first check.
  auto key = load_update_key();
  ASSERT_TRUE(key) << key.error();
}

TEST(UpdateKey, BrokenKeyTextsAreRefusedWithTheirReason) {
  for (const char* text : {"", "untrusted comment: x\nnot base64!\n", "RWQ=", "a\nb\nc"}) {
    auto key = load_update_key(text);
    ASSERT_FALSE(key) << text;
    // rfind with position 0 can match only at the very start, so this tests for a prefix.
    EXPECT_EQ(key.error().rfind("the built-in update key: ", 0), 0u) << key.error();
  }
}

TEST(ReleaseList, ReadsReleasesAndRefusesBadShapes) {
  // Covers what may vary in a good answer: an unknown field, a null date, a release with no fields
  // at all, and white space after the end.
  auto ok = parse_release_list(
      R"([{"draft":false,"prerelease":true,"published_at":null,"assets":[{"name":"a","browser_download_url":"u","size":3}],"extra":1},{}])"
      " \t\r\n");
  ASSERT_TRUE(ok) << ok.error();
  ASSERT_EQ(ok->size(), 2u);
  EXPECT_TRUE((*ok)[0].prerelease);
  EXPECT_FALSE((*ok)[0].published_at);
  EXPECT_EQ((*ok)[0].assets.at(0).browser_download_url, "u");
  EXPECT_TRUE((*ok)[1].assets.empty());

  // A repeated field is an error and not a case of the last one winning, since otherwise two
  // readers could disagree on whether the release is a draft.
  struct Case {
    const char* text;
    const char* error_part;
  } cases[] = {
      {R"([] x)", "Json error: "},
      {R"([{"draft":true,"draft":false}])", "Json error: duplicate field `draft`"},
      {R"([{"assets":[{"name":"a"}]}])", "Json error: missing field `browser_download_url`"},
      {R"([{"draft":"no"}])", "Json error: invalid type"},
      {R"({})", "Json error: invalid type"},
  };
  for (const Case& c : cases) {
    auto r = parse_release_list(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_NE(r.error().find(c.error_part), std::string::npos) << r.error();
  }
}

TEST(ReleaseList, NewestFirstUndatedLastDraftsAndPrereleasesFiltered) {
  // The date doubles as the name of the release's only asset, so the sorted order can be read from
  // the names.
  auto rel = [](const char* date, bool pre = false, bool draft = false) {
    Release r;
    if (date) r.published_at = date;
    r.prerelease = pre;
    r.draft = draft;
    r.assets.push_back({date ? date : "none", ""});
    return r;
  };
  // The draft has the newest date and must be missing from both results. The prerelease appears
  // only when allowed. The two undated releases go last and keep their order from the list.
  std::vector<Release> list = {rel(nullptr), rel("2026-01-01T00:00:00Z"), rel("2026-03-01T00:00:00Z", true),
                               rel(nullptr), rel("2026-02-01T00:00:00Z"), rel("2026-04-01T00:00:00Z", false, true)};
  // The undated releases would otherwise both be called none, and a swap between them would go
  // unseen.
  list[3].assets[0].name = "none2";
  auto names = [](const std::vector<Release>& rs) {
    std::vector<std::string> out;
    for (const Release& r : rs) out.push_back(r.assets[0].name);
    return out;
  };
  EXPECT_EQ(names(releases_to_examine(list, false)),
            (std::vector<std::string>{"2026-02-01T00:00:00Z", "2026-01-01T00:00:00Z", "none", "none2"}));
  EXPECT_EQ(names(releases_to_examine(list, true)),
            (std::vector<std::string>{"2026-03-01T00:00:00Z", "2026-02-01T00:00:00Z", "2026-01-01T00:00:00Z", "none",
                                      "none2"}));
}

// Needs the minisign program on the path. Using its real output checks the decoder against the
// format itself and not against the test's own signer.
TEST(Minisign, SignaturesOfTheRealProgramVerifyAndLegacyOnesAreRefused) {
  velmora_test::TempDir temp("velmora-minisign");
  const std::string dir = temp.path.string();
  auto run = [&](const std::string& cmd) {
    // Input comes from /dev/null, so a prompt gets end of file and can't hang the test.
    return std::system(("cd " + dir + " && " + cmd + " >/dev/null 2>&1 </dev/null").c_str());
  };
  // Two key pairs without a password: a is the trusted one, b the stranger.
  ASSERT_EQ(run("minisign -G -W -p a.pub -s a.key && minisign -G -W -p b.pub -s b.key"), 0);
  ASSERT_EQ(run("printf 'feed bytes\\n' > feed && minisign -S -s a.key -m feed -x hashed.sig -t 'tc'"), 0);
  // -l makes the older kind of signature, over the file itself and not over its hash.
  ASSERT_EQ(run("minisign -S -l -s a.key -m feed -x legacy.sig && minisign -S -s b.key -m feed -x other.sig"), 0);
  auto read = [&](const char* name) { return velmora_test::read_file(dir + "/" + name); };
  auto key = decode_public_key(read("a.pub"));
  ASSERT_TRUE(key) << key.error();
  const std::string feed = read("feed");

  auto sig = decode_signature(read("hashed.sig"));
  ASSERT_TRUE(sig) << sig.error();
  EXPECT_EQ(sig->trusted_comment, "tc");
  // A trusted comment without a file name gives nothing, and it is up to the caller to treat that
  // as a refusal.
  EXPECT_EQ(signed_file_name(sig->trusted_comment), std::nullopt);
  // Without -t the program names the file it signed.
  ASSERT_EQ(run("minisign -S -s a.key -m feed -x named.sig"), 0);
  auto named = decode_signature(read("named.sig"));
  ASSERT_TRUE(named) << named.error();
  EXPECT_EQ(signed_file_name(named->trusted_comment), "feed") << named->trusted_comment;
  EXPECT_TRUE(verify(*key, *named, feed));
  EXPECT_TRUE(verify(*key, *sig, feed));
  EXPECT_FALSE(verify(*key, *sig, feed + " "));
  // The signature covers the trusted comment too. This matters because the name of the signed file
  // is read from it, and an editable comment would let one list pass for another.
  Signature forged = *sig;
  forged.trusted_comment = "tc2";
  EXPECT_FALSE(verify(*key, forged, feed));

  auto legacy = decode_signature(read("legacy.sig"));
  // A legacy signature still decodes. The refusal comes from verify, so the reason given is the
  // kind of signature and not an unreadable text.
  ASSERT_TRUE(legacy) << legacy.error();
  auto r = verify(*key, *legacy, feed);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "legacy signatures are not accepted");

  auto other = decode_signature(read("other.sig"));
  ASSERT_TRUE(other);
  r = verify(*key, *other, feed);
  ASSERT_FALSE(r);
  // A signature by another key is told apart from one that doesn't match, so the message can name
  // the key.
  EXPECT_NE(r.error().find("signed with key"), std::string::npos) << r.error();
}

TEST(Minisign, UnreadableSignatureTexts) {
  // Too few lines, data that isn't base64, and a third line without the trusted comment label must
  // each fail to decode.
  for (const char* text : {"", "one line", "untrusted comment: a\n!!!\ntrusted comment: b\nAAAA\n",
                           "untrusted comment: a\nRUQ=\nnot trusted\nAAAA\n"})
    EXPECT_FALSE(decode_signature(text)) << text;
}

class FeedTest : public ::testing::Test {
 protected:
  Forge forge;
  velmora_test::LogCapture log{LogLevel::Warn};
  std::vector<std::string> warnings() const { return log.messages(std::string(kSourceLog)); }

  // Publishes the current state of forge.releases and reads it with a new source, so a test only
  // has to edit the list and call this again.
  Result<ReleaseFeed> feed(bool allow_prerelease = false, HttpOptions http = {},
                           const std::string& channel = "stable") {
    forge.publish();
    ReleaseSource source(forge.base(), key_of(forge.key), allow_prerelease, http);
    return source.get_release_feed(channel);
  }
  // The package needs no file on the server, since reading a feed fetches lists and signatures but
  // no packages.
  static std::string one(const std::string& version) {
    return Forge::feed_text({Forge::package("velmora", version, "velmora-" + version + ".tar", "x")});
  }
};

TEST_F(FeedTest, AssetNamesMatchWhateverTheirCase) {
  J r{{"published_at", "2026-01-01T00:00:00Z"}, {"assets", J::array()}};
  std::string text = one("1.0.0");
  r["assets"].push_back(forge.asset("Releases.Stable.JSON", text));
  // The signed file name is compared without regard to case as well: the signature names
  // releases.Stable.json, and the asset is spelled differently.
  r["assets"].push_back(
      forge.asset("RELEASES.STABLE.json.MiniSig", forge.key.sign(text, false, "file:releases.Stable.json")));
  forge.releases.push_back(r);
  auto f = feed();
  ASSERT_TRUE(f) << f.error();
  EXPECT_EQ(versions(*f), std::vector<std::string>{"1.0.0"});
}

// The packages of every verified release end up in one feed, in the order of their releases. Of
// the two undated ones, 0.9.0 was listed first and stays first.
TEST_F(FeedTest, AllVerifiedFeedsNewestFirstUndatedLast) {
  forge.add_release(one("0.9.0"), nullptr);
  forge.add_release(one("1.0.0"), "2026-01-01T00:00:00Z");
  forge.add_release(one("0.8.0"), nullptr);
  forge.add_release(one("1.1.0"), "2026-02-01T00:00:00Z");
  auto f = feed();
  ASSERT_TRUE(f) << f.error();
  EXPECT_EQ(versions(*f), (std::vector<std::string>{"1.1.0", "1.0.0", "0.9.0", "0.8.0"}));
}

TEST_F(FeedTest, DraftsAlwaysAndPrereleasesUnlessAllowedAreIgnored) {
  forge.add_release(one("1.0.0"), "2026-01-01T00:00:00Z");
  forge.add_release(one("1.1.0-beta.1"), "2026-02-01T00:00:00Z", true);
  // The draft has the newest date and the highest version, so it would lead both results if it
  // weren't dropped.
  forge.add_release(one("1.2.0"), "2026-03-01T00:00:00Z", false, true);
  auto stable = feed(false);
  ASSERT_TRUE(stable) << stable.error();
  EXPECT_EQ(versions(*stable), std::vector<std::string>{"1.0.0"});
  auto pre = feed(true);
  ASSERT_TRUE(pre) << pre.error();
  EXPECT_EQ(versions(*pre), (std::vector<std::string>{"1.1.0-beta.1", "1.0.0"}));
}

// One release has a list but no signature, the other has a list for the beta channel only. Both
// are ordinary states for a release, so there is neither an error nor a warning.
TEST_F(FeedTest, ReleasesWithoutAFeedOrSignatureAreSkippedSilently) {
  J r{{"published_at", "2026-01-01T00:00:00Z"},
      {"assets", J::array({forge.asset("releases.stable.json", one("2.0.0"))})}};
  forge.releases.push_back(r);
  forge.add_release(one("1.0.0"), "2025-01-01T00:00:00Z", false, false, "beta");
  auto f = feed();
  ASSERT_TRUE(f) << f.error();
  EXPECT_TRUE(f->assets.empty());
  EXPECT_TRUE(warnings().empty());
}

TEST_F(FeedTest, EmptyListIsAnEmptyFeed) {
  auto f = feed();
  ASSERT_TRUE(f) << f.error();
  EXPECT_TRUE(f->assets.empty());
}

// Each case puts one broken release on the server, first alone and then beside a good one. Alone
// it has to be an error, because an empty feed would look like being up to date.
TEST_F(FeedTest, FeedsThatDoNotVerifyAreIgnoredWithAWarning) {
  auto other = velmora_test::TestKey::make();
  struct Case {
    const char* name;
    std::function<void(Forge&)> add;
    const char* error_part;
  } cases[] = {
      {"another key",
       [&](Forge& f) { f.add_release(one("3.0.0"), "2026-05-01T00:00:00Z", false, false, "stable", &other); },
       "bad signature: signed with key"},
      {"legacy",
       [](Forge& f) { f.add_release(one("3.0.0"), "2026-05-01T00:00:00Z", false, false, "stable", nullptr, true); },
       "bad signature: legacy signatures are not accepted"},
      {"tampered",
       [](Forge& f) {
         J& r = f.add_release(one("3.0.0"), "2026-05-01T00:00:00Z");
         // The signature made for the 3.0.0 list stays in place beside a list that says 3.0.1.
         r["assets"][0] = f.asset("releases.stable.json", one("3.0.1"));
       },
       "bad signature: the signature does not match"},
      // The issue's case: a list signed for the beta channel served as the stable one.
      {"another channel's list",
       [](Forge& f) {
         // Signed by the right key and matching the text. Only the file name in the trusted
         // comment shows that the list belongs to another channel.
         f.add_release(one("3.0.0-beta.1"), "2026-05-01T00:00:00Z", false, false, "stable", nullptr, false,
                       "releases.beta.json");
       },
       "bad signature: it is for releases.beta.json, not releases.stable.json"},
      {"no file named",
       [](Forge& f) {
         J& r = f.add_release(one("3.0.0"), "2026-05-01T00:00:00Z");
         // The signature itself is valid, but its trusted comment has no file entry. Without a
         // name the channel can't be checked, so it is refused.
         r["assets"][1] = f.asset("releases.stable.json.minisig", f.key.sign(one("3.0.0"), false, "timestamp:0"));
       },
       "bad signature: it names no file, not releases.stable.json"},
      {"garbage signature",
       [](Forge& f) {
         J& r = f.add_release(one("3.0.0"), "2026-05-01T00:00:00Z");
         r["assets"][1] = f.asset("releases.stable.json.minisig", "hello");
       },
       "unreadable signature: "},
      {"unreadable list",
       [](Forge& f) {
         // The trailing text is part of what gets signed, so the signature holds and the failure
         // comes from parsing.
         std::string text = one("3.0.0") + " trailing";
         J& r = f.add_release(text, "2026-05-01T00:00:00Z");
         (void)r;
       },
       "unreadable list: "},
      {"feed download fails",
       [](Forge& f) {
         J& r = f.add_release(one("3.0.0"), "2026-05-01T00:00:00Z");
         // The signature can still be fetched. A list that is announced but can't be read is a
         // failure, unlike one that isn't there.
         r["assets"][0] = f.asset("releases.stable.json", "", 404);
       },
       "returned error: 404"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    forge.releases = J::array();
    // The exact count of one warning below holds only if the messages of the previous case are
    // gone.
    log.clear();
    c.add(forge);
    // Alone, the failure is the check's error, never "up to date".
    auto alone = feed();
    ASSERT_FALSE(alone);
    EXPECT_NE(alone.error().find(c.error_part), std::string::npos) << alone.error();
    EXPECT_EQ(alone.error().rfind("update list " + forge.server.url("/files/"), 0), 0u) << alone.error();
    ASSERT_EQ(warnings().size(), 1u);
    // The log gets the same text as the caller, including the address of the list.
    EXPECT_EQ(warnings()[0], alone.error());
    // Beside a verified release, only the verified packages come back.
    forge.add_release(one("1.0.0"), "2026-01-01T00:00:00Z");
    auto mixed = feed();
    ASSERT_TRUE(mixed) << mixed.error();
    EXPECT_EQ(versions(*mixed), std::vector<std::string>{"1.0.0"});
  }
}

TEST_F(FeedTest, TrailingWhiteSpaceIsFineOtherCharactersFailTheCheck) {
  forge.add_release(one("1.0.0"), "2026-01-01T00:00:00Z");
  // Set on the server directly, because feed() would publish the list again without the added
  // characters.
  forge.server.set(Forge::list_target(), forge.releases.dump() + " \t\r\n");
  ReleaseSource source(forge.base(), key_of(forge.key), false);
  auto f = source.get_release_feed("stable");
  ASSERT_TRUE(f) << f.error();
  EXPECT_EQ(f->assets.size(), 1u);
  forge.server.set(Forge::list_target(), forge.releases.dump() + "\n,");
  f = source.get_release_feed("stable");
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error().rfind("Json error: ", 0), 0u) << f.error();
}

TEST_F(FeedTest, AListThatCannotBeReadFailsWithItsAddress) {
  const std::string list_url = forge.server.url(Forge::list_target());
  // A reply is the status, the body and a delay in milliseconds. The time-out case waits 1500
  // against the 500 allowed below. The oversized body is two bytes over the limit, because the
  // brackets come on top of kMaxTextBytes spaces.
  struct Case {
    const char* name;
    velmora_test::LoopbackServer::Reply reply;
    const char* error_part;
  } cases[] = {
      {"404", {404, "{}", 0}, "The requested URL returned error: 404"},
      {"500", {500, "[]", 0}, "returned error: 500"},
      {"redirect on plain http", {302, "[]", 0}, "answered with status 302"},
      {"over 10 MiB", {200, "[" + std::string(kMaxTextBytes, ' ') + "]", 0}, "larger than 10485760 bytes"},
      {"not UTF-8", {200, "[{\"tag\":\"\xff\xfe\"}]", 0}, "not UTF-8"},
      {"time-out", {200, "[]", 1500}, "timed out"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    forge.server.set(Forge::list_target(), c.reply);
    ReleaseSource source(forge.base(), key_of(forge.key), false, HttpOptions{std::chrono::milliseconds(500)});
    auto f = source.get_release_feed("stable");
    ASSERT_FALSE(f);
    // The address comes first in the message, so a failure can be traced to the list and not to a
    // file of one release.
    EXPECT_EQ(f.error().rfind(list_url + ": ", 0), 0u) << f.error();
    EXPECT_NE(f.error().find(c.error_part), std::string::npos) << f.error();
  }
  // Exactly at the limit is still read.
  forge.server.set(Forge::list_target(), "[" + std::string(kMaxTextBytes - 2, ' ') + "]");
  ReleaseSource source(forge.base(), key_of(forge.key), false);
  EXPECT_TRUE(source.get_release_feed("stable"));
}

TEST_F(FeedTest, AtMostTwentyOneRequestsPerCheck) {
  // One request for the release list and two for each of the ten releases examined, list and
  // signature, make 21. The other four of the 14 are left out, which limits the cost of a check
  // when a repository has many releases.
  for (int i = 0; i < 14; ++i) forge.add_release(one("1.0." + std::to_string(i)), "2026-01-01T00:00:00Z");
  // Only requests made by the check itself may be counted.
  forge.server.clear_requests();
  auto f = feed();
  ASSERT_TRUE(f) << f.error();
  // This server ignores the page size; the check still reads one page.
  EXPECT_EQ(forge.server.requests().size(), 21u);
  EXPECT_EQ(f->assets.size(), 10u);
  EXPECT_EQ(forge.server.requests().front(), Forge::list_target());
}

TEST(Http, OnlyHttpsOrLoopbackHttp) {
  HttpClient http;
  auto r = http.get_text("http://example.org/x", "application/json");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "only https addresses are allowed");
  // Loopback is an exception for plain http only, so another scheme to the same host is still
  // refused.
  r = http.get_text("ftp://127.0.0.1/x", "application/json");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "only https addresses are allowed");
  r = http.get_text("file:///etc/passwd", "");
  ASSERT_FALSE(r);
}

}  // namespace
}  // namespace velmora::updates
