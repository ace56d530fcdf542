#include <gtest/gtest.h>
#include <unistd.h>

#include "temp_env.h"
#include "transcriptfile/transcriptfile.h"

using namespace transcriptfile;

TEST(Classify, Inputs) {
  velmora_test::TempEnv env;
  ASSERT_EQ(::chdir(env.root().c_str()), 0);
  velmora_test::write_file(env.path("folder/x.txt"), "x");
  char buf[4096];
  ASSERT_NE(::getcwd(buf, sizeof buf), nullptr);
  const std::string cwd = buf;

  struct Case {
    std::string input;
    std::string want_input;
    InputKind kind;
    std::string refusal;
  };
  const Case cases[] = {
      {"https://video.example/watch?v=1", "https://video.example/watch?v=1", InputKind::Media, ""},
      {"http://host", "http://host", InputKind::Media, ""},
      {"talk.MD", cwd + "/talk.MD", InputKind::Import, ""},
      {"./a/../notes.txt", cwd + "/notes.txt", InputKind::Import, ""},
      {"notes.tldr-2.md", cwd + "/notes.tldr-2.md", InputKind::None, "Already a TLDR"},
      {"/x/NOTES.TLDR.MD", "/x/NOTES.TLDR.MD", InputKind::None, "Already a TLDR"},
      {"folder", cwd + "/folder", InputKind::None, "Folders aren't supported"},
      {cwd + "/folder/", cwd + "/folder", InputKind::None, "Folders aren't supported"},
      {"song.mp3", cwd + "/song.mp3", InputKind::Media, ""},
      {"/media/noext", "/media/noext", InputKind::Media, ""},
      {"ftp://host/file.md", cwd + "/ftp:/host/file.md", InputKind::Import, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    Classified got = classify_input(c.input);
    EXPECT_EQ(got.input, c.want_input);
    EXPECT_EQ(got.kind, c.kind);
    EXPECT_EQ(got.refusal, c.refusal);
  }
  EXPECT_EQ(input_kind_text(InputKind::Media), "media");
  EXPECT_EQ(input_kind_text(InputKind::Import), "import");
  EXPECT_EQ(input_kind_text(InputKind::None), "");
}
