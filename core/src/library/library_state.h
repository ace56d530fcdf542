// The state behind the Library page's list: the recent entries loaded page
// by page, and overlapping searches of which only the newest may change what
// the list shows. The page sends the requests; sequence numbers, not locks,
// keep late replies out.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/client.h"
#include "library/library_row.h"
#include "protocol/records.h"

namespace velmora {

struct RecentList {
  std::vector<SummaryView> items;  // in the order received, ids unique
  std::int64_t total = 0;          // of the last page received
  bool end_reached = false;        // the last page received was empty
};

// A search request for the caller to send as `search` {q, seq}.
struct SearchRequest {
  std::string query;
  std::uint64_t seq = 0;

  bool operator==(const SearchRequest&) const = default;
};

// A failed search request, with the text the user sees. `stale`: the
// engine dropped it for a newer search.
struct SearchFailure {
  std::string message;
  bool stale = false;
};

struct SearchOutcome {
  enum class Kind { Ignored, Failed, Results };
  Kind kind = Kind::Ignored;
  std::string message;               // Failed
  std::string query;                 // Results
  SearchPage page;                   // Results
  bool selection_unchanged = false;  // Results: no row selected since the query was set

  static SearchOutcome ignored() { return {}; }
};

enum class ListKind { Recent, Results, Pending, Failed };

struct ListContent {
  ListKind kind = ListKind::Recent;
  std::vector<LibraryRow> rows;
  std::vector<TermView> terms;     // results only
  std::optional<SearchPage> page;  // results only, for its counts
};

struct LibraryListState {
  bool searching = false;
  std::uint64_t search_seq = 0;
  std::uint64_t selection_mark = 0;
  std::string query;
  std::string failed_query;
  std::optional<std::pair<std::string, SearchPage>> results;
  std::uint64_t seq_counter = 0;
  std::uint64_t selection_count = 0;  // advanced by the page on every selection
  RecentList recent_list;

  // A new text of the search box; gives the request to send, or nothing
  // when the (trimmed) text is empty.
  std::optional<SearchRequest> set_query(std::string_view text);

  // The answer to the request sent with `seq`: its page, its failure, or
  // the typed reply of the `search` request holding either.
  SearchOutcome search_reply(std::uint64_t seq, SearchPage page);
  SearchOutcome search_reply(std::uint64_t seq, SearchFailure failure);
  SearchOutcome search_reply(std::uint64_t seq, CallResult<SearchPage> reply);

  // The current search was dropped by the engine and will not be answered:
  // it fails as any other failure would, so the user can retry it. False
  // when there is no unanswered current search.
  bool fail_unanswered();

  // A page of recent entries, appended to the loaded ones or replacing them.
  // An append costs the page's size, not the list's.
  void merge_recent(bool append, LibraryPage page);

  // Whether the recent entries hold the id (without walking them).
  bool has_recent(std::int64_t id) const;

  // What the list shows, without building its rows.
  ListKind kind() const;
  ListContent list_content() const;

 private:
  bool answers_current(std::uint64_t seq) const;
  bool ids_in_step() const;
  // The ids of recent_list.items, kept beside them for appends.
  std::unordered_set<std::int64_t> recent_ids_;
};

}  // namespace velmora
