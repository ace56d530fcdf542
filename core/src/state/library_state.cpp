#include "state/library_state.h"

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
  search_seq = ++seq_counter;
  selection_mark = selection_count;
  query = std::string(trimmed);
  // Typing a failed query again retries it.
  if (failed_query == query) failed_query.clear();
  return SearchRequest{query, search_seq};
}

bool LibraryListState::answers_current(std::uint64_t seq) const {
  // A reply to an older request changes nothing, a "stale" one included.
  return searching && seq == search_seq && !query.empty();
}

SearchOutcome LibraryListState::search_reply(std::uint64_t seq, SearchPage page) {
  if (!answers_current(seq)) return SearchOutcome::ignored();
  failed_query.clear();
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
  // Any error for the current request fails it, "stale" too: the engine
  // dropped this search and no newer reply is coming, so waiting for one
  // would leave the list pending for good.
  failed_query = query;
  SearchOutcome out;
  out.kind = SearchOutcome::Kind::Failed;
  out.message = std::move(failure.message);
  return out;
}

SearchOutcome LibraryListState::search_reply(std::uint64_t seq, CallResult<SearchPage> reply) {
  if (reply.ok()) return search_reply(seq, std::move(reply).value());
  return search_reply(seq, SearchFailure{reply.error().user_message()});
}

void LibraryListState::merge_recent(bool append, LibraryPage page) {
  recent_list.total = page.total;
  recent_list.end_reached = page.items.empty();
  std::vector<SummaryView> held;
  if (append) held = std::move(recent_list.items);
  recent_list.items = merge_new_ids(std::move(held), std::move(page.items));
}

ListContent LibraryListState::list_content() const {
  ListContent content;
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
