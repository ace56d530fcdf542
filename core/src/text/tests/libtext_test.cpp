#include "text/libtext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/rfc3339.h"

namespace velmora {
namespace {

TEST(IsLink, SchemePrefixIgnoringAsciiCase) {
  struct Case {
    const char* text;
    bool link;
  } cases[] = {
      {"https://example.com", true},
      {"http://x", true},
      {"HTTPS://EXAMPLE.COM", true},
      {"Http://a", true},
      {" https://a", false},
      {"https:/a", false},
      {"ftp://a", false},
      {"", false},
      {"https:", false},
      {"http://", true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_link(c.text), c.link) << c.text;
}

TEST(StripEmphasis, Markers) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"**Key** point", "Key point"},
      {"__init__", "init"},
      {"a ** b", "a ** b"},
      {"**", "**"},
      {"****", "****"},    // nothing between the markers
      {"***a***", "*a*"},  // the inner text is taken as it is
      {"**a __b__ c**", "a __b__ c"},
      {"*single* _one_", "*single* _one_"},
      {"  **spaced**  ", "spaced"},
      {"**é** and **", "é and **"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_emphasis(c.in), c.out) << c.in;
}

TEST(SplitTldr, ParagraphsBulletsAndContinuations) {
  struct Case {
    const char* in;
    std::vector<std::string> prose;
    std::vector<std::string> bullets;
  } cases[] = {
      {"Summary line\n\n- **One**\n  more\n- Two", {"Summary line"}, {"One more", "Two"}},
      {"-no space", {"-no space"}, {}},
      {"", {}, {}},
      {"first\r\nsecond\r\n\r\nthird", {"first second", "third"}, {}},
      {"* star\n\xE2\x80\xA2 dot\n-\tdash", {}, {"star", "dot", "dash"}},
      // A paragraph line ends the bullet list; an indented line after it is
      // part of the paragraph, not of the last bullet.
      {"- a\ntext\n  indented", {"text indented"}, {"a"}},
      // Unindented text after a bullet starts a paragraph.
      {"- a\nafter", {"after"}, {"a"}},
      // A paragraph before the bullets is flushed by the first bullet.
      {"intro **bold**\n- a\n\tcont", {"intro bold"}, {"a cont"}},
      {"   \n\n", {}, {}},
  };
  for (const auto& c : cases) {
    TldrOutline got = split_tldr(c.in);
    EXPECT_EQ(got.prose, c.prose) << c.in;
    EXPECT_EQ(got.bullets, c.bullets) << c.in;
  }
}

TEST(GroupingSummary, CountsAndPlurals) {
  EXPECT_EQ(grouping_summary(0, 3), "Nothing to group");
  EXPECT_EQ(grouping_summary(1, 1), "Sorted 1 transcript into 1 group");
  EXPECT_EQ(grouping_summary(12, 3), "Sorted 12 transcripts into 3 groups");
  EXPECT_EQ(grouping_summary(2, 0), "Sorted 2 transcripts into 0 groups");
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

TEST(SourceLabel, ChannelKindAndHost) {
  auto row = [](std::string channel, std::string kind, std::string source) {
    SummaryView v;
    v.channel = std::move(channel);
    v.sourceKind = std::move(kind);
    v.source = std::move(source);
    return v;
  };
  struct Case {
    SummaryView row;
    const char* label;
  } cases[] = {
      {row("Some Channel", "file", "https://youtube.com/x"), "Some Channel"},
      {row("", "file", "/home/ann/a.mp3"), "Local recording"},
      {row("", "import", "/home/ann/a.md"), "Imported transcript"},
      {row("", "youtube", "https://www.youtube.com/watch?v=abc"), "YouTube"},
      {row("", "", "https://youtube.com/watch?v=abc"), "YouTube"},
      {row("", "", "https://m.youtube.com/watch?v=abc"), "YouTube"},
      {row("", "", "https://youtu.be/abc"), "YouTube"},
      {row("", "", "HTTPS://WWW.Example.ORG/talk"), "example.org"},
      {row("", "", "https://notyoutube.com/x"), "notyoutube.com"},
      {row("", "", "/home/ann/talk.mp4"), "/home/ann/talk.mp4"},
      {row("", "File", "mailto:ann@example.org"), ""},  // parses without a host
      {row("", "", ""), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(source_label(c.row), c.label) << c.row.source;
}

TEST(DateLabel, LocalDaysOfNow) {
  auto now = parse_rfc3339("2024-03-10T00:30:00+01:00");  // just after local midnight
  ASSERT_TRUE(now.ok());
  struct Case {
    const char* transcribed;
    const char* label;
  } cases[] = {
      {"2024-03-09T23:10:00Z", "Today"},  // UTC says yesterday, local time today
      {"2024-03-09T22:59:59Z", "Yesterday"},
      {"2024-03-09 12:00:00.25+05:00", "Yesterday"},
      {"2024-03-05T10:00:00Z", "5 Mar"},
      {"2024-12-25T10:00:00Z", "25 Dec"},  // after today, same year
      {"2023-12-28T10:00:00-08:00", "28 Dec 2023"},
      {"2024-03-05", ""},
      {"yesterday", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(date_label(c.transcribed, *now), c.label) << c.transcribed;
  // New Year: the last day of the old year is yesterday, with no year part.
  auto new_year = parse_rfc3339("2024-01-01T08:00:00Z");
  EXPECT_EQ(date_label("2023-12-31T20:00:00Z", *new_year), "Yesterday");
  EXPECT_EQ(date_label("2023-12-30T20:00:00Z", *new_year), "30 Dec 2023");
}

TEST(OpenSourceLabel, ByKind) {
  auto view = [](bool youtube, std::string kind, std::string source) {
    TranscriptView v;
    v.youTube = youtube;
    v.sourceKind = std::move(kind);
    v.source = std::move(source);
    return v;
  };
  EXPECT_EQ(open_source_label(view(true, "", "")), "Open on YouTube");
  EXPECT_EQ(open_source_label(view(false, "", "HTTP://example.com")), "Open link");
  EXPECT_EQ(open_source_label(view(false, "file", "/a.mp3")), "Open recording");
  EXPECT_EQ(open_source_label(view(false, "file", "")), std::nullopt);
  EXPECT_EQ(open_source_label(view(false, "import", "/a.md")), std::nullopt);
}

TEST(TranscriptText, PlainAndTimed) {
  std::vector<Paragraph> paragraphs{{3725.9, "Later."}, {-4, "Before."}, {59.99, "Almost."}};
  EXPECT_EQ(transcript_text(paragraphs, false), "Later.\n\nBefore.\n\nAlmost.");
  EXPECT_EQ(transcript_text(paragraphs, true), "[01:02:05] Later.\n\n[00:00:00] Before.\n\n[00:00:59] Almost.");
  EXPECT_EQ(transcript_text({{360000, "x"}}, true), "[100:00:00] x");
  EXPECT_EQ(transcript_text({}, true), "");
}

TEST(HighlightSegments, PiecesAndNumbers) {
  std::vector<TermView> model{{"mod", false}};
  using S = std::vector<Segment>;
  EXPECT_EQ(highlight_segments("The new model", {}, 0), (S{{"The new model", std::nullopt}}));
  EXPECT_EQ(highlight_segments("", {}, 0), (S{{"", std::nullopt}}));
  EXPECT_EQ(highlight_segments("nothing here", model, 3), (S{{"nothing here", std::nullopt}}));
  EXPECT_EQ(highlight_segments("model one, modern two, model", model, 5),
            (S{{"model", 5}, {" one, ", std::nullopt}, {"modern", 6}, {" two, ", std::nullopt}, {"model", 7}}));
  EXPECT_EQ(highlight_segments("Résumé: new", {{"resume", true}}, 0), (S{{"Résumé", 0}, {": new", std::nullopt}}));
}

}  // namespace
}  // namespace velmora
