/*
 * Keeps the recent entries and the newest search, and works out from them what the list shows.
 * set_query numbers each search, and search_reply takes only an answer with the current number,
 * storing a page beside its query. kind and list_content derive the view from the query, the
 * stored results and the failed query, so no separate view state has to be kept in step.
 * merge_recent fills the recent entries and the set of their ids.
 */
#include "library/library_state.h"

#include "text/unicode.h"

namespace velmora {
namespace {

std::vector<LibraryRow> recent_rows(const RecentList& recent) {
  std::vector<LibraryRow> rows;
  rows.reserve(recent.items.size());
  for (const auto& item : recent.items) rows.push_back(LibraryRow::from_recent(item));
  return rows;
}

std::vector<LibraryRow> hit_rows(const SearchPage& page) {
  std::vector<LibraryRow> rows;
  rows.reserve(page.hits.size());
  for (const auto& hit : page.hits) rows.push_back(LibraryRow::from_hit(hit));
  return rows;
}

}  // namespace

std::optional<SearchRequest> LibraryListState::set_query(std::string_view text) {
  std::string_view trimmed = unicode::trim(text);
  if (trimmed.empty()) {
    // Back to the recent entries; the stored results stay for later.
    searching = false;
    query.clear();
    failed_query.clear();
    return std::nullopt;
  }
  searching = true;
  // The counter only goes up here, so a reply to an earlier search can't match the new number.
  search_seq = ++seq_counter;
  // Remembered so that the reply can tell whether a row was selected while the search was under
  // way.
  selection_mark = selection_count;
  query = std::string(trimmed);
  // Typing a failed query again retries it.
  if (failed_query == query) failed_query.clear();
  return SearchRequest{query, search_seq};
}

bool LibraryListState::answers_current(std::uint64_t seq) const {
  // A reply to an older request changes nothing.
  return searching && seq == search_seq && !query.empty();
}

SearchOutcome LibraryListState::search_reply(std::uint64_t seq, SearchPage page) {
  if (!answers_current(seq)) return SearchOutcome::ignored();
  failed_query.clear();
  // The page is copied here and moved into the outcome below; the two can't swap places.
  results = std::make_pair(query, page);
  SearchOutcome out;
  out.kind = SearchOutcome::Kind::Results;
  out.query = query;
  out.page = std::move(page);
  out.selection_unchanged = selection_mark == selection_count;
  return out;
}

SearchOutcome LibraryListState::search_reply(std::uint64_t seq, SearchFailure failure) {
  if (!answers_current(seq)) return SearchOutcome::ignored();
  // Dropped for a newer search: that one's reply is what counts.
  if (failure.stale) return SearchOutcome::ignored();
  // Older results stay stored, since kind() compares their query before it shows them.
  failed_query = query;
  SearchOutcome out;
  out.kind = SearchOutcome::Kind::Failed;
  out.message = std::move(failure.message);
  return out;
}

SearchOutcome LibraryListState::search_reply(std::uint64_t seq, CallResult<SearchPage> reply) {
  if (reply.ok()) return search_reply(seq, std::move(reply).value());
  return search_reply(seq, SearchFailure{reply.error().user_message(), reply.error().is_engine_code(ErrorCode::Stale)});
}

bool LibraryListState::fail_unanswered() {
  // A query whose results are already held is not pending, so it can't be failed here even with a
  // request under way.
  if (kind() != ListKind::Pending) return false;
  failed_query = query;
  return true;
}

void LibraryListState::merge_recent(bool append, LibraryPage page) {
  recent_list.total = page.total;
  // Set for replacing pages too, so an empty first page also marks the end.
  recent_list.end_reached = page.items.empty();
  if (!append) {
    recent_list.items.clear();
    recent_ids_.clear();
  } else if (!ids_in_step()) {
    // The items were set from outside: the ids are read again.
    recent_ids_.clear();
    for (const auto& item : recent_list.items) recent_ids_.insert(item.id);
  }
  // As merge_new_ids, without reading every held id for each page.
  for (auto& item : page.items)
    if (recent_ids_.insert(item.id).second) recent_list.items.push_back(std::move(item));
}

bool LibraryListState::ids_in_step() const {
  // Compares the count and the two end ids only, so the check costs the same for a list of any
  // length.
  return recent_ids_.size() == recent_list.items.size() &&
         (recent_list.items.empty() ||
          (recent_ids_.count(recent_list.items.front().id) && recent_ids_.count(recent_list.items.back().id)));
}

bool LibraryListState::has_recent(std::int64_t id) const {
  // The set can't be rebuilt in a const method; when it is out of step the items are walked
  // instead.
  if (ids_in_step()) return recent_ids_.count(id) > 0;
  for (const auto& item : recent_list.items)
    if (item.id == id) return true;
  return false;
}

ListKind LibraryListState::kind() const {
  if (query.empty()) return ListKind::Recent;
  // Results come before failure: a repeated query that fails still shows the page held for it.
  if (results && results->first == query) return ListKind::Results;
  if (failed_query == query) return ListKind::Failed;
  return ListKind::Pending;
}

ListContent LibraryListState::list_content() const {
  ListContent content;
  // The branches follow the same order as kind(), and both must change together.
  if (query.empty()) {
    content.kind = ListKind::Recent;
    content.rows = recent_rows(recent_list);
  } else if (results && results->first == query) {
    content.kind = ListKind::Results;
    content.rows = hit_rows(results->second);
    content.terms = results->second.terms;
    content.page = results->second;
  } else if (failed_query == query) {
    content.kind = ListKind::Failed;
  } else {
    // Unanswered: the previous contents show until the reply arrives.
    content.kind = ListKind::Pending;
    content.rows = results ? hit_rows(results->second) : recent_rows(recent_list);
  }
  return content;
}

}  // namespace velmora
