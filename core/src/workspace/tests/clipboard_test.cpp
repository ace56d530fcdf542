/*
 * Checks how pasted or copied content turns into work: which lines of a text name real files or
 * folders, what a whole clipboard amounts to, and which text is sent on. The path tests use real
 * entries in temporary folders. The first classification table passes in its own predicates for
 * "exists" and "is a link", so its rows can name paths that aren't on disk; a second one repeats
 * the job with the default predicates. The last table covers a number field that falls back to a
 * fixed value.
 */
#include <filesystem>
#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "workspace/clipboard.h"

namespace velmora::workspace {
namespace {

namespace fs = std::filesystem;

// The expected results depend on what is on disk, so each test gets its own folder holding one
// subfolder and two files, with a space in some of the names.
class PathsInText : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id separates test programs running at once, and the test name separates tests
    // within one run. Without both, one TearDown could delete files another test still needs.
    dir_ = fs::temp_directory_path() / ("velmora-paths-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_ / "a folder");
    std::ofstream(dir_ / "talk.mp3") << "x";
    std::ofstream(dir_ / "my talk.mp3") << "x";
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string p(const std::string& name) const { return (dir_ / name).string(); }
  fs::path dir_;
};

TEST_F(PathsInText, LinesOfPathsAndFileUrls) {
  std::string text = "file://" + p("talk.mp3") + "\r\n" + p("talk.mp3") + "\n";
  // The same file comes back twice: order and duplicates are kept, and both the scheme and the
  // carriage return are gone.
  EXPECT_EQ(paths_in_text(text), (std::vector<std::string>{p("talk.mp3"), p("talk.mp3")}));
}

TEST_F(PathsInText, SkipsWhatNamesNoEntry) {
  // A bare scheme, a relative path, a web link, an absolute path with no entry and a blank line
  // are each dropped without an error.
  std::string text = "file://\nrelative/talk.mp3\nhttps://example.com/x\n" + p("missing.mp3") + "\n\n";
  EXPECT_TRUE(paths_in_text(text).empty());
}

TEST_F(PathsInText, FolderWithSpacesAroundIt) {
  // Tabs and the no-break space are trimmed from the ends only; the space inside the folder's name
  // must survive.
  std::string text = " \t" + p("a folder") + "\u00a0  \n";
  EXPECT_EQ(paths_in_text(text), (std::vector<std::string>{p("a folder")}));
}

TEST_F(PathsInText, LiteralFirstThenPercentDecoded) {
  // A file whose real name holds "%20" is found as it stands.
  std::ofstream(dir_ / "odd%20name.mp3") << "x";
  std::string escaped_dir = p("");
  // No file is called "my%20talk.mp3", so the decoded name is tried and found. "odd%20name.mp3"
  // exists literally; decoding it first would look for "odd name.mp3" and lose it. Decoding also
  // applies without a scheme, as the folder shows, and "%zz" matches nothing either way.
  std::string text = "file://" + p("my%20talk.mp3") + "\nfile://" + p("odd%20name.mp3") + "\n" + p("a%20folder") +
                     "\n" + p("bad%zz.mp3");
  EXPECT_EQ(paths_in_text(text), (std::vector<std::string>{p("my talk.mp3"), p("odd%20name.mp3"), p("a folder")}));
}

TEST(WithoutFileTokens, DropsFileSchemeTokensOnly) {
  // The scheme is matched in either case, and only the token goes: the spaces on both sides of it
  // stay in the result.
  EXPECT_EQ(without_file_tokens("file:///missing.mp3 https://a.example/x FILE:/y"), " https://a.example/x ");
  // "file:" counts only at the start of a token, so "profile:x" is left whole.
  EXPECT_EQ(without_file_tokens("profile:x filed"), "profile:x filed");
}

// A stand-in for the core link test and splitter: tokens with a scheme.
PasteTests fake_tests(std::set<std::string> existing = {}) {
  PasteTests t;
  // The set is captured by value because the function outlives the parameter.
  t.exists = [existing](const std::string& path) { return existing.count(path) > 0; };
  t.has_links = [](std::string_view s) { return s.find("https://") != std::string_view::npos; };
  // Tells "none" from "some" and no more: two links in one text still count as 1.
  t.count_inputs = [](std::string_view s) { return s.find("://") != std::string_view::npos ? 1u : 0u; };
  return t;
}

TEST(ClassifyClipboard, Table) {
  using K = PasteDecision::Kind;
  struct Case {
    const char* what;
    // Filled as a list of texts followed by a list of paths, so a row can offer either or both.
    ClipboardContents clip;
    K kind;
    std::vector<std::string> paths;
    std::string text;
  } cases[] = {
      {"nothing on it", {}, K::Nothing, {}, ""},
      {"two file urls from a file manager",
       {{"file:///m/a.mp3\nfile:///m/b.mp3"}, {"/m/a.mp3", "/m/b.mp3"}},
       K::AddFiles,
       {"/m/a.mp3", "/m/b.mp3"},
       ""},
      {"a path per line", {{"/m/a.mp3\n/m/b.mp3\n"}, {}}, K::AddFiles, {"/m/a.mp3", "/m/b.mp3"}, ""},
      {"hello", {{"hello"}, {}}, K::NoLinks, {}, ""},
      {"blank", {{"  \n\t "}, {}}, K::Nothing, {}, ""},
      {"links",
       {{"https://a.example/1\n", "https://b.example/2"}, {}},
       K::AddFromText,
       {},
       "https://a.example/1\nhttps://b.example/2"},
      {"a file url naming nothing is no web link", {{"file:///gone.mp3"}, {}}, K::NoLinks, {}, ""},
      {"a link beside a missing file url",
       {{"file:///gone.mp3 https://a.example/1"}, {}},
       K::AddFromText,
       {},
       "https://a.example/1"},
  };
  for (const Case& c : cases) {
    // Only these two paths exist for each row, which is why gone.mp3 never becomes a file to add.
    PasteDecision d = classify_clipboard(c.clip, fake_tests({"/m/a.mp3", "/m/b.mp3"}));
    EXPECT_EQ(d.kind, c.kind) << c.what;
    EXPECT_EQ(d.paths, c.paths) << c.what;
    EXPECT_EQ(d.text, c.text) << c.what;
  }
}

TEST(TrimUnicodeSpace, BothEnds) {
  EXPECT_EQ(trim_unicode_space("\u3000\u2003 x y\u00a0\u2029"), "x y");
  EXPECT_EQ(trim_unicode_space(" \n "), "");
  // In UTF-8 the last byte of "é" is also the last byte of U+2029, so trimming has to go by whole
  // characters, not by single bytes.
  EXPECT_EQ(trim_unicode_space("é"), "é");
}

}  // namespace
}  // namespace velmora::workspace

namespace velmora::workspace {
namespace {

TEST(ClassifyClipboard, WithTheCoreLinkTests) {
  using K = PasteDecision::Kind;
  struct Case {
    const char* text;
    K kind;
    std::string sent;
  } cases[] = {
      {"hello", K::NoLinks, ""},
      {"hello world", K::NoLinks, ""},
      {"https://a.example/1\nhttps://b.example/2", K::AddFromText, "https://a.example/1\nhttps://b.example/2"},
      {"youtu.be/abc", K::AddFromText, "youtu.be/abc"},
      {"file:///nowhere/at/all.mp3", K::NoLinks, ""},
      {"FILE:///nowhere.mp3 https://a.example/1", K::AddFromText, "https://a.example/1"},
  };
  for (const Case& c : cases) {
    // Unlike the fake predicates, the default ones take "youtu.be/abc" as a link though it has no
    // scheme. A file token is removed before the text is sent, whatever its case.
    PasteDecision d = classify_clipboard({{c.text}, {}}, default_paste_tests());
    EXPECT_EQ(d.kind, c.kind) << c.text;
    EXPECT_EQ(d.text, c.sent) << c.text;
  }
}

TEST(SortFilesToAdd, FoldersAndSideFilesAreReported) {
  auto dir = std::filesystem::temp_directory_path() / ("velmora-sort-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "folder");
  std::ofstream(dir / "a.mp3") << "x";
  // The folder is not an error for the whole call: the file still comes through, and the folder
  // yields one message.
  FilesToAdd got = sort_files_to_add({(dir / "a.mp3").string(), (dir / "folder").string()});
  EXPECT_EQ(got.files, (std::vector<std::string>{(dir / "a.mp3").string()}));
  EXPECT_EQ(got.messages.size(), 1u);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace velmora::workspace

#include "workspace/context_input.h"

namespace velmora::workspace {
namespace {

// The largest value kept is 18446744073709551615, the top of an unsigned 64-bit integer; one more
// gives the fallback, 65536. One leading plus and leading zeros are accepted and dropped, so
// "+007" becomes "7". A space, a minus, a comma or a second plus rejects the whole text.
TEST(CustomContextText, UnsignedNumbersOnly) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"18446744073709551615", "18446744073709551615"},
      {"18446744073709551616", "65536"},
      {"99999999999999999999", "65536"},
      {"", "65536"},
      {"+", "65536"},
      {"+007", "7"},
      {"0", "0"},
      {"32768", "32768"},
      {" 5", "65536"},
      {"-1", "65536"},
      {"1,000", "65536"},
      {"++1", "65536"},
  };
  for (const Case& c : cases) EXPECT_EQ(custom_context_text(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace velmora::workspace
