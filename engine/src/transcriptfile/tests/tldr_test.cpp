/*
 * Checks the text rendered for a TLDR side file, the path derived from a transcript path and the
 * pattern that recognizes such paths. The last test joins these with create_free in a temporary
 * directory, while the others work on strings alone.
 */
#include <gtest/gtest.h>

#include "filenames/filename.h"
#include "temp_env.h"
#include "transcriptfile/transcriptfile.h"

using namespace transcriptfile;

TEST(Tldr, SideFileText) {
  Metadata m;
  m.title = "Talk";
  m.source = "/media/talk.mp3";
  m.duration = std::chrono::seconds(65);
  m.language = "en";  // never written here
  m.model = "base";
  m.uploaded = "20240101";
  // Model and upload date are set but stay out of the text; 65 seconds reads 00:01:05, and the
  // space around the gist shrinks to one final line feed.
  EXPECT_EQ(render_tldr(m, "\n\n  The gist.\n\n"),
            "# Talk — TLDR\n\n- **Source:** /media/talk.mp3\n- **Duration:** 00:01:05\n\n"
            "The gist.\n");
  Metadata bare;
  bare.title = "Bare";
  bare.model = "base";
  // Without source, channel and duration the metadata block disappears with its blank line.
  EXPECT_EQ(render_tldr_file(bare, "x"), "# Bare — TLDR\n\nx\n");
  Metadata chan;
  chan.title = "Two\nlines";
  chan.channel = "C";
  EXPECT_EQ(render_tldr(chan, "y"), "# Two lines — TLDR\n\n- **Channel:** C\n\ny\n");
}

TEST(Tldr, SidePath) {
  EXPECT_EQ(tldr_path("/t/talk.md"), "/t/talk.tldr.md");
  EXPECT_EQ(tldr_path("/t/talk.TXT"), "/t/talk.tldr.md");
  EXPECT_EQ(tldr_side_path("/t/notes.wav"), "/t/notes.wav.tldr.md");
  EXPECT_EQ(tldr_path("/t/talk-2.md"), "/t/talk-2.tldr.md");
  EXPECT_EQ(tldr_path("/t/noext"), "/t/noext.tldr.md");
}

TEST(Tldr, Names) {
  for (const char* yes : {"a/b/x.tldr.md", "X.TLDR.MD", "x.tldr-12.md", "/t/x.Tldr-2.Md"})
    EXPECT_TRUE(is_tldr_name(yes)) << yes;
  for (const char* no : {"x.tldr.txt", "x.tldr-.md", "x.tldr-a.md", "x.tldr.md.bak", "x.md"})
    EXPECT_FALSE(is_tldr_name(no)) << no;
}

TEST(Tldr, SecondSummaryGoesToANewFile) {
  velmora_test::TempEnv env;
  std::string transcript = env.path("talk.md");
  auto first = filenames::create_free(tldr_path(transcript), {});
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first->path, env.path("talk.tldr.md"));
  // The first file still holds the plain name, so "-2" goes in before ".md", a form is_tldr_name
  // has to accept.
  auto second = filenames::create_free(tldr_path(transcript), {});
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second->path, env.path("talk.tldr-2.md"));
  EXPECT_TRUE(is_tldr_name(second->path));
}
