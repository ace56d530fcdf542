/*
 * Runs the Library page's data: listing reloads, further pages, searches, the selection, and
 * deletes with undo. Requests are begun here and their answers handed back with a generation or
 * sequence number, by which late ones are dropped. Changes to the list go through touch() or, for
 * an append, straight into the cache that shown() keeps of the visible ids. Selection, movement
 * and deletion all read that cache, so it has to be current before they run.
 */
#include "library/page_state.h"

#include <algorithm>
#include <unordered_set>

#include "text/unicode.h"

namespace velmora::library {

std::string normalise_query(std::string_view text) {
  std::string_view trimmed = unicode::trim(text);
  // Characters, not bytes: "é" alone is one character and too short.
  if (unicode::decode(trimmed).size() < 2) return {};
  return std::string(trimmed);
}

std::optional<std::int64_t> ListingFetch::add(LibraryPage page) {
  pages_.total = page.total;
  bool empty = page.items.empty();
  for (auto& item : page.items) pages_.items.push_back(std::move(item));
  // An empty page ends the fetch even when the total promises more; otherwise the same offset
  // would be asked for again and again.
  if (empty) return std::nullopt;
  auto offset = static_cast<std::int64_t>(pages_.items.size());
  // With a limit of 120 and a total of 80, the target is 80: after 50 items the next offset is 50,
  // and after 80 there is none.
  auto target = std::min<std::int64_t>(static_cast<std::int64_t>(limit_), page.total);
  if (offset >= target) return std::nullopt;
  return offset;
}

namespace {

// The summaries of the rows the view shows, in order, without copying them.
template <class F>
void for_each_shown(const LibraryListState& list, F&& f) {
  auto recent = [&] {
    for (const auto& item : list.recent_list.items) f(item);
  };
  // Reads the results unchecked, so it may run only for Results, which implies them, or after the
  // test in the Pending case.
  auto hits = [&] {
    for (const auto& hit : list.results->second.hits) f(hit.summary);
  };
  switch (list.kind()) {
    case ListKind::Recent: recent(); break;
    case ListKind::Results: hits(); break;
    case ListKind::Pending:
      if (list.results)
        hits();
      else
        recent();
      break;
    case ListKind::Failed: break;
  }
}

}  // namespace

// The visible ids, cached until the revision, the grouping switch or the folded names differ. The
// last two are compared by value and may be set directly, while a change to the list has to come
// with a new revision. The reference refers to the cache itself, so a later rebuild changes what
// it shows.
const LibraryPageState::Shown& LibraryPageState::shown() const {
  if (shown_ && shown_->revision == revision_ && shown_->grouped == group_library &&
      shown_->collapsed == collapsed_groups)
    return *shown_;
  Shown out;
  out.revision = revision_;
  out.grouped = group_library;
  out.collapsed = collapsed_groups;
  std::vector<std::string_view> categories;
  std::vector<std::int64_t> ids;
  for_each_shown(list, [&](const SummaryView& s) {
    categories.push_back(s.category);
    ids.push_back(s.id);
  });
  // Read before ids is moved from below. It tells an empty list from one whose groups are all
  // folded, where only the visible ids are empty.
  out.no_rows = ids.empty();
  // Worked out even when grouping is off, because the number of named groups is wanted either way.
  GroupedLibrary g = group_categories(categories, collapsed_groups);
  out.named_groups = static_cast<std::size_t>(
      std::count_if(g.groups.begin(), g.groups.end(), [](const LibraryGroup& grp) { return !grp.name.empty(); }));
  // Only recent entries are shown grouped; search hits keep the order of their page. Rows in
  // folded groups have no item and so drop out of the ids.
  if (list.kind() == ListKind::Recent && group_library) {
    for (const GroupRow& r : g.rows)
      if (r.kind == GroupRow::Kind::Item) out.ids.push_back(ids[r.index]);
  } else {
    out.ids = std::move(ids);
  }
  shown_ = std::move(out);
  return *shown_;
}

std::vector<std::int64_t> LibraryPageState::visible_ids() const { return shown().ids; }

std::optional<std::string> LibraryPageState::title_of(std::int64_t id) const {
  std::optional<std::string> found;
  // Folding is ignored here, so a row in a folded group still gives its title.
  for_each_shown(list, [&](const SummaryView& s) {
    if (!found && s.id == id) found = s.title;
  });
  if (found) return found;
  // During a search the id may belong to a recent entry that the hits don't include.
  for (const auto& item : list.recent_list.items)
    if (item.id == id) return item.title;
  return std::nullopt;
}

std::size_t LibraryPageState::named_groups() const { return shown().named_groups; }

void LibraryPageState::keep_selection_after_page() {
  const Shown& now = shown();
  if (now.no_rows) return;  // an empty page keeps what was selected
  const std::vector<std::int64_t>& ids = now.ids;
  if (ids.empty()) {
    // Rows exist but every group is folded: nothing shown to select.
    selected.reset();
    return;
  }
  // A selection that is still visible stays put; any other moves to the first row.
  if (selected && std::find(ids.begin(), ids.end(), *selected) != ids.end()) return;
  selected = ids.front();
}

// The new generation makes answers to earlier reloads and page requests stale. The limit covers
// what is already loaded, and at least 50: with 120 entries it is 120, with 10 it is 50.
ListingFetch LibraryPageState::begin_reload() {
  ++reload_generation;
  loading_more.reset();
  std::size_t limit = std::max<std::size_t>(list.recent_list.items.size(), 50);
  return ListingFetch(reload_generation, limit);
}

Taken LibraryPageState::apply_reload(std::uint64_t generation, ListingAnswer answer) {
  if (generation != reload_generation) return Taken::Stale;
  // Set before the failure test, so a failed reload counts as answered and settled() doesn't wait
  // for it.
  applied_generation = generation;
  if (std::holds_alternative<std::string>(answer)) {
    listing_failed = true;
    return Taken::Failed;
  }
  // The order of the idle list before the change, for the selection rule.
  list.merge_recent(false, std::get<LibraryPage>(std::move(answer)));
  // Has to come before the selection rule, which reads the cached ids.
  touch();
  ++recent_epoch;
  recent_loaded = true;
  listing_failed = false;
  // During a search the selection belongs to the hits, and a reloaded listing must not move it.
  if (list.query.empty()) keep_selection_after_page();
  return Taken::Applied;
}

// Shows the first part of a reload while the rest is still being fetched. The head replaces as
// many rows from the top as it holds, and later rows stay unless the head has them too. With 100
// loaded and a head of 50, the rows from index 50 on are carried over. applied_generation is left
// alone, so can_load_more and settled stay false until the whole reload is applied.
bool LibraryPageState::apply_reload_head(std::uint64_t generation, const LibraryPage& page) {
  if (generation != reload_generation) return false;
  LibraryPage head = page;
  std::vector<SummaryView> rest;
  if (head.items.size() < list.recent_list.items.size()) {
    std::unordered_set<std::int64_t> in_head;
    for (const auto& item : head.items) in_head.insert(item.id);
    for (std::size_t i = head.items.size(); i < list.recent_list.items.size(); ++i)
      if (!in_head.count(list.recent_list.items[i].id)) rest.push_back(std::move(list.recent_list.items[i]));
  }
  list.merge_recent(false, std::move(head));
  // The total is passed again because each merge overwrites it.
  list.merge_recent(true, LibraryPage{page.total, std::move(rest)});
  // The reload goes on: no end yet.
  list.recent_list.end_reached = false;
  touch();
  ++recent_epoch;
  recent_loaded = true;
  if (list.query.empty() && (!selected || !list.has_recent(*selected))) keep_selection_after_page();
  return true;
}

bool LibraryPageState::can_load_more() const {
  // A page may be asked for only when no reload is outstanding: its offset counts the loaded rows,
  // which a reload replaces.
  return list.query.empty() && !loading_more && applied_generation == reload_generation && recent_loaded &&
         !listing_failed && !list.recent_list.end_reached &&
         static_cast<std::int64_t>(list.recent_list.items.size()) < list.recent_list.total;
}

std::optional<std::int64_t> LibraryPageState::begin_load_more() {
  if (!can_load_more()) return std::nullopt;
  // Holds the generation rather than a flag, so that a late answer can't clear the mark of a newer
  // request.
  loading_more = reload_generation;
  return static_cast<std::int64_t>(list.recent_list.items.size());
}

Taken LibraryPageState::apply_more(std::uint64_t generation, ListingAnswer answer) {
  // Comes before the stale test, so a matching request is cleared whatever its answer.
  if (loading_more == generation) loading_more.reset();
  if (generation != reload_generation) return Taken::Stale;
  if (std::holds_alternative<std::string>(answer)) {
    // This also stops further pages, as can_load_more asks for no failure; a successful reload
    // clears it.
    listing_failed = true;
    return Taken::Failed;
  }
  // Rows only come after the loaded ones: a selection among them stays, and
  // the shown order needn't be worked out again for it.
  const bool kept = selected && list.has_recent(*selected);
  const bool plain = list.kind() == ListKind::Recent && !group_library;
  const std::size_t before = list.recent_list.items.size();
  list.merge_recent(true, std::get<LibraryPage>(std::move(answer)));
  // Only a current, ungrouped cache can be extended, since grouping could place new rows in the
  // middle.
  if (plain && shown_ && shown_->revision == revision_ && !shown_->grouped) {
    // The plain order is the loaded order: the new tail is added.
    for (std::size_t i = before; i < list.recent_list.items.size(); ++i)
      shown_->ids.push_back(list.recent_list.items[i].id);
    shown_->no_rows = list.recent_list.items.empty();
  } else {
    touch();
  }
  if (list.query.empty() && !kept) keep_selection_after_page();
  return Taken::Applied;
}

// Touching first is enough: the cache is rebuilt at the next read, by which time the query is set.
std::optional<SearchRequest> LibraryPageState::run_search(std::string_view box_text) {
  touch();
  return list.set_query(normalise_query(box_text));
}

SearchOutcome LibraryPageState::search_reply(std::uint64_t seq, SearchAnswer answer) {
  // The visit picks the overload for a page, a failure or a typed reply from what the answer
  // holds.
  SearchOutcome out =
      std::visit([&](auto&& a) { return list.search_reply(seq, std::forward<decltype(a)>(a)); }, std::move(answer));
  // An ignored reply must leave answered_seq alone, or settled() could take the current search for
  // answered.
  if (out.kind == SearchOutcome::Kind::Ignored) return out;
  touch();
  answered_seq = seq;
  // After a failure no rows are shown, and the selection is left as it was.
  if (out.kind == SearchOutcome::Kind::Results) keep_selection_after_page();
  return out;
}

bool LibraryPageState::fail_unanswered_search() {
  if (!list.fail_unanswered()) return false;
  touch();
  answered_seq = list.search_seq;
  return true;
}

bool LibraryPageState::select_id(std::int64_t id) {
  if (selected == id) return false;
  selected = id;
  return true;
}

// Only the sign of step counts, so each call moves by one row at most. With no visible selection,
// down starts at the first row and up at the last. At either end the clamp gives the same id, and
// the result is false.
bool LibraryPageState::move_selection(int step) {
  const std::vector<std::int64_t>& ids = shown().ids;
  if (ids.empty() || step == 0) return false;
  auto it = selected ? std::find(ids.begin(), ids.end(), *selected) : ids.end();
  std::int64_t next;
  if (it == ids.end()) {
    next = step > 0 ? ids.front() : ids.back();
  } else {
    auto i = static_cast<std::ptrdiff_t>(it - ids.begin()) + (step > 0 ? 1 : -1);
    i = std::clamp<std::ptrdiff_t>(i, 0, static_cast<std::ptrdiff_t>(ids.size()) - 1);
    next = ids[static_cast<std::size_t>(i)];
  }
  return select_id(next);
}

std::optional<std::int64_t> LibraryPageState::next_after_missing(std::int64_t id) const {
  for (std::int64_t other : shown().ids)
    if (other != id) return other;
  return std::nullopt;
}

bool LibraryPageState::begin_delete(std::int64_t id, Clock::time_point now) {
  // An id already deleted, being deleted or being restored is refused, so it is never in two of
  // these states through this call.
  if (deletes.deleted.count(id) || deletes.deleting.count(id) || undoing_.count(id)) return false;
  // The selection moves on to the next row at once; a second press meant
  // for the same row must not take that one.
  if (!deletes.deleting.empty()) return false;
  if (last_delete_ && now - *last_delete_ < kDeleteGap) return false;
  last_delete_ = now;
  deletes.deleting.insert(id);
  // The next row is chosen now, from the list as the user sees it, not when the confirmation
  // arrives.
  std::vector<std::int64_t> ids = visible_ids();
  std::size_t p = 0;
  if (auto it = std::find(ids.begin(), ids.end(), id); it != ids.end()) {
    p = static_cast<std::size_t>(it - ids.begin());
    ids.erase(it);
  }
  std::optional<std::int64_t> next;
  // After the erase, p already points at the following row. From 10, 20, 30, deleting 20 gives 30;
  // deleting 30 has p = 2, cut to 1, and gives 20. An id that isn't shown leaves p at 0, the first
  // row.
  if (!ids.empty()) next = ids[std::min(p, ids.size() - 1)];
  next_after_delete_[id] = next;
  return true;
}

bool LibraryPageState::delete_confirmed(std::int64_t id, Clock::time_point now) {
  deletes.mark_confirmed(id, now);
  std::optional<std::int64_t> next;
  if (auto it = next_after_delete_.find(id); it != next_after_delete_.end()) {
    next = it->second;
    next_after_delete_.erase(it);
  }
  // If the user has moved to another row meanwhile, that selection stays. Otherwise it moves on,
  // or is cleared when no other row was shown.
  if (selected != id) return false;
  selected = next;
  return true;
}

void LibraryPageState::delete_failed(std::int64_t id) {
  deletes.deleting.erase(id);
  // Nothing went: the next press is a first one.
  last_delete_.reset();
  next_after_delete_.erase(id);
}

std::optional<std::int64_t> LibraryPageState::undo_target() const { return deletes.newest(); }

bool LibraryPageState::begin_undo(std::int64_t id) {
  if (!deletes.deleted.count(id)) return false;
  // Out of the pending ones while the undo is in flight, so the ticker
  // cannot purge it under the request.
  deletes.deleted.erase(id);
  undoing_.insert(id);
  return true;
}

void LibraryPageState::undo_succeeded(std::int64_t id) {
  undoing_.erase(id);
  selected = id;
}

void LibraryPageState::undo_failed(std::int64_t id, Clock::time_point now) {
  undoing_.erase(id);
  // Pending again with the present time, not that of the first delete.
  deletes.deleted[id] = now;
}

std::vector<std::int64_t> LibraryPageState::take_due(Clock::time_point now, bool have_client) {
  // Without a client nothing is taken, so the entries stay pending for a later call.
  if (!have_client) return {};
  return deletes.take_due(now);
}

std::vector<std::int64_t> LibraryPageState::take_all() { return deletes.take_all(); }

bool LibraryPageState::purge_failed(std::int64_t id, Clock::time_point now) {
  // A missing entry starts at 0, so the first failure counts as 1. At kPurgeAttempts the count is
  // dropped and false says that no retry follows.
  int attempts = ++purge_attempts_[id];
  if (attempts >= kPurgeAttempts) {
    purge_attempts_.erase(id);
    return false;
  }
  // Due again a little later.
  deletes.deleted[id] = now - PendingDeletes::kGrace + kPurgeRetry;
  return true;
}

// Whether nothing is outstanding: a reload has been started and the newest one answered, no
// further page is loading, the current search has its answer, and the reader is idle.
bool LibraryPageState::settled(std::string_view box_text, bool reader_loading) const {
  if (reload_generation == 0 || applied_generation != reload_generation) return false;
  if (loading_more) return false;
  if (!list.query.empty() && answered_seq != list.search_seq) return false;
  std::string q = normalise_query(box_text);
  // Text in the box that differs from the query is a search still to be run, unless the stored
  // results already belong to it.
  if (!q.empty() && q != list.query && !(list.results && list.results->first == q)) return false;
  return !reader_loading;
}

}  // namespace velmora::library
