/*
 * Checks how text and paths become inputs, and the notices for what is left out. Most tests
 * compare literal strings with expected results and need no set-up. The last one builds real
 * files, folders and symbolic links below a TempEnv, because split_paths asks the file system what
 * each path is.
 */
#include "input/split.h"

#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "temp_env.h"

namespace velmora {
namespace {

using Strings = std::vector<std::string>;

// Each row pairs a piece with its input. The scheme matches in either case and keeps its spelling,
// "http:/x" lacks a slash and is prefixed, and drive paths need a letter, a colon and a slash of
// either kind.
TEST(InputSplit, NormalizeInput) {
  struct Case {
    const char* piece;
    const char* input;
  };
  const Case cases[] = {
      {"example.com/watch?v=1", "https://example.com/watch?v=1"},
      {"word", "https://word"},
      {"HTTP://EXAMPLE.COM/A", "HTTP://EXAMPLE.COM/A"},
      {"Https://x.example", "Https://x.example"},
      {"http:/x", "https://http:/x"},
      {"ftp://files.example/a", "https://ftp://files.example/a"},
      {"~/Videos/a.mp4", "~/Videos/a.mp4"},
      {"./a.mp4", "./a.mp4"},
      {"../a.mp4", "../a.mp4"},
      {"/home/ann/a.mp4", "/home/ann/a.mp4"},
      {"\\\\server\\share\\a.wav", "\\\\server\\share\\a.wav"},
      {"\\rel\\a.wav", "\\rel\\a.wav"},
      {"C:\\rec\\a.wav", "C:\\rec\\a.wav"},
      {"d:/rec/a.wav", "d:/rec/a.wav"},
      {"C:rec", "https://C:rec"},
      {"C:", "https://C:"},
      {"1:/x", "https://1:/x"},
      {"link,", "https://link,"},
      {"<a>", "https://<a>"},
  };
  // The piece is printed on failure, since all rows share this one line.
  for (const Case& c : cases) EXPECT_EQ(normalize_input(c.piece), c.input) << c.piece;
}

TEST(InputSplit, InputsFromText) {
  EXPECT_EQ(inputs_from_text("  one   two \n"), (Strings{"https://one", "https://two"}));
  // The bytes E3 80 80 are U+3000, the ideographic space, which separates pieces too. The comma
  // after the second link stays part of it.
  EXPECT_EQ(inputs_from_text("https://a.example/x\xE3\x80\x80https://a.example/x, /tmp/a.wav"),
            (Strings{"https://a.example/x", "https://a.example/x,", "/tmp/a.wav"}));
  // C2 A0 is the no-break space. The literal is broken in two because a hex escape takes in every
  // hex digit that follows, and "b" is one.
  EXPECT_EQ(inputs_from_text("a\xC2\xA0"
                             "b\tc\r\nd"),
            (Strings{"https://a", "https://b", "https://c", "https://d"}));
  EXPECT_EQ(inputs_from_text(""), Strings{});
  EXPECT_EQ(inputs_from_text(" \n\t "), Strings{});
}

TEST(InputSplit, HasLink) {
  EXPECT_FALSE(has_link(""));
  EXPECT_FALSE(has_link("   "));
  EXPECT_FALSE(has_link("/home/ann/a.mp4 ~/b.mp4 ./c.wav C:\\d.wav"));
  EXPECT_TRUE(has_link("/home/ann/a.mp4 ~/b.mp4 word"));
  EXPECT_TRUE(has_link("HTTPS://EXAMPLE.COM"));
  // A scheme with no host after it is not a link.
  EXPECT_FALSE(has_link("http://"));
  EXPECT_FALSE(has_link("exa^mple"));
}

TEST(InputSplit, IsTldrFile) {
  for (const char* yes :
       {"/a/talk.tldr.md", "TALK.TLDR.MD", "talk.tldr-12.md", "a.tldr.tldr.md", ".tldr.md", "/x/Ünï.TLDR.md"})
    EXPECT_TRUE(is_tldr_file(yes)) << yes;
  // These fail at different steps: "-" has no digits, "-1a" has a letter among them, "tldr.md"
  // lacks the dot before "tldr", and the last ends in ".bak".
  for (const char* no : {"talk.tldr-.md", "talk.tldr-1a.md", "talk.tldrx.md", "talk.md", "talk.tldr.txt", "talk.tldr",
                         "tldr.md", "talk.tldr.md.bak"})
    EXPECT_FALSE(is_tldr_file(no)) << no;
}

TEST(InputSplit, FileNameOf) {
  EXPECT_EQ(file_name_of("C:\\rec\\a.wav"), "a.wav");
  EXPECT_EQ(file_name_of("/music/"), "music");
  // Names made only of separators come back whole, not empty.
  EXPECT_EQ(file_name_of("/"), "/");
  EXPECT_EQ(file_name_of("\\\\"), "\\\\");
  EXPECT_EQ(file_name_of(""), "");
  EXPECT_EQ(file_name_of("a.wav"), "a.wav");
  // Both separators count in the same path, so "z" follows the backslash.
  EXPECT_EQ(file_name_of("/x/y\\z/"), "z");
}

TEST(InputSplit, ShortListAndDropNotes) {
  EXPECT_EQ(short_list({}), "");
  EXPECT_EQ(short_list({"a"}), "a");
  EXPECT_EQ(short_list({"a", "b"}), "a and b");
  EXPECT_EQ(short_list({"a", "b", "c"}), "a, b and 1 more");
  EXPECT_EQ(short_list({"a", "b", "c", "d"}), "a, b and 2 more");

  EXPECT_EQ(drop_notes(PathSplit{}), Strings{});
  // A kept path gives no notice; only the folder flag does.
  EXPECT_EQ(drop_notes(PathSplit{{"/a.wav"}, {}, {}, true}), Strings{"Folders can't be added"});
  EXPECT_EQ(drop_notes(PathSplit{{}, {"a.tldr.md"}, {"x\xEF\xBF\xBD", "y"}, false}),
            (Strings{"Already a TLDR: a.tldr.md", "Couldn't read x\xEF\xBF\xBD and y"}));
  EXPECT_EQ(drop_notes(PathSplit{{}, {"a.tldr.md", "b.tldr.md", "c.tldr.md"}, {"u"}, true}),
            (Strings{"Already a TLDR: a.tldr.md, b.tldr.md and 1 more", "Couldn't read u", "Folders can't be added"}));
}

TEST(InputSplit, SplitPathsOnRealFiles) {
  velmora_test::TempEnv env;
  namespace fs = std::filesystem;
  const std::string dir = env.path("drop");
  fs::create_directories(dir + "/sub");
  velmora_test::write_file(dir + "/talk.wav", "x");
  velmora_test::write_file(dir + "/talk.tldr.md", "x");
  velmora_test::write_file(dir + "/notes.md", "x");
  // The lookup follows links, so this one must count as a folder and the next as a file.
  fs::create_directory_symlink(dir + "/sub", dir + "/link-to-sub");
  fs::create_symlink(dir + "/talk.wav", dir + "/link-to-wav");
  const std::string bad = dir + "/caf\xE9\xFF.wav";  // Latin-1 é and a stray byte
  velmora_test::write_file(bad, "x");
  // C3 opens a two-byte sequence that 28, an ordinary "(", can't complete. The result is one
  // U+FFFD followed by "(".
  const std::string bad_folder = dir + "/\xC3\x28/";  // not UTF-8, and a folder
  fs::create_directories(bad_folder);

  const PathSplit split = split_paths({
      dir + "/sub",
      dir + "/talk.wav",
      dir + "/missing.mp3",
      dir + "/talk.tldr.md",
      dir + "/link-to-sub",
      dir + "/link-to-wav",
      bad,
      dir + "/notes.md",
      bad_folder,
      "\xFF",
  });
  EXPECT_TRUE(split.had_folder);
  // The missing file is kept, and the link keeps its own path rather than its target's.
  EXPECT_EQ(split.paths, (Strings{dir + "/talk.wav", dir + "/missing.mp3", dir + "/link-to-wav", dir + "/notes.md"}));
  EXPECT_EQ(split.tldr_files, Strings{"talk.tldr.md"});
  // The order is that of the input. The bad folder appears here without its trailing slash, and
  // "\xFF" was never created, as the encoding is tested before any lookup.
  EXPECT_EQ(split.unreadable, (Strings{"caf\xEF\xBF\xBD\xEF\xBF\xBD.wav", "\xEF\xBF\xBD(", "\xEF\xBF\xBD"}));

  const PathSplit files_only = split_paths({dir + "/talk.wav"});
  EXPECT_FALSE(files_only.had_folder);
  EXPECT_TRUE(drop_notes(files_only).empty());
}

}  // namespace
}  // namespace velmora
