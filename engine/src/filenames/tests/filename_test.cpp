/*
 * Checks slug and split_ext with tables of inputs, and the numbered-name search against real files
 * in a temporary folder. The FirstFree tests occupy names by creating files or links, then compare
 * the path that comes back. Where a lost race, a certain error or a cancel is needed, they call
 * first_free directly with an action that returns a chosen error.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <set>
#include <thread>

#include "base/os.h"
#include "filenames/filename.h"
#include "temp_env.h"

using namespace filenames;

// Characters with no ASCII form act as separators: in "Мир 2024" the Cyrillic letters are dropped
// because nothing precedes them, leaving "2024", while "Привет мир" keeps nothing and falls back
// to "transcript".
TEST(Slug, Table) {
  struct Case {
    std::string title;
    std::string want;
  };
  const Case cases[] = {
      {"Hello, World!", "hello-world"},
      {" - Über die Straße — Teil 2 - ", "uber-die-strasse-teil-2"},
      {"İstanbul", "istanbul"},
      {"Æon", "aeon"},
      {"Œuvre", "oeuvre"},
      {"ÀÉÎÕÜ Çà", "aeiou-ca"},
      {"Łódź Ħ", "lodz-h"},
      {"!!! ... ???", "transcript"},
      {"", "transcript"},
      {"Привет мир", "transcript"},
      {"Мир 2024", "2024"},
      {"a×b", "a-b"},  // the multiplication sign is no letter
      {"ðþŋ x", "x"},
      {"../../etc/passwd", "etc-passwd"},
      {"a/b\\c", "a-b-c"},
      {"bad\xff\xfe"
       "bytes",
       "bad-bytes"},
      {"ΣΊΣΥΦΟΣ", "transcript"},
      {"under_score", "under-score"},
  };
  for (const auto& c : cases) EXPECT_EQ(slug(c.title), c.want) << c.title;
}

TEST(Slug, Length) {
  std::string s81(81, 'a');
  EXPECT_EQ(slug(s81), std::string(80, 'a'));
  // The 80-byte cut falls right after the "-" for the space, so the result is 79 letters and not
  // 80.
  EXPECT_EQ(slug(std::string(79, 'b') + " c"), std::string(79, 'b'));
  // ß folds to two letters, which count towards the 80.
  std::string sharp;
  // 41 times two letters is 82, two more than fit.
  for (int i = 0; i < 41; ++i) sharp += "ß";
  EXPECT_EQ(slug(sharp), std::string(80, 's'));
  // The hyphens leave nothing and yield the fallback name; the 500 letters are cut to 80. Both
  // ends of the length range are covered.
  for (const std::string& t : {std::string(300, '-'), std::string(500, 'x')}) {
    std::string s = slug(t);
    EXPECT_GE(s.size(), 1u);
    EXPECT_LE(s.size(), 80u);
  }
}

TEST(SplitExt, Cases) {
  struct Case {
    const char* path;
    const char* base;
    const char* ext;
  };
  // Covers names with several dots, a trailing dot, only an extension, and paths whose last
  // element is empty or "..", which are returned whole with no extension.
  const Case cases[] = {
      {"/t/talk.md", "/t/talk", ".md"},
      {"/t/a.tar.gz", "/t/a.tar", ".gz"},
      {"/t/file.", "/t/file", "."},
      {"/t/.md", "/t/", ".md"},
      {".md", "", ".md"},
      {"/t/notes", "/t/notes", ""},
      {"", "", ""},
      {"/", "/", ""},
      {"/t/..", "/t/..", ""},
      {"/t.d/notes", "/t.d/notes", ""},
      {"talk.tldr.md", "talk.tldr", ".md"},
  };
  for (const auto& c : cases) {
    auto [base, ext] = split_ext(c.path);
    EXPECT_EQ(base, c.base) << c.path;
    EXPECT_EQ(ext, c.ext) << c.path;
  }
}

// Each test gets its own TempEnv, so files left by one test cannot take names in another.
class FirstFree : public ::testing::Test {
 protected:
  velmora_test::TempEnv env;
  std::string t(const std::string& name) { return env.path("t/" + name); }
  void touch(const std::string& name) { velmora_test::write_file(t(name), ""); }
};

TEST_F(FirstFree, ExistingVariantsAndFurtherSuffixes) {
  touch("talk.md");
  auto a = create_free(t("talk.md"), {});
  ASSERT_TRUE(a.ok()) << a.error().text();
  EXPECT_EQ(a->path, t("talk-2.md"));
  EXPECT_TRUE(a->file.is_open());
  struct stat st {};
  ASSERT_EQ(::stat(a->path.c_str(), &st), 0);
  // 0644 has none of the bits in 0022, so exactly 0644 is expected; a stricter umask in the test's
  // environment would make this fail.
  EXPECT_EQ(st.st_mode & 0777, 0644u & ~0022u);

  // Only the audio of number 1 exists: number 1 is taken all the same.
  touch("song.16k.wav");
  auto b = create_free(t("song.md"), {".16k.wav", ".m4a"});
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(b->path, t("song-2.md"));
  // Now song.16k.wav takes number 1, the song.md call above took 2 with song-2.md, and this file
  // takes 3, which leaves 4.
  touch("song-3.m4a");
  auto c = create_free(t("song.md"), {".16k.wav", ".m4a"});
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(c->path, t("song-4.md"));

  // Without an extension the number goes at the very end of the name.
  auto n1 = create_free(t("notes"), {});
  auto n2 = create_free(t("notes"), {});
  ASSERT_TRUE(n1.ok() && n2.ok());
  EXPECT_EQ(n1->path, t("notes"));
  EXPECT_EQ(n2->path, t("notes-2"));
}

TEST_F(FirstFree, DanglingSymlinkIsTaken) {
  // create_free does not make the folder, so something is put into t/ first.
  touch("keep");
  ASSERT_EQ(::symlink(t("missing-target").c_str(), t("talk.md").c_str()), 0);
  auto r = create_free(t("talk.md"), {});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->path, t("talk-2.md"));
  // Nothing was created through the link.
  EXPECT_FALSE(base::exists(t("missing-target")));
}

TEST_F(FirstFree, ThreadsGetDifferentFiles) {
  touch("keep");
  constexpr int kThreads = 8, kEach = 10;
  // One slot per creation: thread 3 writes its fifth path (j = 4) to 3 * 10 + 4 = 34. No two
  // threads share a slot, so the vector needs no lock and is read only after the joins.
  std::vector<std::string> got(kThreads * kEach);
  // Holds the threads back until all are started, so that they really compete for the same names.
  std::atomic<bool> go{false};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // `i` is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([&, i] {
      while (!go) std::this_thread::yield();
      for (int j = 0; j < kEach; ++j) {
        auto r = create_free(t("race.md"), {".wav"});
        if (!r.ok()) {
          ++failures;
          continue;
        }
        got[i * kEach + j] = r->path;
      }
    });
  }
  go = true;
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures, 0);
  std::set<std::string> unique(got.begin(), got.end());
  // A name handed out twice would make the set smaller than the 80 slots.
  EXPECT_EQ(unique.size(), got.size());
  EXPECT_TRUE(unique.count(t("race.md")));
  // A number is passed over only when its file exists, so 80 creations fill race.md to race-80.md
  // without a gap.
  EXPECT_TRUE(unique.count(t("race-80.md")));
}

TEST_F(FirstFree, RaceBetweenPreTestAndActionTakesTheNextNumber) {
  touch("keep");
  int calls = 0;
  // The first call creates the candidate itself and then reports EEXIST, as an exclusive open
  // would after losing the race. The search must go on to number 2 and not give up.
  auto r = first_free(base::Context::background(), t("x.md"), {}, [&](const std::string& candidate) -> base::Status {
    ++calls;
    if (calls == 1) {
      // Someone else wins number 1 after the pre-test.
      velmora_test::write_file(candidate, "");
      return base::path_error("open", candidate, EEXIST);
    }
    return base::ok();
  });
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, t("x-2.md"));
  EXPECT_EQ(calls, 2);
}

TEST_F(FirstFree, ExhaustionOtherErrorsAndCancel) {
  // Touches no file, so each of the 10000 numbers passes the pre-test and is refused by the
  // action.
  auto always_taken = [](const std::string& c) -> base::Status { return base::path_error("open", c, EEXIST); };
  auto r = first_free(base::Context::background(), "/t/talk.md", {}, always_taken);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "no free file name for /t/talk.md after 10000 tries");

  int calls = 0;
  auto other = first_free(base::Context::background(), "/t/talk.md", {}, [&](const std::string& c) -> base::Status {
    ++calls;
    return base::path_error("open", c, EACCES);
  });
  ASSERT_FALSE(other.ok());
  // EACCES is not an already-exists error, so the search ends after one call and passes the error
  // on unchanged.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(other.error().text(), "open /t/talk.md: permission denied");

  auto [ctx, cancel] = base::Context::with_cancel(base::Context::background());
  cancel();
  // The context is done before the search starts; the action still runs for number 1, and its
  // EEXIST leads to the check that returns Canceled in place of trying number 2.
  auto canceled = first_free(ctx, "/t/talk.md", {}, always_taken);
  ASSERT_FALSE(canceled.ok());
  EXPECT_TRUE(canceled.error().is(base::kind::Canceled));

  // create_free's own error: "open <candidate>" over the system error.
  auto denied = create_free(env.path("no/such/folder/x.md"), {});
  ASSERT_FALSE(denied.ok());
  EXPECT_EQ(denied.error().text(), "open " + env.path("no/such/folder/x.md") + ": no such file or directory");
  EXPECT_FALSE(is_already_exists(denied.error()));
  // The EEXIST sits in the cause, so this passes only if the whole chain is searched.
  EXPECT_TRUE(is_already_exists(base::Error::wrap("ctx", base::path_error("open", "x", EEXIST))));
}

TEST_F(FirstFree, EveryNumberTaken) {
  touch("talk.md");
  // With talk.md as number 1 this fills all 10000 names, so here the pre-test turns down each
  // candidate and no open is tried.
  for (int n = 2; n <= 10000; ++n) {
    int fd = ::creat(t("talk-" + std::to_string(n) + ".md").c_str(), 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  auto r = create_free(t("talk.md"), {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "no free file name for " + t("talk.md") + " after 10000 tries");
  // Freeing the highest number shows that the limit is inclusive: 10000 itself is still tried.
  ASSERT_EQ(::unlink(t("talk-10000.md").c_str()), 0);
  auto last = create_free(t("talk.md"), {});
  ASSERT_TRUE(last.ok());
  EXPECT_EQ(last->path, t("talk-10000.md"));
}

TEST_F(FirstFree, MoveToFree) {
  touch("talk.16k.wav");
  std::string src = velmora_test::write_file(env.path("work/audio.wav"), "RIFF");
  // The wanted path splits into talk.16k and .wav, so the further suffix is looked up as
  // talk.16k.md.
  auto r = move_to_free(base::Context::background(), t("talk.16k.wav"), {".md"}, src);
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(*r, t("talk.16k-2.wav"));  // the number goes before the last extension
  EXPECT_EQ(velmora_test::read_file(*r), "RIFF");
  EXPECT_FALSE(base::exists(src));
  // The source was moved away above, so the move fails with an error that is not about a taken
  // name, and no further number is tried.
  auto missing = place_file(base::Context::background(), t("gone.wav"), {}, src);
  EXPECT_FALSE(missing.ok());
}

TEST_F(FirstFree, TranscriptPath) {
  auto r = transcript_path(env.path("new/folder"), "Über uns: Teil 1", "md", {".16k.wav"});
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->path, env.path("new/folder/uber-uns-teil-1.md"));
  struct stat st {};
  ASSERT_EQ(::stat(env.path("new/folder").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // The same title finds its first file in place and gets "-2"; the trailing slash on the folder
  // must not show up doubled in the path.
  auto again = transcript_path(env.path("new/folder") + "/", "Über uns: Teil 1", "md", {});
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->path, env.path("new/folder/uber-uns-teil-1-2.md"));
  // A title cannot leave the folder.
  auto evil = transcript_path(env.path("new/folder"), "../../../etc/passwd", "txt", {});
  // slug turns dots and slashes into separators and drops the leading ones, so only "etc-passwd"
  // is left.
  ASSERT_TRUE(evil.ok());
  EXPECT_EQ(evil->path, env.path("new/folder/etc-passwd.txt"));
  // The folder cannot be made under a file.
  velmora_test::write_file(env.path("plain"), "");
  // mkdir_all fails before any file is created, and the error names the plain file that blocks the
  // way, not the folder asked for.
  auto bad = transcript_path(env.path("plain/sub"), "x", "md", {});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().text(), "mkdir " + env.path("plain") + ": not a directory") << bad.error().text();
}
