/*
 * Checks how program names become paths and how the PATH handed to children is held, extended and
 * placed in their environment. The child PATH and the tool folder belong to the whole process, so
 * the fixture resets both around its tests. The path tests lay files in a temporary tree, set the
 * child PATH and compare resolve_program with locate_tool, which agree on plain names but differ
 * on names with a slash. Whole strings are compared, so the exact error wording is pinned too.
 */
#include "execx/execx.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "temp_env.h"

using velmora_test::TempEnv;

namespace {

class PathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // env is a member, so it is built before SetUp runs, and the reset leaves the child PATH
    // following the environment that env arranged.
    execx::reset_child_path();
    execx::set_tool_folder("");
  }
  void TearDown() override {
    execx::reset_child_path();
    execx::set_tool_folder("");
  }
  TempEnv env;
};

// Folds success and failure into one string. The "ok:" prefix keeps a found path from passing as
// an error text, and a mismatch prints either outcome in full.
std::string err(const base::Result<std::string>& r) { return r.ok() ? "ok:" + *r : r.error().text(); }

}  // namespace

TEST_F(PathTest, ResolveAndLocate) {
  std::string tool = env.add_tool("mytool", "#!/bin/sh\nexit 0\n");
  velmora_test::write_file(env.path("noexec/mytool2"), "x", 0644);
  std::filesystem::create_directories(env.path("dirs/mytool3"));
  velmora_test::write_file(env.path("later/mytool3"), "#!/bin/sh\n", 0755);

  EXPECT_EQ(err(execx::resolve_program("mytool")), "ok:" + tool);
  EXPECT_EQ(err(execx::locate_tool("mytool")), "ok:" + tool);
  EXPECT_EQ(err(execx::look_path("sh")), "ok:/usr/bin/sh");

  EXPECT_EQ(err(execx::resolve_program("nope-tool")), "exec: \"nope-tool\": executable file not found in $PATH");
  EXPECT_EQ(err(execx::locate_tool("nope-tool")), "exec: \"nope-tool\": executable file not found in $PATH");
  // An empty name counts as not found; it does not stand for the folder being searched.
  EXPECT_EQ(err(execx::resolve_program("")), "exec: \"\": executable file not found in $PATH");

  // A file without execute bits and a folder of the same name are skipped.
  execx::set_child_path(env.path("noexec") + ":" + env.path("dirs") + ":" + env.path("later"));
  EXPECT_EQ(err(execx::resolve_program("mytool2")), "exec: \"mytool2\": executable file not found in $PATH");
  EXPECT_EQ(err(execx::locate_tool("mytool2")), "exec: \"mytool2\": executable file not found in $PATH");
  EXPECT_EQ(err(execx::resolve_program("mytool3")), "ok:" + env.path("later/mytool3"));
  EXPECT_EQ(err(execx::locate_tool("mytool3")), "ok:" + env.path("later/mytool3"));

  // A name with a slash: taken as it is by resolve, checked by locate.
  EXPECT_EQ(err(execx::resolve_program("./missing/x")), "ok:./missing/x");
  EXPECT_EQ(err(execx::locate_tool("/missing/x")), "exec: \"/missing/x\": stat /missing/x: no such file or directory");
  // With a slash there is no search to continue, so a folder or a missing execute bit gets its own
  // error instead of being passed over.
  EXPECT_EQ(err(execx::locate_tool(env.path("dirs/mytool3"))),
            "exec: \"" + env.path("dirs/mytool3") + "\": is a directory");
  EXPECT_EQ(err(execx::locate_tool(env.path("noexec/mytool2"))),
            "exec: \"" + env.path("noexec/mytool2") + "\": permission denied");

  // An empty PATH: nothing is found.
  execx::set_child_path("");
  EXPECT_EQ(err(execx::resolve_program("sh")), "exec: \"sh\": executable file not found in $PATH");
  EXPECT_EQ(err(execx::locate_tool("sh")), "exec: \"sh\": executable file not found in $PATH");
}

TEST_F(PathTest, RelativeElementIsRefused) {
  velmora_test::write_file(env.path("cwd/onlyhere"), "#!/bin/sh\n", 0755);
  auto old_cwd = std::filesystem::current_path();
  ASSERT_EQ(chdir(env.path("cwd").c_str()), 0);
  // The trailing colon adds an empty element, which means the current folder. The program is found
  // there but refused, while sh still resolves because /usr/bin comes earlier.
  execx::set_child_path("/usr/bin:");
  EXPECT_EQ(err(execx::resolve_program("onlyhere")),
            "exec: \"onlyhere\": cannot run executable found relative to current directory");
  EXPECT_EQ(err(execx::locate_tool("onlyhere")),
            "exec: \"onlyhere\": cannot run executable found relative to current directory");
  EXPECT_EQ(err(execx::resolve_program("sh")), "ok:/usr/bin/sh");
  // The working folder is shared by the process. The checks above are EXPECTs, which carry on
  // after a failure, so this restore is still reached.
  std::filesystem::current_path(old_cwd);
}

TEST_F(PathTest, ExtendChildPath) {
  std::string home = env.path("u");
  std::filesystem::create_directories(home + "/.local/bin");
  velmora_test::write_file(home + "/bin", "a file, not a folder");
  std::string tool = env.path("app/bin");
  execx::set_tool_folder(tool);
  execx::set_child_path("/usr/bin:/bin");
  execx::extend_child_path(home);
  // The tool folder leads, then the home folder's .local/bin. The home's bin is a plain file and
  // is left out, and /usr/bin is not repeated.
  std::string want = tool + ":" + home + "/.local/bin:/usr/local/bin:/usr/bin:/bin";
  EXPECT_EQ(execx::child_path(), want);
  // Extending twice must give the same value, with no folder added again.
  execx::extend_child_path(home);
  EXPECT_EQ(execx::child_path(), want);
  // The environment itself is never changed.
  EXPECT_EQ(std::string(getenv("PATH")), env.bin() + ":/usr/bin:/bin");

  // Both copies of b give way to the one in front, and the empty element is dropped.
  EXPECT_EQ(execx::put_folder_first("a::b:c:b", "b"), "b:a:c");
}

TEST(SplitColons, EmptyElementsKept) {
  using V = std::vector<std::string>;
  // The count of elements is the count of colons plus one, so an empty string still gives one
  // empty element.
  EXPECT_EQ(execx::split_colons(""), V{""});
  EXPECT_EQ(execx::split_colons("/bin"), V{"/bin"});
  EXPECT_EQ(execx::split_colons("a::b:"), (V{"a", "", "b", ""}));
  EXPECT_EQ(execx::split_colons(":a"), (V{"", "a"}));
}

TEST_F(PathTest, ExtendWithoutPath) {
  unsetenv("PATH");
  // The reset must follow unsetenv, so that the child PATH starts from an environment without
  // PATH.
  execx::reset_child_path();
  execx::extend_child_path("");
  EXPECT_EQ(execx::child_path(), "/usr/local/bin:/usr/bin");
  execx::set_child_path("");
  execx::set_tool_folder("/opt/app/bin");
  execx::extend_child_path("");
  EXPECT_EQ(execx::child_path(), "/opt/app/bin:/usr/local/bin:/usr/bin");
}

TEST_F(PathTest, ChildEnvironmentReplacesPath) {
  auto before = execx::child_environment();
  bool had = false;
  // Before any override, the child's entry equals the environment's own PATH.
  for (auto& e : before) had = had || e == "PATH=" + env.bin() + ":/usr/bin:/bin";
  EXPECT_TRUE(had);
  execx::set_child_path("/x:/y");
  int paths = 0;
  bool home = false;
  for (auto& e : execx::child_environment()) {
    // Matching at position 0 keeps names that merely end in PATH, such as MANPATH, out of the
    // count.
    if (e.rfind("PATH=", 0) == 0) {
      ++paths;
      EXPECT_EQ(e, "PATH=/x:/y");
    }
    home = home || e == "HOME=" + env.home();
  }
  EXPECT_EQ(paths, 1);
  EXPECT_TRUE(home);
}
