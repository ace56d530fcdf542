#include <gtest/gtest.h>

#include <chrono>

#include "temp_env.h"
#include "transcriptfile/transcriptfile.h"

using namespace transcriptfile;
using namespace std::chrono;

namespace {

std::string golden(const std::string& name) {
  return velmora_test::read_file(std::string(VELMORA_TEST_SOURCE_DIR) + "/engine/src/transcriptfile/tests/golden/" +
                                 name);
}

Metadata talk() {
  Metadata m;
  m.title = "Talk";
  m.source = "/media/talk.mp3";
  m.duration = seconds(65);
  m.language = "en";
  m.model = "base";
  return m;
}

std::vector<Paragraph> talk_paragraphs() {
  return {{"first paragraph", Nanos(0)}, {"second paragraph", milliseconds(42700)}};
}

ZonedTime at(int64_t unix_seconds, int offset_seconds) {
  ZonedTime t;
  t.instant = sys_time<Nanos>(seconds(unix_seconds));
  t.offset_seconds = offset_seconds;
  return t;
}

}  // namespace

TEST(Format, WorkedExampleMatchesGoldenFiles) {
  EXPECT_EQ(render_markdown(talk(), talk_paragraphs(), true), golden("talk.md"));
  EXPECT_EQ(render_text(talk(), talk_paragraphs(), true), golden("talk.txt"));
  EXPECT_EQ(render_markdown(talk(), talk_paragraphs(), false), golden("talk-untimed.md"));
  EXPECT_EQ(render_plain(talk(), talk_paragraphs(), false), golden("talk-untimed.txt"));
}

TEST(Format, ClockText) {
  EXPECT_EQ(format_clock(0), "00:00:00");
  EXPECT_EQ(format_clock(7), "00:00:07");
  EXPECT_EQ(format_clock(3725), "01:02:05");
  EXPECT_EQ(format_clock(360000), "100:00:00");
}

TEST(Format, NoMetadataAndNoParagraphs) {
  Metadata m;
  m.title = "Bare";
  std::vector<Paragraph> ps = {{"one", Nanos(0)}};
  EXPECT_EQ(render_markdown(m, ps, false), "# Bare\n\n## Transcript\n\none\n");
  EXPECT_EQ(render_text(m, ps, false), "Bare\n\none\n");
  EXPECT_EQ(render_markdown(m, {}, true), "# Bare\n\n## Transcript\n");
  EXPECT_EQ(render_text(m, {}, true), "Bare\n");
  EXPECT_EQ(render_text(talk(), {}, true),
            "Talk\nSource: /media/talk.mp3\nDuration: 00:01:05\nLanguage: en\nModel: base\n");
  Metadata empty_title;
  EXPECT_EQ(render_markdown(empty_title, {}, false), "# \n\n## Transcript\n");
}

TEST(Format, MetadataOrderAndConditions) {
  Metadata m = talk();
  m.channel = "Chan";
  m.uploaded = "20240102";
  m.transcribed = at(1710417600, 0);  // 2024-03-14 12:00 UTC
  auto lines = metadata_lines(m);
  std::vector<std::pair<std::string, std::string>> want = {
      {"Source", "/media/talk.mp3"}, {"Channel", "Chan"}, {"Uploaded", "20240102"},
      {"Duration", "00:01:05"},      {"Language", "en"},  {"Model", "base"},
      {"Transcribed", "2024-03-14"},
  };
  EXPECT_EQ(lines, want);

  Metadata d;
  d.duration = milliseconds(400);
  ASSERT_EQ(metadata_lines(d).size(), 1u);
  EXPECT_EQ(metadata_lines(d)[0].second, "00:00:00");
  d.duration = Nanos(0);
  EXPECT_TRUE(metadata_lines(d).empty());
}

TEST(Format, FractionalStartsAreCutToWholeSeconds) {
  Metadata m;
  m.title = "T";
  std::vector<Paragraph> ps = {{"late", milliseconds(3725900)}};
  EXPECT_EQ(render_text(m, ps, true), "T\n\n[01:02:05] late\n");
}

TEST(Format, TranscribedDateIsTheDateInItsOwnOffset) {
  // 2025-12-31 22:30 UTC held at +02:00 is already the first of January.
  Metadata m;
  m.transcribed = at(1767220200, 2 * 3600);
  EXPECT_EQ(metadata_lines(m).at(0).second, "2026-01-01");
  m.transcribed = at(1767220200, 0);
  EXPECT_EQ(metadata_lines(m).at(0).second, "2025-12-31");
  m.transcribed = at(1767220200 + 3600, -5 * 3600);
  EXPECT_EQ(metadata_lines(m).at(0).second, "2025-12-31");
}

TEST(Format, LineBreaksInTitleAndValuesBecomeBlanks) {
  Metadata m;
  m.title = "Evil\n## Transcript\r\nmore\u2028x\u2029y";
  m.channel = "a\nSource: https://elsewhere";
  std::vector<Paragraph> ps = {{"body", Nanos(0)}};
  EXPECT_EQ(render_markdown(m, ps, false),
            "# Evil ## Transcript  more x y\n\n- **Channel:** a Source: https://elsewhere\n\n"
            "## Transcript\n\nbody\n");
  EXPECT_EQ(render_text(m, ps, false), "Evil ## Transcript  more x y\nChannel: a Source: https://elsewhere\n\nbody\n");
}

TEST(Format, SourceLinkLosesItsUserPart) {
  Metadata m;
  m.source = "https://ana:secret@video.example/watch?v=1";
  EXPECT_EQ(metadata_lines(m).at(0).second, "https://video.example/watch?v=1");
  m.source = "/media/a@b.mp3";
  EXPECT_EQ(metadata_lines(m).at(0).second, "/media/a@b.mp3");
}

TEST(Format, EveryFileEndsWithALineBreak) {
  for (bool ts : {false, true}) {
    for (auto* r : {&render_markdown, &render_text}) {
      std::string out = (*r)(talk(), talk_paragraphs(), ts);
      ASSERT_FALSE(out.empty());
      EXPECT_EQ(out.back(), '\n');
    }
  }
}
