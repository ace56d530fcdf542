/*
 * Pins the path helpers with pairs of input and expected text. Most results follow from the text
 * alone; only the relative cases of abs_path depend on the working folder of the process.
 */
#include <gtest/gtest.h>

#include "base/filepath.h"
#include "base/os.h"

using namespace base;

TEST(FilePath, CleanPath) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Leading ".." parts stay in a relative path, since nothing before them can be cancelled, but
  // vanish at the root: "../../a/.." gives "../..", while "/../../a" gives "/a". Three dots are an
  // ordinary name.
  const Case cases[] = {
      {"", "."},
      {"/", "/"},
      {"////", "/"},
      {"a/b/", "a/b"},
      {"a//b///c", "a/b/c"},
      {"./a/./b/.", "a/b"},
      {".", "."},
      {"/..", "/"},
      {"/../../a", "/a"},
      {"/a/../..", "/"},
      {"..", ".."},
      {"../..", "../.."},
      {"../../a/..", "../.."},
      {"a/../..", ".."},
      {"a/b/../c", "a/c"},
      {"a/..", "."},
      {"/.../a", "/.../a"},
      {"a/.../..", "a"},
      {"/home/u/.local/bin", "/home/u/.local/bin"},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_path(c.in), c.out) << c.in;
}

TEST(FilePath, BaseName) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"", "."},    {"/", "/"},      {"///", "/"}, {"name", "name"},
      {"a/b", "b"}, {"a/b///", "b"}, {"/a", "a"},  {"/x/talk.mp3", "talk.mp3"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base_name(c.in), c.out) << c.in;
    EXPECT_EQ(filepath_base(c.in), c.out) << c.in;
  }
}

TEST(FilePath, DirNameExtensionJoin) {
  EXPECT_EQ(dir_name("/a/b/c.txt"), "/a/b");
  EXPECT_EQ(dir_name("c.txt"), ".");
  EXPECT_EQ(dir_name("/c"), "/");
  // The trailing slash ends the folder part, so the cut falls after b, not before it.
  EXPECT_EQ(dir_name("a/b/"), "a/b");
  EXPECT_EQ(extension("/a/talk.16k.wav"), ".wav");
  EXPECT_EQ(extension("/a.b/c"), "");
  EXPECT_EQ(extension("c."), ".");
  // Empty parts are skipped and the joined text is cleaned, so b and ".." cancel out. With nothing
  // but empty parts the result stays empty and does not become ".".
  EXPECT_EQ(filepath_join({"a", "", "b/", "../c"}), "a/c");
  EXPECT_EQ(filepath_join({"", ""}), "");
  EXPECT_EQ(filepath_join({"/tmp", "x*"}), "/tmp/x*");
  EXPECT_EQ(filepath_join(std::vector<std::string>{"/", "a", "/b"}), "/a/b");
  EXPECT_EQ(join_path(std::string("/home/u"), ".config", "velmora"), "/home/u/.config/velmora");
  EXPECT_TRUE(is_abs("/x"));
  EXPECT_FALSE(is_abs("x"));
}

TEST(FilePath, AbsPath) {
  // An absolute path is cleaned without asking for the working folder.
  EXPECT_EQ(*abs_path("/a/./b/../c//"), "/a/c");
  auto wd = getwd();
  ASSERT_TRUE(wd.ok());
  EXPECT_EQ(*abs_path(""), *wd);
  EXPECT_EQ(*abs_path("x/../y/z"), clean_path(*wd + "/y/z"));
  EXPECT_EQ(*abs_path("."), *wd);
}
