/*
 * Runs LibraryListState through listings and searches and checks what list_content shows after
 * each step. A test merges pages of recent records, or sets a query to get a numbered request and
 * then answers that number with hits or a failure. A reply to an older number comes back as
 * Ignored and changes nothing. The recent rows, the stored results and the failed query are kept
 * side by side, and the current query decides which of them shows.
 */
#include "library/library_state.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// A title is passed where two records of one id must be told apart; otherwise it is made from the
// id.
SummaryView entry(std::int64_t id, std::string title = "") {
  SummaryView v;
  v.id = id;
  v.title = title.empty() ? "t" + std::to_string(id) : std::move(title);
  return v;
}

SearchPage page_with(std::vector<std::int64_t> ids, std::string term) {
  SearchPage page;
  // The total is fixed at 10 and matched follows the ids, so a test can tell that the two are not
  // mixed up.
  page.total = 10;
  page.matched = static_cast<std::int64_t>(ids.size());
  page.terms.push_back(TermView{std::move(term), false});
  for (auto id : ids) {
    HitView hit;
    hit.summary = entry(id);
    hit.snippet = "\x02x\x03";
    hit.matches = 1;
    page.hits.push_back(hit);
  }
  return page;
}

std::vector<std::int64_t> row_ids(const ListContent& content) {
  std::vector<std::int64_t> ids;
  for (const auto& row : content.rows) ids.push_back(row.summary.id);
  return ids;
}

LibraryListState with_recent() {
  LibraryListState state;
  LibraryPage page;
  page.total = 3;
  page.items = {entry(1), entry(2), entry(3)};
  state.merge_recent(false, page);
  return state;
}

TEST(LibraryListState, RecentRowsHaveNoHitPart) {
  LibraryListState state = with_recent();
  ListContent content = state.list_content();
  EXPECT_EQ(content.kind, ListKind::Recent);
  EXPECT_EQ(row_ids(content), (std::vector<std::int64_t>{1, 2, 3}));
  for (const auto& row : content.rows) EXPECT_FALSE(row.hit);
  EXPECT_TRUE(content.terms.empty());
  EXPECT_FALSE(content.page);
}

TEST(LibraryListState, OutOfOrderRepliesOnlyTheNewestShows) {
  LibraryListState state = with_recent();
  auto a = state.set_query("a");
  auto ab = state.set_query("  ab ");
  ASSERT_TRUE(a && ab);
  EXPECT_EQ(ab->query, "ab");
  // Request numbers rise by one from query to query; a reply is matched by this number, not by its
  // text.
  EXPECT_EQ(ab->seq, a->seq + 1);

  // Still pending: the recent rows stay on screen.
  ListContent pending = state.list_content();
  EXPECT_EQ(pending.kind, ListKind::Pending);
  EXPECT_EQ(row_ids(pending), (std::vector<std::int64_t>{1, 2, 3}));

  SearchOutcome newest = state.search_reply(ab->seq, page_with({7}, "ab"));
  EXPECT_EQ(newest.kind, SearchOutcome::Kind::Results);
  EXPECT_EQ(newest.query, "ab");
  EXPECT_TRUE(newest.selection_unchanged);

  // The late reply to "a", a success or a stale error, changes nothing.
  EXPECT_EQ(state.search_reply(a->seq, page_with({9}, "a")).kind, SearchOutcome::Kind::Ignored);
  EXPECT_EQ(state.search_reply(a->seq, SearchFailure{"dropped"}).kind, SearchOutcome::Kind::Ignored);

  ListContent shown = state.list_content();
  EXPECT_EQ(shown.kind, ListKind::Results);
  EXPECT_EQ(row_ids(shown), (std::vector<std::int64_t>{7}));
  ASSERT_TRUE(shown.rows[0].hit);
  EXPECT_EQ(shown.rows[0].hit->matches, 1);
  ASSERT_EQ(shown.terms.size(), 1u);
  EXPECT_EQ(shown.terms[0].text, "ab");
  ASSERT_TRUE(shown.page);
  EXPECT_EQ(shown.page->total, 10);
  EXPECT_EQ(shown.page->matched, 1);
}

TEST(LibraryListState, ANewQueryShowsTheEarlierHitsWhilePending) {
  LibraryListState state = with_recent();
  auto a = state.set_query("a");
  state.search_reply(a->seq, page_with({5, 6}, "a"));
  auto b = state.set_query("b");
  ASSERT_TRUE(b);
  ListContent content = state.list_content();
  EXPECT_EQ(content.kind, ListKind::Pending);
  EXPECT_EQ(row_ids(content), (std::vector<std::int64_t>{5, 6}));
  // Rows 5 and 6 answer "a", so its terms and counts are held back while "b" is pending; they
  // would describe the wrong query.
  EXPECT_TRUE(content.terms.empty());
  EXPECT_FALSE(content.page);
}

TEST(LibraryListState, SelectionDuringTheSearchIsReported) {
  LibraryListState state = with_recent();
  auto a = state.set_query("a");
  // Raising the count is what choosing a row during the search amounts to: it no longer equals the
  // count at set_query, and the reply reports that.
  state.selection_count += 1;
  SearchOutcome out = state.search_reply(a->seq, page_with({1}, "a"));
  EXPECT_EQ(out.kind, SearchOutcome::Kind::Results);
  EXPECT_FALSE(out.selection_unchanged);
}

TEST(LibraryListState, SpacesOnlyIsAnEmptyQuery) {
  LibraryListState state = with_recent();
  auto a = state.set_query("a");
  // The trim also removes the no-break space U+00A0, not just ASCII blanks. An empty query gives
  // no request and ends the search.
  EXPECT_FALSE(state.set_query(" \t\u00a0 "));
  EXPECT_FALSE(state.searching);
  EXPECT_EQ(state.list_content().kind, ListKind::Recent);
  // A reply arriving after the query was cleared is ignored.
  EXPECT_EQ(state.search_reply(a->seq, page_with({1}, "a")).kind, SearchOutcome::Kind::Ignored);
  EXPECT_FALSE(state.results);
}

TEST(LibraryListState, FailureAndRetryOfTheSameQuery) {
  LibraryListState state = with_recent();
  auto q = state.set_query("talk");
  SearchOutcome failed = state.search_reply(q->seq, SearchFailure{"The engine stopped. Starting it again…"});
  EXPECT_EQ(failed.kind, SearchOutcome::Kind::Failed);
  EXPECT_EQ(failed.message, "The engine stopped. Starting it again…");
  ListContent content = state.list_content();
  EXPECT_EQ(content.kind, ListKind::Failed);
  // The three recent rows are loaded, yet a failure shows an empty list, not rows that could pass
  // for hits.
  EXPECT_TRUE(content.rows.empty());

  // The same text is not taken for a repeat: it gives a new request with a higher number and
  // clears the failure, which is how a retry works.
  auto again = state.set_query("talk");
  ASSERT_TRUE(again);
  EXPECT_GT(again->seq, q->seq);
  EXPECT_TRUE(state.failed_query.empty());
  EXPECT_EQ(state.list_content().kind, ListKind::Pending);
}

TEST(LibraryListState, StaleCurrentSearchStaysPendingUntilFailedOnPurpose) {
  LibraryListState state = with_recent();
  auto q = state.set_query("late");
  // The engine dropped the current request for a newer one: nothing changes.
  SearchOutcome out = state.search_reply(q->seq, SearchFailure{"a newer search was started", true});
  EXPECT_EQ(out.kind, SearchOutcome::Kind::Ignored);
  EXPECT_EQ(state.list_content().kind, ListKind::Pending);
  EXPECT_TRUE(state.failed_query.empty());
  // The page gives up on it: failed, and typing it again retries.
  EXPECT_TRUE(state.fail_unanswered());
  EXPECT_EQ(state.list_content().kind, ListKind::Failed);
  EXPECT_FALSE(state.fail_unanswered());
  // Any other error fails the current search.
  q = state.set_query("late");
  out = state.search_reply(q->seq, SearchFailure{"disk full"});
  EXPECT_EQ(out.kind, SearchOutcome::Kind::Failed);
  EXPECT_EQ(state.failed_query, "late");
}

// The same rules through CallResult, where the engine's ErrorCode::Stale takes the place of the
// flag in SearchFailure.
TEST(LibraryListState, TypedRepliesOfTheSearchRequest) {
  LibraryListState state = with_recent();
  auto old = state.set_query("o");
  auto q = state.set_query("on");
  // A stale answer to the older request is ignored...
  EXPECT_EQ(
      state.search_reply(old->seq, CallResult<SearchPage>(CallError::engine({ErrorCode::Stale, "superseded"}))).kind,
      SearchOutcome::Kind::Ignored);
  EXPECT_EQ(state.list_content().kind, ListKind::Pending);
  // ...and so is one to the current request: the list stays pending.
  SearchOutcome out =
      state.search_reply(q->seq, CallResult<SearchPage>(CallError::engine({ErrorCode::Stale, "superseded"})));
  EXPECT_EQ(out.kind, SearchOutcome::Kind::Ignored);
  EXPECT_EQ(state.list_content().kind, ListKind::Pending);
  // An ignored reply does not use up the number: q is still unanswered, so a later error with the
  // same seq fails it.
  out = state.search_reply(q->seq, CallResult<SearchPage>(CallError::engine({ErrorCode::Internal, "disk full"})));
  EXPECT_EQ(out.kind, SearchOutcome::Kind::Failed);
  EXPECT_EQ(out.message, "disk full");
  EXPECT_EQ(state.list_content().kind, ListKind::Failed);

  auto again = state.set_query("on");
  out = state.search_reply(again->seq, CallResult<SearchPage>(CallError::stopped()));
  EXPECT_EQ(out.message, "The engine stopped. Starting it again…");
  again = state.set_query("on");
  out = state.search_reply(again->seq, CallResult<SearchPage>(page_with({2}, "on")));
  EXPECT_EQ(out.kind, SearchOutcome::Kind::Results);
  EXPECT_EQ(row_ids(state.list_content()), (std::vector<std::int64_t>{2}));
}

TEST(LibraryListState, StoredResultsShowAgainAtOnce) {
  LibraryListState state = with_recent();
  auto a = state.set_query("news");
  state.search_reply(a->seq, page_with({4}, "news"));
  // Clearing the query hides the stored results without dropping them, so typing "news" again has
  // rows to show before its new request is answered.
  EXPECT_FALSE(state.set_query(""));
  EXPECT_EQ(state.list_content().kind, ListKind::Recent);

  auto again = state.set_query("news");
  ASSERT_TRUE(again);  // a new request runs...
  ListContent content = state.list_content();
  EXPECT_EQ(content.kind, ListKind::Results);  // ...while the stored answer shows
  EXPECT_EQ(row_ids(content), (std::vector<std::int64_t>{4}));
  ASSERT_EQ(content.terms.size(), 1u);
}

TEST(LibraryListState, MergeRecentAcrossPages) {
  LibraryListState state;
  LibraryPage first;
  first.total = 5;
  first.items = {entry(1), entry(2), entry(2, "dup"), entry(3)};
  state.merge_recent(false, first);
  // Four records came in, but id 2 twice, so three are kept.
  EXPECT_EQ(state.recent_list.items.size(), 3u);
  EXPECT_EQ(state.recent_list.items[1].title, "t2");  // the first of an id wins
  EXPECT_FALSE(state.recent_list.end_reached);

  LibraryPage second;
  second.total = 6;
  // The second page starts with 3, which the list already ends with, as happens when records shift
  // between two fetches. It is skipped and the earlier title kept.
  second.items = {entry(3, "again"), entry(4), entry(5)};
  state.merge_recent(true, second);
  EXPECT_EQ(row_ids(state.list_content()), (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(state.recent_list.items[2].title, "t3");
  EXPECT_EQ(state.recent_list.total, 6);

  LibraryPage empty;
  empty.total = 6;
  state.merge_recent(true, empty);
  // Five of the reported 6 records are held, so the end is known from the empty page and not from
  // the count.
  EXPECT_TRUE(state.recent_list.end_reached);
  EXPECT_EQ(state.recent_list.items.size(), 5u);

  // Without append the list starts over from the page.
  LibraryPage fresh;
  fresh.total = 1;
  fresh.items = {entry(9)};
  state.merge_recent(false, fresh);
  EXPECT_EQ(row_ids(state.list_content()), (std::vector<std::int64_t>{9}));
  // Starting over must clear the end mark set above, or the new list would count as complete.
  EXPECT_FALSE(state.recent_list.end_reached);
  EXPECT_EQ(state.recent_list.total, 1);
}

}  // namespace
}  // namespace velmora
