#include <cerrno>
#include <cstdio>

#include <gtest/gtest.h>

#include "base/errors.h"
#include "base/os.h"
#include "temp_env.h"

using namespace base;

TEST(SysErr, OsErrorTextLowersFirstLetterWithoutNumber) {
  EXPECT_EQ(os_error_text(ENOENT), "no such file or directory");
  EXPECT_EQ(os_error_text(EACCES), "permission denied");
  EXPECT_EQ(os_error_text(ENOTDIR), "not a directory");
  // An error value keeping an errno is that system error; any other error
  // keeps its own text, capital letter included.
  EXPECT_EQ(os_error_text(sys_error(EEXIST)), "file exists");
  EXPECT_EQ(os_error_text(Error("Broken Thing happened")), "Broken Thing happened");
}

TEST(SysErr, ExitStatusTexts) {
  struct Case {
    unsigned raw;
    const char* text;
  };
  const Case cases[] = {
      {0, "exit status 0"},
      {256, "exit status 1"},
      {0xFF00, "exit status 255"},
      {9, "signal: killed"},
      {11 | 0x80, "signal: segmentation fault (core dumped)"},
      {34, "signal: signal 34"},
      {0x137F, "exit status -1"},
      {1, "signal: hangup"},
      {6, "signal: aborted"},
      {15, "signal: terminated"},
      {17, "signal: child exited"},
      {19, "signal: stopped (signal)"},
      {24, "signal: CPU time limit exceeded"},
      {31, "signal: bad system call"},
  };
  for (const auto& c : cases) EXPECT_EQ(exit_status_text(c.raw), c.text) << c.raw;
}

TEST(SysErr, PathErrorTextKeepsErrnoNoCause) {
  Error e = path_error("open", "/no/such/file", ENOENT);
  EXPECT_EQ(e.text(), "open /no/such/file: no such file or directory");
  EXPECT_FALSE(e.cause().has_value());
  EXPECT_EQ(e.sys_errno(), ENOENT);
  EXPECT_TRUE(is_not_exist(e));
  EXPECT_FALSE(is_already_exists(e));
  // Invalid UTF-8 in the path shows as U+FFFD.
  EXPECT_EQ(path_error("stat",
                       std::string("/a\xff"
                                   "b"),
                       ENOENT)
                .text(),
            "stat /a\xEF\xBF\xBD"
            "b: no such file or directory");
  // Another error's text is used as it is.
  EXPECT_EQ(path_error("write", "/dev/stdout", Error("failed to write whole buffer")).text(),
            "write /dev/stdout: failed to write whole buffer");
}

TEST(SysErr, InputErrorWrapsOpenPathError) {
  Error e = input_error("/m/talk.mp3", ENOENT);
  EXPECT_EQ(e.message(), "cannot read input");
  ASSERT_TRUE(e.cause().has_value());
  EXPECT_EQ(e.cause()->text(), "open /m/talk.mp3: no such file or directory");
  EXPECT_EQ(e.text(), "cannot read input: open /m/talk.mp3: no such file or directory");
  EXPECT_TRUE(is_not_exist(e));
}

TEST(SysErr, TwoPathErrorForRenameIntoMissingFolder) {
  velmora_test::TempEnv env;
  const std::string tmp = env.path("a.tmp");
  velmora_test::write_file(tmp, "x");
  const std::string target = env.path("missing/b");
  Status s = base::rename(tmp, target);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().text(), "rename " + tmp + " " + target + ": no such file or directory");
  EXPECT_EQ(two_path_error("rename", "x", "y", ENOENT).text(), "rename x y: no such file or directory");
}

TEST(SysErr, AlreadyExistsIsFoundThroughCauses) {
  Error e = Error::wrap("keep audio", two_path_error("link", "a", "b", EEXIST));
  EXPECT_TRUE(is_already_exists(e));
  EXPECT_EQ(e.text(), "keep audio: link a b: file exists");
  EXPECT_FALSE(is_already_exists(Error("file exists")));
}

TEST(SysErr, SignalNames) {
  EXPECT_EQ(signal_name(15), "terminated");
  EXPECT_EQ(signal_name(2), "interrupt");
  EXPECT_EQ(signal_name(31), "bad system call");
  EXPECT_EQ(signal_name(0), "signal 0");
  EXPECT_EQ(signal_name(40), "signal 40");
  EXPECT_EQ(exit_status_text(9), "signal: killed");
  EXPECT_EQ(exit_status_text(6 | 0x80), "signal: aborted (core dumped)");
  EXPECT_EQ(exit_status_text(40), "signal: signal 40");
}

TEST(ErrorWithDetail, KeepsTheIndentedLine) {
  Error e = error_with_detail(Error::wrap("claude", Error("exit status 2")), "rate limited  ");
  EXPECT_EQ(e.text(), "claude: exit status 2\n    rate limited  ");
  EXPECT_FALSE(e.cause().has_value());
}

TEST(SysErr, PathErrorKeepsTheCauseKind) {
  Error e = path_error("write", "/x", Error::wrap("copy", sys_error(ENOSPC)));
  EXPECT_EQ(e.sys_errno(), ENOSPC);
  EXPECT_EQ(e.text(), "write /x: copy: no space left on device");
  Error c = path_error("read", "/y", canceled_error());
  EXPECT_TRUE(c.is(kind::Canceled));
  EXPECT_EQ(c.text(), "read /y: context canceled");
}

TEST(SysErr, PathErrorKeepsAKindFromDeeperCauses) {
  Error e = path_error("read", "/y", Error::wrap("step", canceled_error()));
  EXPECT_TRUE(e.is(kind::Canceled));
  EXPECT_FALSE(e.cause().has_value());
}
