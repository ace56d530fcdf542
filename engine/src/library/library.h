// The library database: transcripts, their paragraphs and the full-text
// search table, in one SQLite file shared by every engine thread.
//
// A `Library` is a cheap, copyable handle; all copies share one store. The
// store lives as long as any copy or any running operation holds it, so
// closing while operations still run never pulls a connection out from under
// them: those operations finish, and every later call fails with
// "sql: database is closed".
//
// Every operation takes a base::Context. A context that is already done
// fails the call with "context canceled" before the database is touched; a
// context cancelled while a statement runs interrupts that statement.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/errors.h"
#include "base/json/encoder.h"
#include "base/result.h"

namespace library {

// ---- error kinds ---------------------------------------------------------

inline constexpr std::string_view kind_not_found = "NotFound";
inline constexpr std::string_view kind_deleted = "Deleted";
// Every error that carries SQLite's own message; detail() holds the
// extended result code (int).
inline constexpr std::string_view kind_sqlite = "SQLite";

inline constexpr std::string_view not_found_text = "transcript not found";
inline constexpr std::string_view deleted_text = "This transcript was deleted";
inline constexpr std::string_view closed_text = "sql: database is closed";

base::Error not_found_error();  // "transcript not found"
base::Error deleted_error();    // "This transcript was deleted"
// True when the error or any of its causes is NotFound or Deleted.
bool is_not_found(const base::Error& err);

// ---- times -----------------------------------------------------------------

using Instant = std::chrono::sys_time<std::chrono::nanoseconds>;

// A point in time together with the UTC offset it is shown in (the
// engine's one time type, shared with the JSON writer). Times read from the
// database carry the local zone's offset in force at that instant.
using DateTime = base::json::Time;

// The instant in the local time zone (offset from the system's zone rules).
DateTime in_local_zone(Instant t);
DateTime now_local();

// Stored form: UTC with milliseconds, "2024-03-05T14:07:09.250Z"; no time
// gives the empty text.
std::string format_stored_time(std::optional<Instant> t);
std::string format_stored_time(const std::optional<DateTime>& t);
// RFC 3339 text to a local time; empty or unreadable text gives none.
std::optional<DateTime> parse_stored_time(std::string_view text);

// ---- records ---------------------------------------------------------------

// Stored durations keep the milliseconds of the database column, whose range
// reaches far beyond what a count of nanoseconds holds.
using Duration = std::chrono::milliseconds;

// A stored duration as nanoseconds, saturated at their range (for file
// headers, which count nanoseconds).
std::chrono::nanoseconds to_nanos(Duration d);
// Whole milliseconds of a duration (the rest dropped).
Duration from_nanos(std::chrono::nanoseconds d);

struct LibraryParagraph {
  std::string text;
  Duration start{0};
  friend bool operator==(const LibraryParagraph&, const LibraryParagraph&) = default;
};

struct LibraryTranscript {
  int64_t id = 0;
  std::string title;
  std::string source;
  std::string sourceKind;
  std::string channel;
  std::string uploaded;
  Duration duration{0};
  std::string language;
  std::string model;
  std::optional<DateTime> transcribed;
  std::string filePath;
  std::string tldr;
  std::string tldrModel;
  std::optional<DateTime> tldrAt;
  std::vector<LibraryParagraph> paragraphs;
  bool timed = false;
};

// One row of the index (listing, search hits).
struct LibraryEntry {
  int64_t id = 0;
  std::string title;
  std::string channel;
  std::string language;
  std::string source;
  std::string sourceKind;
  Duration duration{0};  // millisecond precision
  std::optional<DateTime> transcribed;
  bool hasTldr = false;
  std::string category;
};

// One search term: an exact term came from inside double quotes and matches
// as a phrase; any other matches as a prefix.
struct TermView {
  std::string text;
  bool exact = false;
  friend bool operator==(const TermView&, const TermView&) = default;
};

// Marks inside a snippet: U+0002 opens a matched word, U+0003 closes it, and
// a cut end is shown as "…".
inline constexpr char snippet_open = '\x02';
inline constexpr char snippet_close = '\x03';

struct HitView {
  LibraryEntry entry;
  std::string snippet;           // empty when none was found
  std::vector<int64_t> matches;  // positions of matching paragraphs, ascending
};

struct SearchResult {
  std::vector<HitView> hits;
  int64_t total = 0;  // live transcripts that matched, before the limit
};

// One row of the summary index: a live transcript with its TLDR and the
// opening of its text.
struct IndexItem {
  int64_t id = 0;
  std::string title;
  std::string channel;
  std::string tldr;
  std::optional<DateTime> transcribed;
  std::string excerpt;  // its paragraphs through ExcerptBuilder
};

// Which rows of the summary index to read: `limit` rows (below 1: all)
// after skipping `offset` (below 0: none), newest first. Brief rows carry
// only id, title, channel and time: no TLDR, no excerpt, no paragraph read.
struct IndexSlice {
  int64_t offset = 0;
  int64_t limit = -1;
  bool brief = false;
};

// The paragraph texts joined by single spaces, cut to at most `limit` bytes
// at the start of a character; paragraphs past the limit are not read.
class ExcerptBuilder {
 public:
  explicit ExcerptBuilder(size_t limit) : limit_(limit) {}
  // False once the excerpt is full: later paragraphs change nothing.
  bool add(std::string_view paragraph);
  std::string take();

 private:
  size_t limit_;
  std::string out_;
};

// What the topic categoriser reads about one transcript.
struct CategorizeItem {
  int64_t id = 0;
  std::string title;
  std::string channel;
  std::string text;  // TLDR or opening, at most 300 characters plus "…"
};

struct CategoryAssignment {
  int64_t id = 0;
  std::string category;
};

// Which rows set_deleted may change.
enum class DeletedCondition {
  Live,     // "deleted_at IS NULL": a delete
  Deleted,  // "deleted_at IS NOT NULL": an undo
};

// ---- the handle ------------------------------------------------------------

class Library {
 public:
  // An empty handle: every operation fails with "sql: database is closed".
  Library() = default;

  const std::string& path() const;
  bool valid() const { return static_cast<bool>(s_); }

  // Marks the library closed and closes the idle connections; the first
  // error of those closes, if any. Connections in use are closed when their
  // operations end.
  base::Status close() const;

  // Live transcripts.
  base::Result<int64_t> count(const base::Context& ctx) const;
  // Newest first (transcribed_at, then id, descending); limit -1: no limit.
  base::Result<std::vector<LibraryEntry>> page(const base::Context& ctx, int64_t limit, int64_t offset) const;
  // NotFound for a missing or soft-deleted transcript.
  base::Result<LibraryTranscript> get(const base::Context& ctx, int64_t id) const;
  base::Result<SearchResult> search(const base::Context& ctx, std::string_view query, int64_t limit) const;
  // The newest live transcript with exactly that source, or none.
  base::Result<std::optional<LibraryEntry>> newest_for_source(const base::Context& ctx, std::string_view source) const;
  // All live entries of that source, newest first.
  base::Result<std::vector<LibraryEntry>> by_source(const base::Context& ctx, std::string_view source) const;

  // Stores a transcript (row, paragraphs, search rows) in one immediate
  // transaction and returns its id. With a file path, the newest live row
  // of that file is looked up first: when it holds the same content (the
  // import test, the record standing for the file) that row's id is
  // returned and nothing is written. record.id is set when a row is written.
  // The pipeline's form without the lookup is insert_transcript.
  base::Result<int64_t> insert(const base::Context& ctx, LibraryTranscript& record) const;
  // Records the transcript file of a live row; NotFound otherwise.
  base::Status set_file_path(const base::Context& ctx, int64_t id, std::string_view path) const;
  // Sets tldr, tldr_model and tldr_at of a live row and replaces its "tldr"
  // search row; NotFound when the row is missing or deleted.
  base::Status set_tldr(const base::Context& ctx, int64_t id, std::string_view tldr, std::string_view tldr_model,
                        Instant at) const;

  // Sets deleted_at (none: NULL) where the id and the condition match;
  // NotFound when no row changed.
  base::Status set_deleted(const base::Context& ctx, int64_t id, std::optional<std::string> deleted_at,
                           DeletedCondition condition) const;
  // Soft delete stamped now / undo of a soft delete.
  base::Status soft_delete(const base::Context& ctx, int64_t id) const;
  base::Status undo_delete(const base::Context& ctx, int64_t id) const;
  // Removes one soft-deleted transcript for good (a live or missing id is no
  // error and removes nothing).
  base::Status purge(const base::Context& ctx, int64_t id) const;
  // Removes every transcript soft-deleted before the cut-off; the count.
  base::Result<int64_t> purge_deleted_before(const base::Context& ctx, Instant cutoff) const;

  // Every live transcript newest first (as page), each with the opening of
  // its text up to excerpt_limit bytes; one connection and one snapshot.
  base::Result<std::vector<IndexItem>> index_items(const base::Context& ctx, size_t excerpt_limit) const;
  // One slice of that index, in the same order.
  base::Result<std::vector<IndexItem>> index_items(const base::Context& ctx, size_t excerpt_limit,
                                                   const IndexSlice& slice) const;

  // Items for the topic categoriser, ascending id: every live transcript
  // (all) or only those without a category.
  base::Result<std::vector<CategorizeItem>> rows_to_group(const base::Context& ctx, bool all) const;
  // Distinct non-empty categories of live transcripts, case-insensitively
  // sorted.
  base::Result<std::vector<std::string>> categories(const base::Context& ctx) const;
  // Rows changed; all or nothing.
  base::Result<int64_t> set_categories(const base::Context& ctx, const std::vector<CategoryAssignment>& pairs) const;

  struct State;
  explicit Library(std::shared_ptr<State> s) : s_(std::move(s)) {}
  const std::shared_ptr<State>& state() const { return s_; }

 private:
  std::shared_ptr<State> s_;
};

// The per-user default: $VELMORA_DB, else $XDG_DATA_HOME/velmora/library.db,
// else $HOME/.local/share/velmora/library.db; "$HOME is not defined" when
// none is set.
base::Result<std::string> default_library_path();

// Opens (creating when missing) and migrates the database. The folder is
// made 0700 when it is created; the database file is 0600.
base::Result<Library> open_library(const std::string& path);

// The query's terms in order; never fails.
std::vector<TermView> parse_query(std::string_view query);
inline std::vector<TermView> search_terms(std::string_view query) { return parse_query(query); }

// ---- free forms of the operations ------------------------------------------

base::Result<int64_t> store_transcript(const base::Context& ctx, const Library& lib, LibraryTranscript& record);
// The pipeline's name for store_transcript.
inline base::Result<int64_t> insert_transcript(const base::Context& ctx, const Library& lib,
                                               LibraryTranscript& record) {
  return store_transcript(ctx, lib, record);
}
base::Status set_file_path(const base::Context& ctx, const Library& lib, int64_t id, std::string_view path);
inline base::Status set_transcript_file(const base::Context& ctx, const Library& lib, int64_t id,
                                        std::string_view path) {
  return set_file_path(ctx, lib, id, path);
}
base::Result<LibraryTranscript> get_transcript(const base::Context& ctx, const Library& lib, int64_t id);
base::Result<SearchResult> search_library(const base::Context& ctx, const Library& lib, std::string_view query,
                                          int64_t limit);
base::Result<std::vector<LibraryEntry>> recent_entries(const base::Context& ctx, const Library& lib, int64_t limit,
                                                       int64_t offset);
base::Result<std::vector<LibraryEntry>> entries_by_source(const base::Context& ctx, const Library& lib,
                                                          std::string_view source);
base::Result<int64_t> count_transcripts(const base::Context& ctx, const Library& lib);
base::Status set_deleted(const base::Context& ctx, const Library& lib, int64_t id,
                         std::optional<std::string> deleted_at, DeletedCondition condition);
base::Status purge_transcript(const base::Context& ctx, const Library& lib, int64_t id);
base::Result<int64_t> purge_deleted_before(const base::Context& ctx, const Library& lib, Instant cutoff);
base::Result<std::vector<std::string>> list_categories(const base::Context& ctx, const Library& lib);
base::Result<std::vector<CategorizeItem>> categorize_items(const base::Context& ctx, const Library& lib, bool all);
base::Result<int64_t> set_categories(const base::Context& ctx, const Library& lib,
                                     const std::vector<CategoryAssignment>& pairs);
base::Status set_tldr(const base::Context& ctx, const Library& lib, int64_t id, std::string_view tldr,
                      std::string_view tldr_model, Instant at);

}  // namespace library
