// Importing transcript files: once per unchanged file.
#include "helpers.h"
#include "library/import.h"
#include "transcriptfile/transcriptfile.h"

namespace library_test {
namespace {

using library::import_transcript;
using library::same_content;
using transcriptfile::TranscriptFile;

// Adds the way from metadata to a file on disk, back through the reader and into a record, so the
// comparisons run on what the file really holds.
class ImportTest : public LibraryTest {
 protected:
  // Writes a Markdown transcript file and reads it back as the worker does.
  TranscriptFile write_and_read(const std::string& name, const transcriptfile::Metadata& m,
                                const std::vector<transcriptfile::Paragraph>& paras, bool stamps) {
    std::string p = env_->path("drop/" + name);
    velmora_test::write_file(p, transcriptfile::render_markdown(m, paras, stamps));
    auto f = transcriptfile::read_transcript_file(p);
    EXPECT_TRUE(f.ok()) << (f.ok() ? "" : f.error().text());
    // record_of takes its path from here, so it must be called before another file is written.
    last_path_ = p;
    return f.ok() ? *f : TranscriptFile{};
  }

  library::LibraryTranscript record_of(const TranscriptFile& f) {
    // The qualified name is needed because this member hides the library function, which is given
    // neither the path nor the timed flag.
    auto t = library::record_of(f.metadata(), "import", f.paragraphs);
    t.filePath = last_path_;
    t.timed = f.timed;
    return t;
  }

  transcriptfile::Metadata meta() {
    transcriptfile::Metadata m;
    m.title = "Imported talk";
    m.source = "https://example.com/v";
    m.channel = "Chan";
    m.duration = std::chrono::seconds(125);
    m.language = "en";
    m.model = "base";
    m.transcribed = library::in_local_zone(at_utc(2025, 3, 4, 10, 20, 30));
    return m;
  }

  std::string last_path_;
};

// The second import finds the stored row by its file, reports its id and leaves the new record's
// own id at 0.
TEST_F(ImportTest, SameFileTwiceIsOneRow) {
  auto f = write_and_read("a.md", meta(), {{"one", 0s}, {"two", 61s}}, true);
  auto rec = record_of(f);
  auto first = import_transcript(ctx_, lib_, rec, f);
  ASSERT_TRUE(first.ok()) << first.error().text();
  EXPECT_FALSE(first->unchanged);
  EXPECT_EQ(rec.id, first->id);

  auto rec2 = record_of(f);
  auto second = import_transcript(ctx_, lib_, rec2, f);
  ASSERT_TRUE(second.ok()) << second.error().text();
  EXPECT_TRUE(second->unchanged);
  EXPECT_EQ(second->id, first->id);
  EXPECT_EQ(rec2.id, 0);
  EXPECT_EQ(*lib_.count(ctx_), 1);

  // Untimed files compare by text too.
  auto u = write_and_read("u.md", meta(), {{"plain", 0s}, {"text", 0s}}, false);
  auto ur = record_of(u);
  auto r1 = import_transcript(ctx_, lib_, ur, u);
  auto r2 = import_transcript(ctx_, lib_, ur, u);
  ASSERT_TRUE(r1.ok() && r2.ok());
  EXPECT_FALSE(r1->unchanged);
  EXPECT_TRUE(r2->unchanged);
  EXPECT_EQ(r1->id, r2->id);
}

// A soft-deleted row does not count as a match, so importing the unchanged file again stores a new
// row instead of reviving the old one.
TEST_F(ImportTest, DeletedOrChangedGivesNewRow) {
  auto f = write_and_read("b.md", meta(), {{"one", 0s}}, true);
  auto rec = record_of(f);
  auto first = import_transcript(ctx_, lib_, rec, f);
  ASSERT_TRUE(first.ok());
  ASSERT_TRUE(lib_.soft_delete(ctx_, first->id).ok());
  auto again = import_transcript(ctx_, lib_, rec, f);
  ASSERT_TRUE(again.ok());
  EXPECT_FALSE(again->unchanged);
  EXPECT_GT(again->id, first->id);

  // The same name overwrites the file, so the path matches the stored row and only the text tells
  // them apart.
  auto changed = write_and_read("b.md", meta(), {{"one edited", 0s}}, true);
  auto crec = record_of(changed);
  auto third = import_transcript(ctx_, lib_, crec, changed);
  ASSERT_TRUE(third.ok());
  EXPECT_FALSE(third->unchanged);
  EXPECT_GT(third->id, again->id);
  EXPECT_TRUE(lib_.get(ctx_, again->id).ok());  // the older live row stays
  // Lookups by file path now find the newer row: importing it again is a no-op.
  auto fourth = import_transcript(ctx_, lib_, crec, changed);
  ASSERT_TRUE(fourth.ok());
  EXPECT_TRUE(fourth->unchanged);
  EXPECT_EQ(fourth->id, third->id);
}

// The insert on the handle matches file and content as an import does and returns the existing id.
// After the edit the content differs, so a new row is stored.
TEST_F(ImportTest, HandleInsertLooksUpTheFileFirst) {
  auto f = write_and_read("h.md", meta(), {{"one", 0s}, {"two", 9s}}, true);
  auto rec = record_of(f);
  auto a = lib_.insert(ctx_, rec);
  auto rec2 = record_of(f);
  auto b = lib_.insert(ctx_, rec2);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(*lib_.count(ctx_), 1);
  rec2.paragraphs[0].text = "edited";
  auto c = lib_.insert(ctx_, rec2);
  ASSERT_TRUE(c.ok());
  EXPECT_GT(*c, *a);
  // The pipeline's form stores without looking.
  auto rec3 = record_of(f);
  // The content equals the very first row, yet a higher id comes back, which shows that no lookup
  // took place.
  auto d = library::insert_transcript(ctx_, lib_, rec3);
  ASSERT_TRUE(d.ok());
  EXPECT_GT(*d, *c);
  // Rows without a file are never matched with each other.
  auto n1 = make_transcript("no file"), n2 = make_transcript("no file");
  EXPECT_NE(*lib_.insert(ctx_, n1), *lib_.insert(ctx_, n2));
}

TEST_F(ImportTest, PipelineRowMatchesItsOwnFile) {
  // A row the pipeline stored (exact time with seconds, kind "url") and the
  // file it wrote: the file carries only the date.
  auto m = meta();
  auto f = write_and_read("c.md", m, {{"hello", 0s}, {"again", 5s}}, true);
  auto row = record_of(f);
  row.sourceKind = "url";
  row.transcribed = m.transcribed;
  // The file holds whole seconds. 125.9 seconds still matches 125, so the fraction is cut off and
  // not rounded; a full 126 does not match.
  row.duration = std::chrono::milliseconds(125900);
  EXPECT_TRUE(same_content(row, f));
  // White space around the title is ignored in the comparison.
  row.title = "  Imported talk \t";
  EXPECT_TRUE(same_content(row, f));
  row.duration = std::chrono::seconds(126);
  EXPECT_FALSE(same_content(row, f));
  row.duration = std::chrono::seconds(125);
  // The paragraph text is the same, but in a timed file a start one second off is enough to
  // differ.
  row.paragraphs[1].start = 6s;
  EXPECT_FALSE(same_content(row, f));
  row.paragraphs[1].start = 5s;
  // A row without a transcription time does not match a file that has a date.
  row.transcribed.reset();
  EXPECT_FALSE(same_content(row, f));
}

TEST(ImportTimes, QuarterHourAndCalendarDateRules) {
  const char* old = std::getenv("TZ");
  // Copied before setenv, which may overwrite or free the text that getenv pointed to.
  std::string saved = old ? old : "";
  // The rules compare local calendar dates, so the zone is fixed to make the expected results hold
  // on any machine.
  setenv("TZ", "UTC", 1);
  tzset();
  auto row_at = [](library::Instant s) {
    library::LibraryTranscript r;
    r.transcribed = library::in_local_zone(s);
    return r;
  };
  auto file_on = [](int y, unsigned m, unsigned d, int32_t offset) {
    TranscriptFile f;
    library::DateTime t;
    // Noon on the file's date in its own zone: with an offset of 3600 that is 11:00 UTC. The case
    // 14h15m away must fail, though it is only 13h15m from this instant, so the calendar date has
    // to be what counts.
    t.instant = at_utc(y, m, d, 12) - std::chrono::seconds(offset);
    t.offset_seconds = offset;
    f.transcribed = t;
    return f;
  };
  struct Case {
    library::Instant stored;
    int fy;
    unsigned fm, fd;
    bool want;
  };
  const Case cases[] = {
      // Quarter hours: noon UTC of F within [S-12h, S+14h].
      {at_utc(2025, 3, 4, 22, 0), 2025, 3, 5, true},    // noon F = S + 14h
      {at_utc(2025, 3, 4, 21, 45), 2025, 3, 5, false},  // S + 14h15m
      {at_utc(2025, 3, 5, 0, 0), 2025, 3, 4, true},     // noon F = S - 12h
      {at_utc(2025, 3, 5, 0, 15), 2025, 3, 4, false},
      // Seconds or a fraction: by local calendar date only.
      {at_utc(2025, 3, 4, 22, 0, 1), 2025, 3, 5, false},
      {at_utc(2025, 3, 4, 22, 0, 0, 1), 2025, 3, 4, true},
      {at_utc(2025, 3, 4, 23, 59, 59), 2025, 3, 4, true},
      // Exactly noon local (an imported row): by date.
      {at_utc(2025, 3, 4, 12), 2025, 3, 4, true},
      {at_utc(2025, 3, 4, 12), 2025, 3, 5, false},
  };
  for (const auto& c : cases) {
    auto row = row_at(c.stored);
    auto file = file_on(c.fy, c.fm, c.fd, 3600);
    // EXPECT lets the loop go on after a failure, so the zone is put back below in that case too.
    EXPECT_EQ(same_content(row, file), c.want) << library::format_stored_time(std::optional<library::Instant>(c.stored))
                                               << " vs " << c.fy << "-" << c.fm << "-" << c.fd;
  }
  if (old) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

}  // namespace
}  // namespace library_test
