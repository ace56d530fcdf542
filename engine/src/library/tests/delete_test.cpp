// Soft delete, undo, purge, categories and TLDR storage.
#include "helpers.h"

namespace library_test {
namespace {

using library::CategoryAssignment;

// Counts rows in the table itself, so it also sees those of soft-deleted transcripts, which the
// library's own search hides.
std::string search_rows(const std::string& path, int64_t id) {
  return sql_value(path, "SELECT count(*) FROM search WHERE transcript_id=" + std::to_string(id));
}

// A soft delete hides the transcript from get and search but keeps its data, so undo brings back
// paragraphs, TLDR, category and search hits. Deleting twice, undoing twice and using an unknown
// id end in the same not-found error.
TEST_F(LibraryTest, DeleteUndoAndSecondTries) {
  auto t = make_transcript("Keep me", {"alpha words", "beta"}, at_utc(2024, 1, 1));
  t.tldr = "short";
  int64_t id = store(t);
  ASSERT_TRUE(lib_.set_categories(ctx_, {{id, "Science"}}).ok());

  ASSERT_TRUE(lib_.soft_delete(ctx_, id).ok());
  std::string stamp = sql_value(path_, "SELECT deleted_at FROM transcripts");
  EXPECT_TRUE(library::parse_stored_time(stamp).has_value()) << stamp;
  // The length fixes the format: 10 characters of date, the T, 8 of time, 4 for the point and
  // milliseconds, and the Z make 24.
  EXPECT_EQ(stamp.size(), 24u) << stamp;
  EXPECT_EQ(stamp.back(), 'Z') << stamp;
  EXPECT_TRUE(library::is_not_found(lib_.get(ctx_, id).error()));
  EXPECT_EQ(lib_.search(ctx_, "alpha", 200)->total, 0);
  auto again = lib_.soft_delete(ctx_, id);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().text(), "transcript not found");

  ASSERT_TRUE(lib_.undo_delete(ctx_, id).ok());
  EXPECT_EQ(lib_.undo_delete(ctx_, id).error().text(), "transcript not found");
  EXPECT_TRUE(library::is_not_found(lib_.undo_delete(ctx_, 777).error()));
  EXPECT_TRUE(library::is_not_found(lib_.soft_delete(ctx_, 777).error()));
  auto got = lib_.get(ctx_, id);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->paragraphs.size(), 2u);
  EXPECT_EQ(got->tldr, "short");
  EXPECT_EQ((*lib_.page(ctx_, -1, 0))[0].category, "Science");
  EXPECT_EQ(lib_.search(ctx_, "alpha", 200)->total, 1);
}

// Purge is final, but acts on soft-deleted rows only. A live or unknown id is a quiet success, not
// an error.
TEST_F(LibraryTest, PurgeRemovesOnlySoftDeleted) {
  int64_t live = store(make_transcript("live", {"shared word"}));
  int64_t gone = store(make_transcript("gone", {"shared word", "more"}));
  ASSERT_TRUE(lib_.soft_delete(ctx_, gone).ok());

  ASSERT_TRUE(lib_.purge(ctx_, live).ok());  // live: no error, nothing removed
  ASSERT_TRUE(lib_.purge(ctx_, 4242).ok());
  EXPECT_EQ(lib_.search(ctx_, "shared", 200)->total, 1);
  // One search row for the title and one for the single paragraph.
  EXPECT_EQ(search_rows(path_, live), "2");

  ASSERT_TRUE(lib_.purge(ctx_, gone).ok());
  // The search and paragraph rows must go together with the transcript, or they would be left
  // pointing at an id that no longer exists.
  EXPECT_EQ(search_rows(path_, gone), "0");
  EXPECT_EQ(sql_value(path_, "SELECT count(*) FROM paragraphs WHERE transcript_id=" + std::to_string(gone)), "0");
  EXPECT_EQ(sql_value(path_, "SELECT count(*) FROM transcripts"), "1");
  EXPECT_TRUE(library::is_not_found(lib_.get(ctx_, gone).error()));
  EXPECT_TRUE(library::is_not_found(lib_.undo_delete(ctx_, gone).error()));
  // Ids are never reused after a purge.
  EXPECT_GT(store(make_transcript("after")), gone);
}

// The cutoff is 60 seconds ago. The row deleted 59 seconds ago stays, the one deleted 61 seconds
// ago goes, and the live row has no deletion time to compare.
TEST_F(LibraryTest, StartUpPurgeAgeBoundary) {
  // An empty library purges nothing and reports 0 rather than an error.
  EXPECT_EQ(*lib_.purge_deleted_before(ctx_, library::now_local().instant), 0);
  auto now = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
  int64_t young = store(make_transcript("young"));
  int64_t old = store(make_transcript("old"));
  int64_t live = store(make_transcript("live"));
  // soft_delete takes no time, so the past stamps are written with set_deleted. The text must come
  // from format_stored_time to have the same form as real stamps.
  auto stamp = [&](int64_t id, std::chrono::seconds ago) {
    ASSERT_TRUE(lib_.set_deleted(ctx_, id, library::format_stored_time(std::optional<library::Instant>(now - ago)),
                                 library::DeletedCondition::Live)
                    .ok());
  };
  stamp(young, std::chrono::seconds(59));
  stamp(old, std::chrono::seconds(61));
  auto n = lib_.purge_deleted_before(ctx_, now - std::chrono::seconds(60));
  ASSERT_TRUE(n.ok()) << n.error().text();
  EXPECT_EQ(*n, 1);
  // The inner SELECT fixes the order that group_concat joins the ids in.
  EXPECT_EQ(sql_value(path_, "SELECT group_concat(id) FROM (SELECT id FROM transcripts ORDER BY id)"),
            std::to_string(young) + "," + std::to_string(live));
  EXPECT_EQ(search_rows(path_, old), "0");
  // The young row is still soft-deleted, yet it keeps its title row in the search table so that an
  // undo can make it findable again.
  EXPECT_EQ(search_rows(path_, young), "1");
}

TEST_F(LibraryTest, CategoriesListSortAndSet) {
  EXPECT_TRUE(lib_.categories(ctx_)->empty());
  EXPECT_TRUE(lib_.rows_to_group(ctx_, true)->empty());
  std::vector<int64_t> ids;
  for (int i = 0; i < 6; ++i) ids.push_back(store(make_transcript("t" + std::to_string(i))));
  // Six assignments but a result of 5, because id 999 does not exist. ids[5] is left without a
  // category on purpose for the checks below.
  auto n = lib_.set_categories(ctx_,
                               {{ids[0], "b"}, {ids[1], "A"}, {ids[2], "a"}, {ids[3], "B"}, {ids[4], "B"}, {999, "x"}});
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(*n, 5);
  // Order ignores case first and then puts the capital before the small letter. "B" was given to
  // two rows and is listed once.
  EXPECT_EQ(*lib_.categories(ctx_), (std::vector<std::string>{"A", "a", "B", "b"}));
  // Same category again: nothing changes; a deleted row is skipped.
  ASSERT_TRUE(lib_.soft_delete(ctx_, ids[5]).ok());
  EXPECT_EQ(*lib_.set_categories(ctx_, {{ids[0], "b"}, {ids[5], "z"}}), 0);
  EXPECT_EQ(*lib_.set_categories(ctx_, {}), 0);
  // With false, rows that already have a category are left out. ids[5] has none but is deleted, so
  // nothing remains; with true the five live rows come back.
  EXPECT_TRUE(lib_.rows_to_group(ctx_, false)->empty());
  EXPECT_EQ(lib_.rows_to_group(ctx_, true)->size(), 5u);
  ASSERT_TRUE(lib_.soft_delete(ctx_, ids[1]).ok());
  // "A" belonged to ids[1] alone and disappears with it, as the list is drawn from live rows.
  EXPECT_EQ(*lib_.categories(ctx_), (std::vector<std::string>{"a", "B", "b"}));
  EXPECT_EQ(*library::list_categories(ctx_, lib_), (std::vector<std::string>{"a", "B", "b"}));
  std::vector<CategoryAssignment> more{{ids[0], "apple"}, {ids[2], "Banana"}, {ids[3], "cherry"}, {ids[4], "Cooking"}};
  ASSERT_TRUE(lib_.set_categories(ctx_, more).ok());
  // ids[1] must be live again before it can take a category; set_categories would skip it while
  // deleted.
  ASSERT_TRUE(lib_.undo_delete(ctx_, ids[1]).ok());
  ASSERT_TRUE(lib_.set_categories(ctx_, {{ids[1], "cooking"}}).ok());
  // "Cooking" and "cooking" differ only in case and stay two categories, next to each other.
  EXPECT_EQ(*lib_.categories(ctx_), (std::vector<std::string>{"apple", "Banana", "cherry", "Cooking", "cooking"}));
}

TEST_F(LibraryTest, SetCategoriesFailureRollsBackAll) {
  int64_t a = store(make_transcript("a"));
  int64_t b = store(make_transcript("b"));
  // The trigger lets the first assignment through and fails the second. RAISE(ABORT) undoes just
  // its own statement, so the first update vanishes only if the whole call runs in one transaction
  // that is rolled back.
  sql_exec(path_,
           "CREATE TRIGGER nope BEFORE UPDATE OF category ON transcripts WHEN NEW.category='bad' "
           "BEGIN SELECT RAISE(ABORT, 'bad category'); END;");
  auto r = lib_.set_categories(ctx_, {{a, "good"}, {b, "bad"}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "bad category");
  EXPECT_EQ(sql_value(path_, "SELECT count(*) FROM transcripts WHERE category <> ''"), "0");
}

// The text of an item is the TLDR, or the paragraphs if the TLDR is blank, with runs of white
// space made one blank. Text over 300 characters is cut there and gets an ellipsis.
TEST_F(LibraryTest, CategorizeItemTexts) {
  auto blank = make_transcript("blank tldr", {"Hello", "  world  "});
  blank.tldr = "   ";
  auto with = make_transcript("with tldr", {"never read"});
  with.tldr = "A  tidy\t\nsummary";
  auto none = make_transcript("nothing");
  auto long1 = make_transcript("long tldr");
  // One character over the limit, so it is cut to 300 and marked.
  long1.tldr = std::string(301, 'x');
  auto exact = make_transcript("exact tldr");
  // The last character takes two bytes, which makes 301 bytes. A limit counted in bytes would cut
  // this text; one counted in characters leaves it whole.
  exact.tldr = std::string(299, 'y') + "\xc3\xa9";  // 300 characters
  std::vector<std::string> many;
  for (int i = 0; i < 30; ++i) many.push_back(std::string(40, char('a' + i % 26)));
  auto paras = make_transcript("many paragraphs", many);
  auto grouped = make_transcript("grouped");
  grouped.channel = "chan";
  // The initialisers run from left to right, so the ids rise from i1 to i7 and the items can be
  // checked by position.
  int64_t i1 = store(blank), i2 = store(with), i3 = store(none), i4 = store(long1), i5 = store(exact),
          i6 = store(paras), i7 = store(grouped);
  // The row with a category is missing from the list of six and comes last in the list of seven.
  ASSERT_TRUE(lib_.set_categories(ctx_, {{i7, "done"}}).ok());

  auto items = lib_.rows_to_group(ctx_, false);
  ASSERT_TRUE(items.ok());
  ASSERT_EQ(items->size(), 6u);
  EXPECT_EQ((*items)[0].id, i1);
  EXPECT_EQ((*items)[0].text, "Hello world");
  EXPECT_EQ((*items)[1].id, i2);
  EXPECT_EQ((*items)[1].text, "A tidy summary");
  EXPECT_EQ((*items)[2].id, i3);
  EXPECT_EQ((*items)[2].text, "");
  EXPECT_EQ((*items)[3].id, i4);
  EXPECT_EQ((*items)[3].text, std::string(300, 'x') + "\xe2\x80\xa6");
  EXPECT_EQ((*items)[4].id, i5);
  EXPECT_EQ((*items)[4].text, exact.tldr);
  EXPECT_EQ((*items)[5].id, i6);
  // 8 paragraphs of 40 letters reach 300 characters; the text is cut there.
  std::string want;
  // Seven paragraphs with their blanks make 7 * 40 + 6 = 286 characters, still under 300. The
  // eighth brings the text to 327, and the cut keeps 13 of its letters.
  for (int i = 0; i < 8; ++i) {
    if (i) want += ' ';
    want += std::string(40, char('a' + i));
  }
  EXPECT_EQ((*items)[5].text, want.substr(0, 300) + "\xe2\x80\xa6");
  auto all = library::categorize_items(ctx_, lib_, true);
  ASSERT_TRUE(all.ok());
  ASSERT_EQ(all->size(), 7u);
  EXPECT_EQ(all->back().channel, "chan");
  EXPECT_EQ(all->back().title, "grouped");
}

// Setting a TLDR again replaces its search row instead of adding another, so the old words are no
// longer found.
TEST_F(LibraryTest, SetTldrKeepsOneSearchRow) {
  int64_t id = store(make_transcript("Tldr target", {"body"}));
  auto at = at_utc(2025, 2, 3, 4, 5, 6, 7);
  ASSERT_TRUE(lib_.set_tldr(ctx_, id, "first summary", "m1", at).ok());
  ASSERT_TRUE(lib_.set_tldr(ctx_, id, "second summary", "m2", at).ok());
  EXPECT_EQ(sql_value(path_, "SELECT count(*) || ':' || group_concat(text) FROM search WHERE kind='tldr'"),
            "1:second summary");
  auto got = lib_.get(ctx_, id);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->tldr, "second summary");
  EXPECT_EQ(got->tldrModel, "m2");
  ASSERT_TRUE(got->tldrAt);
  EXPECT_EQ(got->tldrAt->instant, at);
  EXPECT_EQ(sql_value(path_, "SELECT tldr_at FROM transcripts"), "2025-02-03T04:05:06.007Z");
  EXPECT_EQ(lib_.search(ctx_, "second", 200)->total, 1);
  EXPECT_EQ(lib_.search(ctx_, "first", 200)->total, 0);

  // An empty text takes the search row away, but the model is still stored: the call counts as an
  // update, not as a refusal.
  ASSERT_TRUE(library::set_tldr(ctx_, lib_, id, "", "m3", at).ok());
  EXPECT_EQ(sql_value(path_, "SELECT count(*) FROM search WHERE kind='tldr'"), "0");
  EXPECT_EQ(sql_value(path_, "SELECT tldr_model FROM transcripts"), "m3");
  EXPECT_FALSE((*lib_.page(ctx_, -1, 0))[0].hasTldr);

  ASSERT_TRUE(lib_.soft_delete(ctx_, id).ok());
  auto r = lib_.set_tldr(ctx_, id, "late", "m4", at);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(library::is_not_found(r.error()));
  // The refused call on the deleted row must not have written anything, so the model is still m3.
  EXPECT_EQ(sql_value(path_, "SELECT tldr_model FROM transcripts"), "m3");
  EXPECT_TRUE(library::is_not_found(lib_.set_tldr(ctx_, 999, "x", "y", at).error()));
}

// The TLDR a transcript was stored with is replaced too, and another
// transcript's TLDR row stays.
TEST_F(LibraryTest, SetTldrReplacesTheStoredOneOnly) {
  // Three starting points: a TLDR stored by the insert, one that is never touched, and none at
  // all.
  auto a = make_transcript("First", {"body"});
  a.tldr = "stored with the row";
  int64_t first = store(a);
  auto b = make_transcript("Second", {"body"});
  b.tldr = "other summary";
  int64_t second = store(b);
  int64_t third = store(make_transcript("Third", {"body"}));
  auto at = at_utc(2025, 2, 3);
  ASSERT_TRUE(lib_.set_tldr(ctx_, first, "replacement", "m", at).ok());
  ASSERT_TRUE(lib_.set_tldr(ctx_, third, "new one", "m", at).ok());
  // The inner ORDER BY makes the joined text predictable; a row left over from the insert would
  // show up as a second entry for the first id.
  EXPECT_EQ(sql_value(path_,
                      "SELECT group_concat(transcript_id || '=' || text, ';') FROM (SELECT * FROM "
                      "search WHERE kind='tldr' ORDER BY transcript_id)"),
            std::to_string(first) + "=replacement;" + std::to_string(second) + "=other summary;" +
                std::to_string(third) + "=new one");
  EXPECT_EQ(lib_.search(ctx_, "stored", 200)->total, 0);
  // Only the second transcript still has this word, so a hit count above one would mean a stale
  // row.
  EXPECT_EQ(lib_.search(ctx_, "summary", 200)->total, 1);
}

}  // namespace
}  // namespace library_test
