// The state behind the Library page's list: the recent entries loaded page
// by page, and overlapping searches of which only the newest may change what
// the list shows. The page sends the requests; sequence numbers, not locks,
// keep late replies out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/client.h"
#include "protocol/records.h"
#include "state/library_row.h"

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

// A failed search request, with the text the user sees.
struct SearchFailure {
  std::string message;
};

struct SearchOutcome {
  enum class Kind { Ignored, Failed, Results };
  Kind kind = Kind::Ignored;
  std::string message;  // Failed
  std::string query;    // Results
  SearchPage page;      // Results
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

  // A page of recent entries, appended to the loaded ones or replacing them.
  void merge_recent(bool append, LibraryPage page);

  ListContent list_content() const;

 private:
  bool answers_current(std::uint64_t seq) const;
};

}  // namespace velmora
