// The Library page's state without its views: the recent list loaded page
// by page, searches, the selection, grouping, and deletes with undo and
// purge. The page sends the requests this state plans and hands the replies
// back; listings and searches are numbered apart, so a late reply of one
// kind never makes the other stale.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "library/groups.h"
#include "library/library_state.h"
#include "library/pending_deletes.h"
#include "protocol/records.h"

namespace velmora::library {

using Clock = std::chrono::steady_clock;

// The search box text as a query: trimmed, and empty below 2 characters.
std::string normalise_query(std::string_view text);

// A listing answer: the page, or the error's message.
using ListingAnswer = std::variant<LibraryPage, std::string>;
// A search answer: the page, or its failure.
using SearchAnswer = std::variant<SearchPage, SearchFailure>;

// Gathers the pages of a reload from offset 0 until `limit` records or the
// reported total are in, or a page comes back empty.
class ListingFetch {
 public:
  ListingFetch(std::uint64_t generation, std::size_t limit) : generation_(generation), limit_(limit) {}
  // Adds a page; the next offset to ask for, or none when the fetch is done.
  std::optional<std::int64_t> add(LibraryPage page);
  std::uint64_t generation() const { return generation_; }
  LibraryPage& result() { return pages_; }

 private:
  std::uint64_t generation_;
  std::size_t limit_;
  LibraryPage pages_;
};

// The outcome of a reply for the page: dropped, taken, or taken as a
// failure to report.
enum class Taken { Stale, Applied, Failed };

class LibraryPageState {
 public:
  LibraryListState list;
  PendingDeletes deletes;
  std::optional<std::int64_t> selected;

  bool recent_loaded = false;
  std::uint64_t reload_generation = 0;
  std::uint64_t applied_generation = 0;
  std::optional<std::uint64_t> loading_more;  // the generation of the page being fetched
  bool listing_failed = false;
  std::uint64_t answered_seq = 0;  // the last search reply taken
  // Grows whenever the recent entries are replaced rather than appended to,
  // so a view holding them knows whether it can just add the new tail.
  std::uint64_t recent_epoch = 0;

  // Interface preferences the page mirrors.
  bool group_library = false;
  std::vector<std::string> collapsed_groups;

  // Code that changes `list` directly (not through the operations below)
  // calls this, so that the cached order is worked out again.
  void touch() { ++revision_; }

  // ---- the view ----
  ListContent view() const { return list.list_content(); }
  // The ids in the order shown (the grouped list's items, folded ones left out).
  std::vector<std::int64_t> visible_ids() const;
  std::optional<std::string> title_of(std::int64_t id) const;
  std::size_t named_groups() const;

  // ---- listing ----
  // A new reload: the generation and how many records to fetch again.
  ListingFetch begin_reload();
  Taken apply_reload(std::uint64_t generation, ListingAnswer answer);
  // The first page of a reload that goes on fetching: the head of the list
  // is right at once; the entries after it stay as they were (less those the
  // page now holds) until the whole reload is in. Changes neither the applied
  // generation nor the selection's rule; false when the reload is stale.
  bool apply_reload_head(std::uint64_t generation, const LibraryPage& page);
  bool can_load_more() const;
  // The offset of the next page to fetch, when one should be.
  std::optional<std::int64_t> begin_load_more();
  Taken apply_more(std::uint64_t generation, ListingAnswer answer);

  // ---- search ----
  std::optional<SearchRequest> run_search(std::string_view box_text);
  SearchOutcome search_reply(std::uint64_t seq, SearchAnswer answer);
  // The current search will get no answer (the engine dropped it): it fails
  // without a message of its own. False when none is unanswered.
  bool fail_unanswered_search();

  // ---- selection ----
  bool select_id(std::int64_t id);
  bool move_selection(int step);
  // After a transcript could not be found: the first shown id that is not it.
  std::optional<std::int64_t> next_after_missing(std::int64_t id) const;

  // ---- delete, undo, purge ----
  // False when the id is already being deleted or is deleted, while another
  // delete is unanswered, or within kDeleteGap of the last one sent: a key
  // pressed twice, or held, deletes one transcript.
  bool begin_delete(std::int64_t id, Clock::time_point now);
  bool begin_delete(std::int64_t id) { return begin_delete(id, Clock::now()); }
  static constexpr std::chrono::milliseconds kDeleteGap{600};
  // The delete was confirmed: true when the selection moved.
  bool delete_confirmed(std::int64_t id, Clock::time_point now);
  void delete_failed(std::int64_t id);
  // The newest pending delete that can be undone.
  std::optional<std::int64_t> undo_target() const;
  // False when the id has nothing to undo (never deleted, purged, undoing).
  bool begin_undo(std::int64_t id);
  void undo_succeeded(std::int64_t id);
  // The delete stays recoverable: back into the pending ones, with a new
  // grace period so that Undo can be tried again.
  void undo_failed(std::int64_t id, Clock::time_point now);
  // The ids due for purging; none without a client (they wait for one).
  std::vector<std::int64_t> take_due(Clock::time_point now, bool have_client);
  std::vector<std::int64_t> take_all();
  // A purge failed: true when it will be tried again, false when the page
  // should give up and report it.
  bool purge_failed(std::int64_t id, Clock::time_point now);
  void purge_done(std::int64_t id) { purge_attempts_.erase(id); }
  bool purge_pending() const { return !deletes.deleted.empty(); }
  static constexpr int kPurgeAttempts = 3;
  static constexpr std::chrono::seconds kPurgeRetry{2};

  // ---- settled ----
  bool settled(std::string_view box_text, bool reader_loading) const;

 private:
  void keep_selection_after_page();

  // The shown order and the number of named groups, kept until the list,
  // grouping or the folds change: walking 20,000 rows on every key press
  // would be felt.
  struct Shown {
    std::uint64_t revision = 0;
    bool grouped = false;
    std::vector<std::string> collapsed;
    std::vector<std::int64_t> ids;
    std::size_t named_groups = 0;
    bool no_rows = true;  // the list's rows, folded ones included
  };
  const Shown& shown() const;
  mutable std::optional<Shown> shown_;
  std::uint64_t revision_ = 1;

  std::map<std::int64_t, std::optional<std::int64_t>> next_after_delete_;
  std::optional<Clock::time_point> last_delete_;
  std::set<std::int64_t> undoing_;
  std::map<std::int64_t, int> purge_attempts_;
};

}  // namespace velmora::library
