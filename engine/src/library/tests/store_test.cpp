// Storing, reading back and listing transcripts.
#include "helpers.h"

namespace library_test {
namespace {

using library::LibraryTranscript;

// Every field is given a value other than its default, so that one lost or swapped on the way to
// the database shows up. The raw columns are checked afterwards, since a write and a read that err
// in the same way would cancel out.
TEST_F(LibraryTest, StoreAndReadBackWhole) {
  LibraryTranscript t =
      make_transcript("Talk", {"first words", "second words", "third"}, at_utc(2025, 5, 6, 7, 8, 9, 123));
  t.channel = "Chan";
  t.uploaded = "20250101";
  // The column holds whole milliseconds, so the extra 999 ns are dropped and 61234 ms come back.
  t.duration = library::from_nanos(std::chrono::milliseconds(61234) + std::chrono::nanoseconds(999));
  t.filePath = "/tmp/talk.md";
  t.tldr = "sum";
  t.tldrModel = "claude:x";
  t.tldrAt = dt(at_utc(2025, 5, 6, 8, 0, 0));
  auto id = lib_.insert(ctx_, t);
  ASSERT_TRUE(id.ok()) << id.error().text();
  // insert also writes the new id into the transcript it was given.
  EXPECT_EQ(t.id, *id);

  auto got = lib_.get(ctx_, *id);
  ASSERT_TRUE(got.ok()) << got.error().text();
  EXPECT_EQ(got->id, *id);
  EXPECT_EQ(got->title, "Talk");
  EXPECT_EQ(got->source, t.source);
  EXPECT_EQ(got->sourceKind, "url");
  EXPECT_EQ(got->channel, "Chan");
  EXPECT_EQ(got->uploaded, "20250101");
  EXPECT_EQ(got->duration, std::chrono::milliseconds(61234));
  EXPECT_EQ(got->language, "en");
  EXPECT_EQ(got->model, "base");
  ASSERT_TRUE(got->transcribed);
  EXPECT_EQ(got->transcribed->instant, at_utc(2025, 5, 6, 7, 8, 9, 123));
  EXPECT_EQ(got->filePath, "/tmp/talk.md");
  EXPECT_EQ(got->tldr, "sum");
  EXPECT_EQ(got->tldrModel, "claude:x");
  ASSERT_TRUE(got->tldrAt);
  EXPECT_TRUE(got->timed);
  ASSERT_EQ(got->paragraphs.size(), 3u);
  EXPECT_EQ(got->paragraphs[1].text, "second words");
  // The helper sets the paragraphs ten seconds apart, so the third starts at 20 s.
  EXPECT_EQ(got->paragraphs[2].start, std::chrono::seconds(20));

  EXPECT_EQ(sql_value(path_, "SELECT transcribed_at FROM transcripts"), "2025-05-06T07:08:09.123Z");
  EXPECT_EQ(sql_value(path_, "SELECT duration_ms FROM transcripts"), "61234");
  // Reading by rowid shows the order of writing: paragraphs first, then title, channel and TLDR.
  // Only paragraph rows have an idx; the others hold NULL, shown here as a dash.
  EXPECT_EQ(sql_value(path_,
                      "SELECT group_concat(kind || ':' || coalesce(idx, '-'), ',') FROM "
                      "(SELECT kind, idx FROM search ORDER BY rowid)"),
            "para:0,para:1,para:2,title:-,channel:-,tldr:-");
}

TEST_F(LibraryTest, SearchRowsOfSparseTranscripts) {
  // No paragraphs, empty title, no channel or TLDR: the title row only.
  LibraryTranscript t = make_transcript("");
  int64_t id = store(t);
  // The count and the row's own columns fit in one value because a single row is expected. The
  // title row is written even when the title is empty.
  EXPECT_EQ(sql_value(path_,
                      "SELECT count(*) || ' ' || kind || ' [' || text || ']' FROM search WHERE "
                      "transcript_id=" +
                          std::to_string(id)),
            "1 title []");
  auto got = lib_.get(ctx_, id);
  ASSERT_TRUE(got.ok());
  EXPECT_TRUE(got->paragraphs.empty());
  // A transcript without paragraphs has no start times to show and reads back as untimed.
  EXPECT_FALSE(got->timed);
  EXPECT_FALSE(got->tldrAt.has_value());
  EXPECT_FALSE(got->transcribed.has_value());
}

TEST_F(LibraryTest, UntimedStoresNullStarts) {
  LibraryTranscript t = make_transcript("Plain", {"a", "b"});
  t.timed = false;
  int64_t id = store(t);
  EXPECT_EQ(sql_value(path_, "SELECT count(*) FROM paragraphs WHERE start_ms IS NULL"), "2");
  auto got = lib_.get(ctx_, id);
  ASSERT_TRUE(got.ok());
  EXPECT_FALSE(got->timed);
  // The missing start reads as zero, so callers must look at timed to tell it from a real start at
  // 0.
  EXPECT_EQ(got->paragraphs[1].start, std::chrono::seconds(0));
}

TEST_F(LibraryTest, ReadingOddStoredValues) {
  int64_t id = store(make_transcript("Odd", {"zero", "one", "two"}));
  std::string sid = std::to_string(id);
  // One NULL start makes it untimed; a negative start reads 0; paragraphs
  // come in idx order whatever the insert order; a bad stored time reads as
  // none; a negative duration as zero.
  sql_exec(path_,
           "UPDATE paragraphs SET start_ms=-50 WHERE idx=1;"
           "UPDATE transcripts SET duration_ms=-5, transcribed_at='not a time';"
           "INSERT INTO paragraphs VALUES (" +
               sid + ", -1, 7, 'before');");
  auto got = lib_.get(ctx_, id);
  ASSERT_TRUE(got.ok());
  EXPECT_TRUE(got->timed);
  // The added row has idx -1 and sorts to the front. Position 2 is therefore idx 1, the paragraph
  // whose start was set to -50.
  ASSERT_EQ(got->paragraphs.size(), 4u);
  EXPECT_EQ(got->paragraphs[0].text, "before");
  EXPECT_EQ(got->paragraphs[2].start, std::chrono::seconds(0));
  EXPECT_EQ(got->duration, std::chrono::seconds(0));
  EXPECT_FALSE(got->transcribed.has_value());
  // A single NULL among four starts is enough to make the whole transcript untimed.
  sql_exec(path_, "UPDATE paragraphs SET start_ms=NULL WHERE idx=2");
  got = lib_.get(ctx_, id);
  ASSERT_TRUE(got.ok());
  EXPECT_FALSE(got->timed);
  // The listing reads the same columns by another route and must treat the bad duration and time
  // as get does.
  auto page = lib_.page(ctx_, -1, 0);
  ASSERT_TRUE(page.ok());
  EXPECT_EQ((*page)[0].duration, std::chrono::seconds(0));
  EXPECT_FALSE((*page)[0].transcribed.has_value());
}

TEST_F(LibraryTest, GetMissingOrDeletedIsNotFound) {
  auto r = lib_.get(ctx_, 999);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "transcript not found");
  EXPECT_TRUE(library::is_not_found(r.error()));
  // Adding context around the error must not hide what it is. The check does not go by the text:
  // the deleted error reads differently and still counts, while a plain error with the very same
  // words does not.
  EXPECT_TRUE(library::is_not_found(base::wrap_with_context(r.error(), "reading")));
  EXPECT_TRUE(library::is_not_found(library::deleted_error()));
  EXPECT_EQ(library::deleted_error().text(), "This transcript was deleted");
  EXPECT_FALSE(library::is_not_found(base::Error("transcript not found")));
}

TEST_F(LibraryTest, FailedInsertLeavesNothing) {
  int64_t id = store(make_transcript("first", {"x"}));
  // A trigger that fails the insert of the third paragraph row.
  sql_exec(path_,
           "CREATE TRIGGER boom BEFORE INSERT ON paragraphs WHEN NEW.idx = 2 "
           "BEGIN SELECT RAISE(ABORT, 'boom'); END;");
  // Paragraphs 0 and 1 are accepted before the trigger fires on 2, so there are rows that have to
  // be rolled back.
  auto t = make_transcript("second", {"a", "b", "c"});
  auto r = lib_.insert(ctx_, t);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "boom");
  // The id stays 0 after a failure, so a caller cannot take the transcript for a stored one.
  EXPECT_EQ(t.id, 0);
  EXPECT_EQ(sql_value(path_, "SELECT count(*) FROM transcripts"), "1");
  EXPECT_EQ(sql_value(path_, "SELECT count(*) FROM paragraphs"), "1");
  EXPECT_EQ(sql_value(path_, "SELECT count(*) FROM search WHERE transcript_id <> " + std::to_string(id)), "0");
  sql_exec(path_, "DROP TRIGGER boom");
  // Ids are never reused: the next one skips nothing visible but stays above.
  int64_t next = store(make_transcript("third"));
  EXPECT_GT(next, id);
}

TEST_F(LibraryTest, SetFilePath) {
  int64_t id = store(make_transcript("f"));
  ASSERT_TRUE(library::set_transcript_file(ctx_, lib_, id, "/x/y.md").ok());
  EXPECT_EQ(lib_.get(ctx_, id)->filePath, "/x/y.md");
  EXPECT_EQ(lib_.set_file_path(ctx_, 12345, "/z").error().text(), "transcript not found");
  ASSERT_TRUE(lib_.soft_delete(ctx_, id).ok());
  // A deleted transcript is treated like an id that never existed, and its path cannot be changed.
  EXPECT_TRUE(library::is_not_found(lib_.set_file_path(ctx_, id, "/z").error()));
}

TEST_F(LibraryTest, ListingOrderAndCounts) {
  auto t1 = make_transcript("old", {}, at_utc(2024, 1, 1));
  // This and the next one share a time, so only the id decides their order, the higher one first.
  auto t2 = make_transcript("same-a", {}, at_utc(2024, 6, 1));
  auto t3 = make_transcript("same-b", {}, at_utc(2024, 6, 1));
  auto t4 = make_transcript("untimed");
  auto t5 = make_transcript("new", {}, at_utc(2025, 1, 1));
  t5.source = t1.source;
  // A TLDR of blanks is not empty and so counts as present; the flag does not trim.
  t5.tldr = "   ";
  int64_t i1 = store(t1), i2 = store(t2), i3 = store(t3), i4 = store(t4), i5 = store(t5);
  auto page = lib_.page(ctx_, -1, 0);
  ASSERT_TRUE(page.ok());
  std::vector<int64_t> ids;
  for (auto& e : *page) ids.push_back(e.id);
  EXPECT_EQ(ids, (std::vector<int64_t>{i5, i3, i2, i1, i4}));
  EXPECT_TRUE((*page)[0].hasTldr);
  EXPECT_FALSE((*page)[1].hasTldr);
  EXPECT_FALSE((*page).back().transcribed.has_value());

  // The arguments are limit and then offset: two entries after skipping the newest, i5, so the
  // page starts with i3. An offset past the end gives an empty page and not an error.
  auto p2 = lib_.page(ctx_, 2, 1);
  ASSERT_TRUE(p2.ok());
  ASSERT_EQ(p2->size(), 2u);
  EXPECT_EQ((*p2)[0].id, i3);
  EXPECT_TRUE(lib_.page(ctx_, 50, 10)->empty());
  EXPECT_EQ(*lib_.count(ctx_), 5);

  auto src = lib_.by_source(ctx_, t1.source);
  ASSERT_TRUE(src.ok());
  ASSERT_EQ(src->size(), 2u);
  EXPECT_EQ((*src)[0].id, i5);
  auto newest = lib_.newest_for_source(ctx_, t1.source);
  ASSERT_TRUE(newest.ok() && newest->has_value());
  EXPECT_EQ((*newest)->id, i5);
  EXPECT_TRUE(lib_.by_source(ctx_, "nowhere")->empty());
  // No transcript for a source is a normal answer, an empty optional inside a successful result.
  EXPECT_FALSE(lib_.newest_for_source(ctx_, "nowhere")->has_value());

  ASSERT_TRUE(lib_.soft_delete(ctx_, i5).ok());
  EXPECT_EQ(*lib_.count(ctx_), 4);
  // With the newest one deleted, the older transcript of the same source takes its place.
  EXPECT_EQ((*lib_.newest_for_source(ctx_, t1.source))->id, i1);
  EXPECT_EQ(lib_.page(ctx_, -1, 0)->size(), 4u);
}

}  // namespace
}  // namespace library_test

namespace library_test {
namespace {

TEST(Excerpt, JoinsAndCutsAtACharacter) {
  struct Case {
    std::vector<std::string> paras;
    size_t limit;
    std::string want;
    size_t adds;  // paragraphs taken before it was full
  };
  // The limit counts bytes, including the space between paragraphs: with 6, "abcd" and a space
  // take five and leave room for "e". With 3, the last byte would be the first half of a two-byte
  // character, so the cut moves back to 2.
  const Case cases[] = {
      {{"a", "b", "c"}, 100, "a b c", 3},
      {{"abcd", "efgh"}, 6, "abcd e", 2},
      {{"abcdef", "never"}, 6, "abcdef", 2},  // exactly full: one more is read, then cut
      {{"abcdefg", "never"}, 6, "abcdef", 1},
      {{"ab\xc3\xa9z"}, 3, "ab", 1},  // no half of "é"
      {{}, 10, "", 0},
  };
  for (const auto& c : cases) {
    library::ExcerptBuilder ex(c.limit);
    size_t adds = 0;
    for (const auto& p : c.paras) {
      // Counted before the call, so the paragraph at which add returns false is included.
      ++adds;
      if (!ex.add(p)) break;
    }
    EXPECT_EQ(ex.take(), c.want) << c.want;
    EXPECT_EQ(adds, c.adds) << c.want;
  }
}

TEST_F(LibraryTest, IndexItemsOneSnapshotNewestFirst) {
  auto a = make_transcript("Older", {"first words", "second words"}, at_utc(2024, 1, 1));
  a.tldr = "sum";
  a.channel = "Chan";
  int64_t older = store(a);
  int64_t newer = store(make_transcript("Newer", {"only"}, at_utc(2024, 6, 1)));
  // The newest of all, but deleted below, so it must not lead the list.
  int64_t gone = store(make_transcript("Gone", {"x"}, at_utc(2025, 1, 1)));
  // It has neither paragraphs nor a time, yet still gets an entry, in last place and with an empty
  // excerpt.
  int64_t bare = store(make_transcript("Bare", {}));
  ASSERT_TRUE(lib_.soft_delete(ctx_, gone).ok());
  // The number limits each excerpt in bytes. "first words" takes 11 and the space 1, which leaves
  // 3 for "sec".
  auto items = lib_.index_items(ctx_, 15);
  ASSERT_TRUE(items.ok()) << items.error().text();
  ASSERT_EQ(items->size(), 3u);
  EXPECT_EQ((*items)[0].id, newer);
  EXPECT_EQ((*items)[0].excerpt, "only");
  EXPECT_EQ((*items)[1].id, older);
  EXPECT_EQ((*items)[1].title, "Older");
  EXPECT_EQ((*items)[1].channel, "Chan");
  EXPECT_EQ((*items)[1].tldr, "sum");
  EXPECT_EQ((*items)[1].excerpt, "first words sec");
  ASSERT_TRUE((*items)[1].transcribed);
  EXPECT_EQ((*items)[1].transcribed->instant, at_utc(2024, 1, 1));
  EXPECT_EQ((*items)[2].id, bare);
  EXPECT_EQ((*items)[2].excerpt, "");
  EXPECT_FALSE((*items)[2].transcribed);
  auto [done, cancel] = base::Context::with_cancel(ctx_);
  cancel();
  EXPECT_FALSE(lib_.index_items(done, 15).ok());
}

TEST_F(LibraryTest, IndexItemSlicesFollowTheWholeIndex) {
  for (int day = 1; day <= 7; ++day) {
    auto t = make_transcript("T" + std::to_string(day), {"text of " + std::to_string(day)}, at_utc(2024, 1, day));
    t.tldr = "sum";
    t.channel = "C";
    int64_t id = store(t);
    // Day 3 is deleted, which leaves six rows, newest first: T7, T6, T5, T4, T2, T1.
    if (day == 3) { ASSERT_TRUE(lib_.soft_delete(ctx_, id).ok()); }
  }
  auto whole = lib_.index_items(ctx_, 100);
  ASSERT_TRUE(whole.ok());
  ASSERT_EQ(whole->size(), 6u);
  struct Case {
    // The fields are offset, limit and brief. A negative offset counts as 0, a limit of 0 means up
    // to the end, and a slice may run past the end: {4, 4} gives the last two rows and {6, 4}
    // none.
    library::IndexSlice slice;
    std::vector<size_t> rows;  // positions in the whole index
  } cases[] = {
      {{0, 4, false}, {0, 1, 2, 3}}, {{4, 4, false}, {4, 5}},          {{6, 4, false}, {}},
      {{-3, 2, false}, {0, 1}},      {{1, 0, false}, {1, 2, 3, 4, 5}}, {{2, 3, true}, {2, 3, 4}},
  };
  for (const auto& c : cases) {
    auto got = lib_.index_items(ctx_, 100, c.slice);
    ASSERT_TRUE(got.ok()) << got.error().text();
    // The sizes must agree before the loop below uses the expected length to index into got.
    ASSERT_EQ(got->size(), c.rows.size()) << c.slice.offset << " " << c.slice.limit;
    for (size_t k = 0; k < c.rows.size(); ++k) {
      const auto& want = (*whole)[c.rows[k]];
      const auto& row = (*got)[k];
      EXPECT_EQ(row.id, want.id);
      EXPECT_EQ(row.title, want.title);
      EXPECT_EQ(row.channel, want.channel);
      EXPECT_EQ(row.transcribed->instant, want.transcribed->instant);
      // A brief slice leaves the TLDR and excerpt empty, while the id, title, channel and time
      // still match the whole index.
      EXPECT_EQ(row.tldr, c.slice.brief ? "" : want.tldr);
      EXPECT_EQ(row.excerpt, c.slice.brief ? "" : want.excerpt);
    }
  }
}

}  // namespace
}  // namespace library_test
