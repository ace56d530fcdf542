#include <fcntl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>

#include "temp_env.h"
#include "transcriptfile/transcriptfile.h"

using namespace transcriptfile;
using namespace std::chrono;

namespace {

base::Result<TranscriptFile> parse(std::string_view content, const std::string& name = "t.md") {
  return parse_transcript(content, name);
}

std::string error_of(std::string_view content, const std::string& name) {
  auto r = parse(content, name);
  return r.ok() ? std::string("(ok)") : r.error().text();
}

// Runs the body with TZ set; restored after.
class LocalZone {
 public:
  explicit LocalZone(const char* tz) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~LocalZone() {
    if (old_.empty())
      unsetenv("TZ");
    else
      setenv("TZ", old_.c_str(), 1);
    tzset();
  }

 private:
  std::string old_;
};

Metadata full() {
  Metadata m;
  m.title = "Talk";
  m.source = "https://video.example/watch?v=1";
  m.channel = "Chan";
  m.uploaded = "20240102";
  m.duration = seconds(3723);
  m.language = "en";
  m.model = "base";
  m.transcribed = to_local(sys_time<Nanos>(seconds(1710417600)));
  return m;
}

}  // namespace

TEST(Reader, RoundTripBothLayoutsWithAndWithoutTimestamps) {
  LocalZone zone("Europe/Berlin");
  const Metadata m = full();
  const std::vector<Paragraph> ps = {{"first paragraph", Nanos(0)}, {"second", seconds(42)}, {"third", seconds(3725)}};
  for (const char* name : {"a.md", "a.txt"}) {
    for (bool ts : {true, false}) {
      SCOPED_TRACE(std::string(name) + (ts ? " timed" : " untimed"));
      std::string text = std::string(name) == "a.md" ? render_markdown(m, ps, ts) : render_text(m, ps, ts);
      auto r = parse(text, name);
      ASSERT_TRUE(r.ok()) << r.error().text();
      EXPECT_EQ(r->title, m.title);
      EXPECT_EQ(r->source, m.source);
      EXPECT_EQ(r->channel, m.channel);
      EXPECT_EQ(r->uploaded, m.uploaded);
      EXPECT_EQ(r->duration, m.duration);
      EXPECT_EQ(r->language, m.language);
      EXPECT_EQ(r->model, m.model);
      ASSERT_TRUE(r->transcribed.has_value());
      EXPECT_EQ(date_text(*r->transcribed), "2024-03-14");
      // Noon local time of the written date (CET: 11:00 UTC).
      EXPECT_EQ(r->transcribed->instant, sys_time<Nanos>(seconds(1710414000)));
      EXPECT_EQ(r->transcribed->offset_seconds, 3600);
      EXPECT_EQ(r->timed, ts);
      std::vector<Paragraph> want = ps;
      if (!ts)
        for (auto& p : want) p.start = Nanos(0);
      EXPECT_EQ(r->paragraphs, want);
      EXPECT_EQ(r->text, "first paragraph\n\nsecond\n\nthird");
    }
  }
}

TEST(Reader, TitleWithLineBreakRoundTripsAsOneLine) {
  Metadata m;
  m.title = "Part one\n## Transcript\nSource: x";
  m.model = "base";
  std::vector<Paragraph> ps = {{"hello", seconds(1)}};
  for (const char* name : {"a.md", "a.txt"}) {
    std::string text = std::string(name) == "a.md" ? render_markdown(m, ps, true) : render_text(m, ps, true);
    auto r = parse(text, name);
    ASSERT_TRUE(r.ok()) << r.error().text();
    EXPECT_EQ(r->title, "Part one ## Transcript Source: x");
    EXPECT_EQ(r->source, "");
    EXPECT_EQ(r->model, "base");
    EXPECT_EQ(r->paragraphs, (std::vector<Paragraph>{{"hello", seconds(1)}}));
  }
}

TEST(Reader, ErrorsInTheirOrder) {
  const std::string no_heading = "not a velmora transcript (no \"## Transcript\" heading)";
  const std::string no_meta = "not a velmora transcript (no Source/Model/Language metadata lines)";
  const std::string no_text = "no transcript text found";
  struct Case {
    const char* name;
    std::string content;
    std::string want;
  };
  const Case cases[] = {
      {"a.md", "# T\n\nno heading here\n", no_heading},
      {"a.md", "# T\n", no_heading},
      {"a.md", "## Transcript\n\ntext\n", no_heading},  // the title line is never the separator
      {"a.md", "# T\n## Transcript\n", no_text},
      {"a.md", "# T\n## Transcript\n\n**[00:00:01]**\n", no_text},
      {"a.txt", "T\n\ntext\n", no_meta},
      {"a.txt", "T", no_meta},
      {"a.txt", "T\nSource: x\nmore", no_text},
      {"a.txt", "T\nSource: x\n\n \t\n", no_text},
      {"a.txt", "T\nNotAKey: x\n\nbody\n", no_meta},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.content, c.name), c.want) << c.content;
}

TEST(Reader, LayoutComesFromTheExtension) {
  const std::string md = "# T\n## Transcript\n\nbody\n";
  auto upper = parse(md, "/x/T.MD");
  ASSERT_TRUE(upper.ok());
  EXPECT_EQ(upper->title, "T");
  // .markdown is read as plain text: the first line stays whole and the
  // heading line is no metadata.
  EXPECT_EQ(error_of(md, "/x/t.markdown"), "not a velmora transcript (no Source/Model/Language metadata lines)");
  auto md_as_txt = parse("# T\nModel: base\n\nbody\n", "/x/t.markdown");
  ASSERT_TRUE(md_as_txt.ok());
  EXPECT_EQ(md_as_txt->title, "# T");
}

TEST(Reader, MarkdownWithoutMetadataAndTitleHashes) {
  auto r = parse("## Talk\n## Transcript\n\nbody\n", "a.md");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->title, "# Talk");
  auto bom = parse("\xEF\xBB\xBF# Talk\n## Transcript\n\nbody\n", "a.md");
  ASSERT_TRUE(bom.ok());
  EXPECT_EQ(bom->title, "\xEF\xBB\xBF# Talk");
}

TEST(Reader, LenientBody) {
  auto r = parse(
      "  # T  \r\n\r\n - **Model:** base \r\n\r\n  ## Transcript \r\n\r\n"
      "**[0:01:02]** Hello\r\n\r\n[0:01:03]there\r\n\r\n**[0:01:04] first line\r\nsecond line\r\n",
      "a.md");
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->title, "T");
  EXPECT_EQ(r->model, "base");
  EXPECT_TRUE(r->timed);
  EXPECT_EQ(r->paragraphs,
            (std::vector<Paragraph>{
                {"Hello", seconds(62)}, {"there", seconds(63)}, {"first line second line", seconds(64)}}));
}

TEST(Reader, UntimedParagraphMakesEveryStartZero) {
  auto r = parse("# T\n## Transcript\n\n[0:00:05] a\n\nplain\n\n[0:00:09] c\n", "a.md");
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r->timed);
  EXPECT_EQ(r->paragraphs, (std::vector<Paragraph>{{"a", Nanos(0)}, {"plain", Nanos(0)}, {"c", Nanos(0)}}));
  EXPECT_EQ(r->text, "a\n\nplain\n\nc");
  // A paragraph made only of a timestamp vanishes and does not untime.
  auto t = parse("# T\n## Transcript\n\n[0:00:05]\n\n[0:00:06] b\n", "a.md");
  ASSERT_TRUE(t.ok());
  EXPECT_TRUE(t->timed);
  EXPECT_EQ(t->paragraphs, (std::vector<Paragraph>{{"b", seconds(6)}}));
}

TEST(Reader, SourceLinkLosesItsUserPart) {
  auto r = parse("T\nSource: https://ana:pw@video.example/v?x=1\n\nbody\n", "a.txt");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->source, "https://video.example/v?x=1");
}

TEST(Reader, MetadataValues) {
  LocalZone zone("UTC");
  auto r = parse(
      "T\nChannel: only channel\nDuration: 1:02:03\nDuration: abc\nTranscribed: 2024-02-03\n"
      "Transcribed: 2024-02-30\nFoo Bar: skipped\n\nbody\n",
      "a.txt");
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->channel, "only channel");
  EXPECT_EQ(r->duration, Nanos(0));  // a later unreadable Duration wins
  ASSERT_TRUE(r->transcribed.has_value());
  EXPECT_EQ(date_text(*r->transcribed), "2024-02-03");  // an invalid date leaves it alone

  // A clock too long for a duration keeps the longest one, never a wrapped
  // or negative value.
  auto huge = parse("T\nDuration: 9999999999:00:00\n\n[3000000000:00:00] body\n", "a.txt");
  ASSERT_TRUE(huge.ok()) << huge.error().text();
  EXPECT_EQ(huge->duration, Nanos::max());
  ASSERT_EQ(huge->paragraphs.size(), 1u);
  EXPECT_EQ(huge->paragraphs[0].start, Nanos::max());
  EXPECT_TRUE(huge->timed);

  // An unreadable value still counts as a recognised metadata line.
  auto only_bad = parse("T\nTranscribed: 2024-2-3\n\nbody\n", "a.txt");
  ASSERT_TRUE(only_bad.ok());
  EXPECT_FALSE(only_bad->transcribed.has_value());
  // Invalid UTF-8 is replaced, not refused.
  auto bad_bytes = parse(
      "T\xff\nModel: base\n\nbo\xc3"
      "dy\n",
      "a.txt");
  ASSERT_TRUE(bad_bytes.ok());
  EXPECT_EQ(bad_bytes->title, "T\uFFFD");
  EXPECT_EQ(bad_bytes->text, "bo\uFFFDdy");
}

TEST(Reader, ClockAndIntegerScanning) {
  struct Case {
    const char* text;
    int64_t want;
  };
  const Case cases[] = {
      {"1:02:03", 3723},
      {"01: 02:03", 3723},
      {"-1:00:00", 0},
      {"abc", 0},
      {"1:75:00", 8100},
      {"0:00:00", 0},
      {"100:00:00", 360000},
      {"1:02", 0},
      {"1:02:03trailing", 3723},
      {"+1:00:00", 3600},
      {"9223372036854775807:00:00", 0},
      {"99999999999999999999:00:00", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_clock(c.text), c.want) << c.text;

  auto s = scan_int("  -42rest");
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->first, -42);
  EXPECT_EQ(s->second, "rest");
  EXPECT_FALSE(scan_int("+").has_value());
  EXPECT_FALSE(scan_int("9223372036854775808").has_value());
  EXPECT_EQ(scan_int("-9223372036854775808")->first, INT64_MIN);
}

TEST(Reader, Dates) {
  EXPECT_EQ(parse_date("2024-02-29"), (Date{2024, 2, 29}));
  for (const char* bad :
       {"2023-02-29", "2024-02-30", "2024-2-3", "2024-13-01", "2024-00-10", " 2024-01-01", "2024/01/01", "1900-02-29"})
    EXPECT_FALSE(parse_date(bad).has_value()) << bad;
  EXPECT_TRUE(parse_date("2000-02-29").has_value());
}

TEST(Reader, NoonLocal) {
  {
    LocalZone zone("America/New_York");
    auto t = noon_local(Date{2024, 7, 1});
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->offset_seconds, -4 * 3600);
    EXPECT_EQ(date_text(*t), "2024-07-01");
  }
  {
    // Samoa skipped 2011-12-30 entirely: neither noon nor 13:00 exist.
    LocalZone zone("Pacific/Apia");
    EXPECT_FALSE(noon_local(Date{2011, 12, 30}).has_value());
    EXPECT_TRUE(noon_local(Date{2011, 12, 31}).has_value());
  }
}

TEST(Reader, ReadsFromAnOpenFileAndClosesIt) {
  velmora_test::TempEnv env;
  std::string p = velmora_test::write_file(env.path("x.txt"), "T\nModel: base\n\nbody\n");
  int fd = ::open(p.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  auto r = read_transcript_file(fd, p);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->text, "body");
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1);  // closed

  auto missing = read_transcript_file(env.path("nope.md"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(), "open " + env.path("nope.md") + ": no such file or directory");

  // A folder opens but cannot be read: the system's read error comes back
  // as it is.
  int dfd = ::open(env.root().c_str(), O_RDONLY);
  auto dir = read_transcript_file(dfd, env.root() + "/x.md");
  ASSERT_FALSE(dir.ok());
  EXPECT_EQ(dir.error().text(), "is a directory");
  EXPECT_EQ(dir.error().sys_errno(), EISDIR);
}

// The import reader takes a file up to its cap (the cap itself included),
// in chunks that look at the context: a done context reads nothing.
TEST(Reader, ImportReadsUpToTheCapAndHonoursCancel) {
  velmora_test::TempEnv env;
  std::string body(300000, 'w');  // several chunks
  std::string text = "T\nModel: base\n\n" + body + "\n";
  std::string p = velmora_test::write_file(env.path("big.txt"), text);
  const int64_t size = static_cast<int64_t>(text.size());
  auto whole = read_import_file(base::Context::background(), p, size);
  ASSERT_TRUE(whole.ok()) << whole.error().text();
  EXPECT_EQ(whole->text, body);
  auto over = read_import_file(base::Context::background(), p, size - 1);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().text(), "cannot read input: " + p + " is larger than " + std::to_string(size - 1) +
                                     " bytes, the most a transcript file may hold");

  auto [ctx, cancel] = base::Context::with_cancel(base::Context::background());
  cancel();
  auto cancelled = read_import_file(ctx, p);
  ASSERT_FALSE(cancelled.ok());
  EXPECT_TRUE(cancelled.error().is(base::kind::Canceled));

  auto missing = read_import_file(base::Context::background(), env.path("nope.md"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(), "cannot read input: open " + env.path("nope.md") + ": no such file or directory");
  auto dir = read_import_file(base::Context::background(), env.root());
  ASSERT_FALSE(dir.ok());
  EXPECT_EQ(dir.error().text(), "cannot read input: " + env.root() + " is not a regular file");
}

TEST(Reader, FileExtensions) {
  struct Case {
    const char* path;
    const char* ext;
    bool transcript;
  };
  const Case cases[] = {
      {"/t/talk.md", ".md", true},
      {"/t/TALK.TXT", ".TXT", true},
      {"a.tar.gz", ".gz", false},
      {"file.", ".", false},
      {".md", ".md", true},
      {"/t/.md", ".md", true},
      {"/t/noext", "", false},
      {"", "", false},
      {"/", "", false},
      {"/t/..", "", false},
      {"dir.md/", "", false},
      {"x.markdown", ".markdown", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(file_ext(c.path), c.ext) << c.path;
    EXPECT_EQ(has_transcript_ext(c.path), c.transcript) << c.path;
  }
}
