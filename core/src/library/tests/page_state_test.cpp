/*
 * Plays the page's part against LibraryPageState: it begins a reload, search, delete or undo,
 * hands back a reply built by hand, and checks the shown ids, the selection and what is still
 * pending. Replies carry the generation or number of their request, so a test can deliver them
 * late or in the wrong order. Confirmations and purges take the moment as an argument, which lets
 * the grace period and the retries run without waiting. Tests that start from loaded(n) find row 1
 * already selected.
 */
#include "library/page_state.h"

#include <gtest/gtest.h>

namespace velmora::library {
namespace {

using namespace std::chrono_literals;

SummaryView entry(std::int64_t id, std::string category = "") {
  SummaryView v;
  v.id = id;
  v.title = "t" + std::to_string(id);
  v.category = std::move(category);
  return v;
}

LibraryPage page_of(std::vector<std::int64_t> ids, std::int64_t total) {
  LibraryPage p;
  p.total = total;
  for (auto id : ids) p.items.push_back(entry(id));
  return p;
}

SearchPage hits(std::vector<std::int64_t> ids) {
  SearchPage p;
  p.total = 9;
  p.matched = static_cast<std::int64_t>(ids.size());
  p.terms = {TermView{"cache", false}};
  for (auto id : ids)
    p.hits.push_back(HitView{entry(id),
                             "\x02"
                             "cache\x03",
                             1});
  return p;
}

// A page state with rows 1..n loaded by one reload.
LibraryPageState loaded(std::int64_t n) {
  LibraryPageState s;
  ListingFetch f = s.begin_reload();
  std::vector<std::int64_t> ids;
  for (std::int64_t i = 1; i <= n; ++i) ids.push_back(i);
  f.add(page_of(ids, n));
  s.apply_reload(f.generation(), f.result());
  return s;
}

TEST(Query, ShortTextsCountAsEmpty) {
  EXPECT_EQ(normalise_query("  "), "");
  EXPECT_EQ(normalise_query("a"), "");
  // The minimum counts characters, not bytes: é is two bytes in UTF-8 but one character.
  EXPECT_EQ(normalise_query(" é "), "");
  EXPECT_EQ(normalise_query("éa"), "éa");
  EXPECT_EQ(normalise_query("  ab \t"), "ab");
}

TEST(Search, OneCharacterEndsTheSearch) {
  LibraryPageState s = loaded(3);
  ASSERT_TRUE(s.run_search("cache"));
  EXPECT_EQ(s.view().kind, ListKind::Pending);
  // "c" is below the minimum of two characters: no request is made, and the pending search for
  // "cache" is ended rather than left waiting.
  EXPECT_FALSE(s.run_search("c"));
  EXPECT_EQ(s.view().kind, ListKind::Recent);
  EXPECT_EQ(s.view().rows.size(), 3u);
}

TEST(Search, OutOfOrderRepliesKeepTheNewest) {
  LibraryPageState s = loaded(5);
  auto first = s.run_search("cac");
  auto second = s.run_search("cache");
  ASSERT_TRUE(first && second);
  EXPECT_LT(first->seq, second->seq);
  // The second answer comes back before the first.
  EXPECT_EQ(s.search_reply(second->seq, hits({2, 4})).kind, SearchOutcome::Kind::Results);
  EXPECT_EQ(s.search_reply(first->seq, hits({1})).kind, SearchOutcome::Kind::Ignored);
  ListContent v = s.view();
  ASSERT_EQ(v.kind, ListKind::Results);
  ASSERT_EQ(v.rows.size(), 2u);
  EXPECT_EQ(v.rows[0].summary.id, 2);
  // The selection moved onto the hits.
  EXPECT_EQ(s.selected, 2);
}

TEST(Search, FailedThenRetried) {
  LibraryPageState s = loaded(3);
  auto r = s.run_search("cache");
  EXPECT_EQ(s.search_reply(r->seq, SearchFailure{"boom"}).kind, SearchOutcome::Kind::Failed);
  EXPECT_EQ(s.view().kind, ListKind::Failed);
  EXPECT_TRUE(s.view().rows.empty());
  auto again = s.run_search("cache");
  ASSERT_TRUE(again);
  EXPECT_EQ(s.view().kind, ListKind::Pending);
  EXPECT_EQ(s.search_reply(again->seq, hits({3})).kind, SearchOutcome::Kind::Results);
}

TEST(Listing, OldGenerationIsDropped) {
  LibraryPageState s = loaded(2);
  // Beginning the second reload makes this one stale, even though its fetch goes on and comes back
  // complete.
  ListingFetch old = s.begin_reload();
  ListingFetch current = s.begin_reload();
  old.add(page_of({7, 8, 9}, 3));
  EXPECT_EQ(s.apply_reload(old.generation(), old.result()), Taken::Stale);
  EXPECT_EQ(s.visible_ids(), (std::vector<std::int64_t>{1, 2}));
  current.add(page_of({3, 1, 2}, 3));
  EXPECT_EQ(s.apply_reload(current.generation(), current.result()), Taken::Applied);
  EXPECT_EQ(s.visible_ids(), (std::vector<std::int64_t>{3, 1, 2}));
}

TEST(Listing, SearchesAndListingsCountApart) {
  LibraryPageState s = loaded(2);
  ListingFetch reload = s.begin_reload();
  // A reload runs the search again; its number must not age the listing.
  auto r = s.run_search("cache");
  reload.add(page_of({1, 2, 3}, 3));
  EXPECT_EQ(s.apply_reload(reload.generation(), reload.result()), Taken::Applied);
  EXPECT_EQ(s.search_reply(r->seq, hits({3})).kind, SearchOutcome::Kind::Results);
  EXPECT_TRUE(s.settled("cache", false));
}

TEST(Listing, ReloadFetchesAtLeastWhatWasLoaded) {
  LibraryPageState s;
  ListingFetch fresh = s.begin_reload();
  // A fresh page asks for 50; a 20-record page of 200 is not enough.
  std::vector<std::int64_t> ids(20);
  for (int i = 0; i < 20; ++i) ids[i] = i + 1;
  // Records are counted as they arrive, repeated ids included, so the same 20 ids give the offsets
  // 20 and 40 and then end the fetch at 60.
  EXPECT_EQ(fresh.add(page_of(ids, 200)), 20);
  EXPECT_EQ(fresh.add(page_of(ids, 200)), 40);
  EXPECT_EQ(fresh.add(page_of(ids, 200)), std::nullopt);  // 60 >= 50
  // With 180 loaded, the next reload asks for 180; an empty page ends it.
  s.list.recent_list.items.resize(180);
  s.touch();
  ListingFetch big = s.begin_reload();
  std::vector<std::int64_t> hundred(100);
  EXPECT_EQ(big.add(page_of(hundred, 500)), 100);
  // 200 records cover the limit of 180, so the fetch stops although the total of 500 is not
  // reached.
  EXPECT_EQ(big.add(page_of(hundred, 500)), std::nullopt);
  ListingFetch small = s.begin_reload();
  EXPECT_EQ(small.add(page_of(ids, 20)), std::nullopt);  // the total is in
  EXPECT_EQ(small.add(page_of({}, 500)), std::nullopt);
}

TEST(Listing, LoadMoreGuards) {
  LibraryPageState s;
  ListingFetch f = s.begin_reload();
  f.add(page_of({1, 2}, 4));
  s.apply_reload(f.generation(), f.result());
  ASSERT_EQ(s.begin_load_more(), 2);
  EXPECT_EQ(s.begin_load_more(), std::nullopt);  // one at a time
  EXPECT_EQ(s.apply_more(s.reload_generation, page_of({3, 4}, 4)), Taken::Applied);
  EXPECT_EQ(s.begin_load_more(), std::nullopt);  // everything is in

  LibraryPageState searching;
  f = searching.begin_reload();
  f.add(page_of({1}, 4));
  searching.apply_reload(f.generation(), f.result());
  searching.run_search("cache");
  EXPECT_EQ(searching.begin_load_more(), std::nullopt);
  searching.run_search("");
  ListingFetch inflight = searching.begin_reload();
  EXPECT_EQ(searching.begin_load_more(), std::nullopt);  // a reload is in flight
  // The string alternative of ListingAnswer is the error. The reload counts as answered, but the
  // failure itself now blocks loading more.
  searching.apply_reload(inflight.generation(), std::string("gone"));
  EXPECT_EQ(searching.begin_load_more(), std::nullopt);  // the listing failed

  // A page of an older generation is not appended.
  LibraryPageState s2;
  f = s2.begin_reload();
  f.add(page_of({1}, 3));
  s2.apply_reload(f.generation(), f.result());
  ASSERT_TRUE(s2.begin_load_more());
  s2.begin_reload();
  // Number 1 is from before the second begin_reload. Appending its page could mix records of two
  // different listings.
  EXPECT_EQ(s2.apply_more(1, page_of({2}, 3)), Taken::Stale);
  EXPECT_EQ(s2.visible_ids(), (std::vector<std::int64_t>{1}));
}

TEST(Selection, AfterAPage) {
  LibraryPageState s = loaded(3);
  EXPECT_EQ(s.selected, 1);  // nothing selected: the first row
  s.select_id(3);
  ListingFetch f = s.begin_reload();
  // The selection follows the id and not the position: 3 was the last row and is now the second.
  f.add(page_of({4, 3, 2}, 3));
  s.apply_reload(f.generation(), f.result());
  EXPECT_EQ(s.selected, 3);  // still there
  f = s.begin_reload();
  f.add(page_of({5, 6}, 2));
  s.apply_reload(f.generation(), f.result());
  EXPECT_EQ(s.selected, 5);  // gone: the first row
  f = s.begin_reload();
  f.add(page_of({}, 0));
  s.apply_reload(f.generation(), f.result());
  EXPECT_EQ(s.selected, 5);  // an empty page keeps it
}

TEST(Selection, NotFoundMovesToTheNextRow) {
  LibraryPageState s = loaded(3);
  EXPECT_EQ(s.next_after_missing(1), 2);
  // The shown rows are tried from the top, so for 2 this gives 1 and not the row after it.
  EXPECT_EQ(s.next_after_missing(2), 1);
  LibraryPageState one = loaded(1);
  EXPECT_EQ(one.next_after_missing(1), std::nullopt);
}

TEST(Selection, MovesClampAtTheEnds) {
  LibraryPageState s = loaded(3);
  s.selected.reset();
  EXPECT_TRUE(s.move_selection(-1));
  EXPECT_EQ(s.selected, 3);  // up with nothing selected: the last
  // The result says whether the selection changed; a move past the end leaves it and gives false,
  // rather than wrapping round to row 1.
  EXPECT_FALSE(s.move_selection(+1));
  EXPECT_EQ(s.selected, 3);
  s.selected.reset();
  EXPECT_TRUE(s.move_selection(+1));
  EXPECT_EQ(s.selected, 1);
  EXPECT_FALSE(s.move_selection(-1));
  EXPECT_TRUE(s.move_selection(+1));
  EXPECT_EQ(s.selected, 2);
  EXPECT_FALSE(s.select_id(2));  // the same row again changes nothing
}

TEST(Selection, GroupedOrderAndFoldedGroups) {
  LibraryPageState s;
  s.group_library = true;
  ListingFetch f = s.begin_reload();
  LibraryPage p;
  p.total = 4;
  p.items = {entry(1, "Work"), entry(2, "Art"), entry(3, "Work"), entry(4)};
  f.add(p);
  s.apply_reload(f.generation(), f.result());
  // Art, Work, then the unnamed group.
  EXPECT_EQ(s.visible_ids(), (std::vector<std::int64_t>{2, 1, 3, 4}));
  // The first row shown is chosen, which is 2 from Art, and not record 1, the first of the
  // listing.
  EXPECT_EQ(s.selected, 2);
  EXPECT_EQ(s.named_groups(), 2u);
  // No touch() is needed for the folds: the cached order is stored with the folds it was worked
  // out for and is dropped when they differ.
  s.collapsed_groups = {"Work"};
  EXPECT_EQ(s.visible_ids(), (std::vector<std::int64_t>{2, 4}));
  s.select_id(2);
  s.move_selection(+1);
  EXPECT_EQ(s.selected, 4);
}

TEST(Selection, StaleRegroupWritesNothing) {
  LibraryPageState s;
  s.group_library = true;
  ListingFetch f = s.begin_reload();
  f.add(page_of({1, 2}, 2));
  s.apply_reload(f.generation(), f.result());
  ListingFetch late = s.begin_reload();
  ListingFetch now = s.begin_reload();
  LibraryPage regrouped;
  regrouped.total = 2;
  regrouped.items = {entry(1, "Zed"), entry(2, "Art")};
  late.add(regrouped);
  EXPECT_EQ(s.apply_reload(late.generation(), late.result()), Taken::Stale);
  // The late reply would have brought two named groups; zero shows that it wrote nothing.
  EXPECT_EQ(s.named_groups(), 0u);
  EXPECT_EQ(s.selected, 1);
  now.add(regrouped);
  s.apply_reload(now.generation(), now.result());
  EXPECT_EQ(s.visible_ids(), (std::vector<std::int64_t>{2, 1}));
  EXPECT_EQ(s.selected, 1);  // still shown: it stays
}

TEST(Delete, NextSelectionAndDoublePress) {
  LibraryPageState s = loaded(3);
  s.select_id(3);
  auto t = Clock::time_point{} + 100s;
  ASSERT_TRUE(s.begin_delete(3));
  EXPECT_FALSE(s.begin_delete(3));  // twice quickly: one delete
  // Row 3 has no row after it, so the selection steps back to 2; true tells the page that it
  // moved.
  EXPECT_TRUE(s.delete_confirmed(3, t));
  EXPECT_EQ(s.selected, 2);  // the last row: the one before it
  EXPECT_FALSE(s.begin_delete(3));

  LibraryPageState only = loaded(1);
  only.begin_delete(1);
  only.delete_confirmed(1, t);
  EXPECT_EQ(only.selected, std::nullopt);

  LibraryPageState failing = loaded(2);
  failing.begin_delete(1);
  failing.delete_failed(1);
  EXPECT_TRUE(failing.deletes.deleting.empty());
  EXPECT_EQ(failing.selected, 1);
  // A failure lifts the hold on new deletes, so the retry is taken at once without waiting for
  // kDeleteGap.
  EXPECT_TRUE(failing.begin_delete(1));
}

TEST(Delete, OneDeleteAtATime) {
  // A second press for the next row, as the selection moved on: while the
  // first is unanswered, or soon after it, nothing is sent.
  struct Case {
    const char* what;
    bool answer_first;
    std::chrono::milliseconds later;
    bool sent;
  };
  // The gap of 600 ms runs from the delete sent at t, not from its answer. The first case is well
  // past it, at 2,000 ms, and is refused for the missing answer alone; 100 ms is too soon and 700
  // ms is enough.
  const Case cases[] = {
      {"first unanswered", false, 2000ms, false},
      {"answered, soon after", true, 100ms, false},
      {"answered, a while after", true, 700ms, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LibraryPageState s = loaded(3);
    s.select_id(1);
    auto t = Clock::time_point{} + 100s;
    ASSERT_TRUE(s.begin_delete(1, t));
    if (c.answer_first) s.delete_confirmed(1, t + 10ms);
    EXPECT_EQ(s.begin_delete(2, t + c.later), c.sent);
    EXPECT_EQ(s.deletes.deleting.count(2), c.sent ? 1u : 0u);
  }
}

TEST(Listing, ReloadHeadIsRightAtOnceAndTheRestFollows) {
  LibraryPageState s = loaded(6);
  s.select_id(5);
  ListingFetch f = s.begin_reload();
  // A new transcript 9 at the top; 2 went away.
  ASSERT_TRUE(f.add(page_of({9, 1, 3}, 6)).has_value());
  ASSERT_TRUE(s.apply_reload_head(f.generation(), f.result()));
  std::vector<std::int64_t> ids;
  for (const auto& item : s.list.recent_list.items) ids.push_back(item.id);
  // The head is the new page; the old rows after it stay for now.
  EXPECT_EQ(ids, (std::vector<std::int64_t>{9, 1, 3, 4, 5, 6}));
  EXPECT_EQ(s.visible_ids(), ids);
  EXPECT_EQ(s.selected, 5);
  // The head leaves applied_generation alone, so the page does not count as settled and loading
  // more stays blocked until the whole reload is in.
  EXPECT_FALSE(s.settled("", false));
  EXPECT_FALSE(s.can_load_more());
  // A stale head changes nothing.
  EXPECT_FALSE(s.apply_reload_head(f.generation() - 1, page_of({7}, 1)));
  // The total fell from 6 to 5 between the pages. Three and two records make 5, so the fetch ends
  // by the latest total; by the first one it would ask for another page.
  EXPECT_FALSE(f.add(page_of({4, 6}, 5)).has_value());
  EXPECT_EQ(s.apply_reload(f.generation(), f.result()), Taken::Applied);
  ids.clear();
  for (const auto& item : s.list.recent_list.items) ids.push_back(item.id);
  EXPECT_EQ(ids, (std::vector<std::int64_t>{9, 1, 3, 4, 6}));
  EXPECT_EQ(s.selected, 9);  // 5 is gone: the first row
  EXPECT_TRUE(s.settled("", false));
}

TEST(Listing, PagesAddedOneByOneKeepTheShownOrderAndSelection) {
  // Records without a category form a single nameless group, so grouped and plain must give the
  // same order.
  for (bool grouped : {false, true}) {
    SCOPED_TRACE(grouped ? "grouped" : "plain");
    LibraryPageState s;
    s.group_library = grouped;
    ListingFetch f = s.begin_reload();
    f.add(page_of({1, 2}, 6));
    s.apply_reload(f.generation(), f.result());
    s.select_id(2);
    (void)s.visible_ids();  // the order worked out before the next pages
    // The first page repeats 2, which is already held and must be neither added twice nor moved; 3
    // and 4 make four records, and the next page makes the full six.
    for (std::vector<std::int64_t> page : {std::vector<std::int64_t>{3, 2, 4}, {5, 6}}) {
      ASSERT_TRUE(s.begin_load_more());
      EXPECT_EQ(s.apply_more(s.reload_generation, page_of(page, 6)), Taken::Applied);
    }
    EXPECT_EQ(s.visible_ids(), (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(s.selected, 2);
    EXPECT_EQ(s.list.recent_list.items.size(), 6u);
  }
}

TEST(Delete, PurgeAfterEightSeconds) {
  LibraryPageState s = loaded(3);
  auto t0 = Clock::time_point{} + 100s;
  s.begin_delete(1);
  s.delete_confirmed(1, t0);
  s.begin_delete(2);
  s.delete_confirmed(2, t0 + 3s);
  EXPECT_TRUE(s.take_due(t0 + 7999ms, true).empty());
  // Due, but no client: it waits instead of being dropped.
  EXPECT_TRUE(s.take_due(t0 + 8s, false).empty());
  EXPECT_EQ(s.take_due(t0 + 8s, true), (std::vector<std::int64_t>{1}));
  // 2 was confirmed 3 s later, so at t0 + 8 s it is only 5 s old and stays until t0 + 11 s.
  EXPECT_TRUE(s.purge_pending());
  EXPECT_EQ(s.take_due(t0 + 11s, true), (std::vector<std::int64_t>{2}));
  EXPECT_FALSE(s.purge_pending());
}

TEST(Delete, UndoTheNewestAndFailedUndo) {
  LibraryPageState s = loaded(3);
  auto t0 = Clock::time_point{} + 100s;
  s.begin_delete(1);
  s.delete_confirmed(1, t0);
  s.begin_delete(2);
  s.delete_confirmed(2, t0 + 1s);
  ASSERT_EQ(s.undo_target(), 2);
  // Beginning the undo takes 2 out of the confirmed ids, so neither a purge nor a second undo can
  // reach it while the request runs.
  ASSERT_TRUE(s.begin_undo(2));
  EXPECT_FALSE(s.begin_undo(2));                            // in flight
  EXPECT_EQ(s.take_all(), (std::vector<std::int64_t>{1}));  // the undo in flight is not purged
  // The undo fails: the delete can still be undone, with a new grace period.
  s.undo_failed(2, t0 + 7s);
  EXPECT_EQ(s.undo_target(), 2);
  // By its first moment, t0 + 1 s, 2 would be due exactly now. The failure at t0 + 7 s restarts
  // the grace period, so it has until t0 + 15 s.
  EXPECT_TRUE(s.take_due(t0 + 9s, true).empty());
  ASSERT_TRUE(s.begin_undo(2));
  s.undo_succeeded(2);
  EXPECT_EQ(s.selected, 2);
  EXPECT_EQ(s.undo_target(), std::nullopt);
  EXPECT_FALSE(s.begin_undo(2));
}

TEST(Delete, QuitTwoSecondsAfterPurgesEverything) {
  LibraryPageState s = loaded(3);
  auto t0 = Clock::time_point{} + 100s;
  s.begin_delete(3);
  s.delete_confirmed(3, t0);
  EXPECT_TRUE(s.take_due(t0 + 2s, true).empty());
  // take_all ignores the grace period: at quitting there is no later moment at which 3 could come
  // due.
  EXPECT_EQ(s.take_all(), (std::vector<std::int64_t>{3}));
  EXPECT_TRUE(s.take_all().empty());
}

TEST(Delete, FailedPurgeIsRetriedThenGivenUp) {
  LibraryPageState s = loaded(1);
  auto t0 = Clock::time_point{} + 100s;
  s.begin_delete(1);
  s.delete_confirmed(1, t0);
  ASSERT_EQ(s.take_due(t0 + 8s, true).size(), 1u);
  // A failed purge puts the id back among the pending ones, due again after kPurgeRetry (2 s) and
  // not after a full grace period: t0 + 9 s is too early, t0 + 10 s is right.
  EXPECT_TRUE(s.purge_failed(1, t0 + 8s));
  EXPECT_TRUE(s.take_due(t0 + 9s, true).empty());
  EXPECT_EQ(s.take_due(t0 + 10s, true), (std::vector<std::int64_t>{1}));
  EXPECT_TRUE(s.purge_failed(1, t0 + 10s));
  EXPECT_EQ(s.take_due(t0 + 12s, true).size(), 1u);
  EXPECT_FALSE(s.purge_failed(1, t0 + 12s));  // the third failure is reported
  // With kPurgeAttempts at 3, the id is not put back after the last failure, or it would be
  // retried without end.
  EXPECT_FALSE(s.purge_pending());
}

TEST(Settled, NeedsAnsweredRequestsAndTheNormalisedQuery) {
  LibraryPageState s;
  EXPECT_FALSE(s.settled("", false));  // nothing asked yet
  ListingFetch f = s.begin_reload();
  EXPECT_FALSE(s.settled("", false));
  f.add(page_of({1}, 1));
  s.apply_reload(f.generation(), f.result());
  EXPECT_TRUE(s.settled("", false));
  // The box text goes through the same normalising as the query, so " a " equals the empty query.
  EXPECT_TRUE(s.settled(" a ", false));  // too short: empty
  EXPECT_FALSE(s.settled("", true));     // the reader is loading
  auto r = s.run_search("  cache ");
  EXPECT_FALSE(s.settled("  cache ", false));
  s.search_reply(r->seq, hits({1}));
  EXPECT_TRUE(s.settled("  cache ", false));  // trimmed as the query was
  // The answered search is for "cache"; the box now holds another text, whose search has not been
  // run.
  EXPECT_FALSE(s.settled("cache warm", false));
}

}  // namespace
}  // namespace velmora::library
