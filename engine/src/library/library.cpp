// Opening and closing the library, storing, listing, reading, deleting and
// purging transcripts.
#include "library/library.h"

#include <algorithm>

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "library/db.h"
#include "library/import.h"
#include "base/filepath.h"
#include "base/os.h"

namespace library {

using base::Context;
using base::Error;
using base::Result;
using base::Status;
using db::Conn;
using db::Stmt;

// ---- errors ----------------------------------------------------------------

Error not_found_error() { return Error(std::string(not_found_text), kind_not_found); }
Error deleted_error() { return Error(std::string(deleted_text), kind_deleted); }

// A soft-deleted transcript counts as not found here as well; an empty error does not.
bool is_not_found(const Error& err) { return !err.empty() && (err.is(kind_not_found) || err.is(kind_deleted)); }

// ---- durations -------------------------------------------------------------

std::chrono::nanoseconds to_nanos(Duration d) {
  constexpr int64_t per_ms = 1000000;
  // Limits beyond which the multiplication would overflow. max_ms is 9223372036854, so a duration
  // of 9223372036855 ms becomes nanoseconds::max() instead of wrapping to a negative value.
  constexpr int64_t max_ms = std::numeric_limits<int64_t>::max() / per_ms;
  constexpr int64_t min_ms = std::numeric_limits<int64_t>::min() / per_ms;
  if (d.count() > max_ms) return std::chrono::nanoseconds::max();
  if (d.count() < min_ms) return std::chrono::nanoseconds::min();
  return std::chrono::nanoseconds(d.count() * per_ms);
}

// Drops the part below a millisecond: 1999999 ns becomes 1 ms.
Duration from_nanos(std::chrono::nanoseconds d) { return std::chrono::duration_cast<Duration>(d); }

namespace db {

int64_t duration_ms(Duration d) { return d.count(); }

// Zero and negative stored values both read as zero, so -5 gives 0 and callers never get a
// negative duration from here.
Duration from_ms(int64_t ms) { return ms < 1 ? Duration(0) : Duration(ms); }

}  // namespace db

// ---- path and opening -------------------------------------------------------

Result<std::string> default_library_path() {
  // The first variable that is not empty wins; one set to an empty string counts as unset. The
  // first is taken as the whole path, the other two as a base directory.
  if (auto v = base::getenv("VELMORA_DB"); !v.empty()) return v;
  if (auto v = base::getenv("XDG_DATA_HOME"); !v.empty()) return base::join_path(v, "velmora", "library.db");
  if (auto v = base::getenv("HOME"); !v.empty()) return base::join_path(v, ".local", "share", "velmora", "library.db");
  return Error("$HOME is not defined");
}

namespace {

std::string parent_dir(const std::string& path) {
  // "library.db" gives ".", "/library.db" gives "/" and "/a/b.db" gives "/a".
  auto pos = path.find_last_of('/');
  if (pos == std::string::npos) return ".";
  if (pos == 0) return "/";
  return path.substr(0, pos);
}

// Clears the group and other bits of a file the user owns; never adds one,
// so a library the owner made read-only stays read-only.
void tighten_mode(const std::string& path) {
  struct stat st {};
  // A missing path, anything but a regular file, and a file of another user are passed over
  // silently, so this can be called for files that may not exist.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return;
  const mode_t mode = st.st_mode & 07777;
  // 0644 becomes 0600 and 0444 becomes 0400. A failed chmod is ignored and does not stop the open.
  if (mode & 077) (void)::chmod(path.c_str(), mode & ~mode_t(077));
}

// The file is created 0600 when missing; an existing one is made private
// (tighten_mode) and must be writable: a library the engine cannot write is
// refused here, before anything tries to.
Status prepare_file(const std::string& path) {
  // c_str() ends at the first NUL, so the system calls below would otherwise act on a shorter path
  // than the one given.
  if (path.find('\0') != std::string::npos)
    return base::path_error("open", path, Error("file name contained an unexpected NUL byte"));
  // O_EXCL makes the existence check and the creation one step: success means this call made the
  // file, and EEXIST leads to the checks for an existing one.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    (void)::fchmod(fd, 0600);  // whatever the umask took away
    ::close(fd);
    return {};
  }
  int e = errno;
  if (e != EEXIST) return base::path_error("open", path, e);
  tighten_mode(path);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return base::path_error("open", path, errno);
  // The owner's own write bit counts even where the system would let this
  // user write anyway (root): the owner said read-only.
  const bool owner_read_only = st.st_uid == ::geteuid() && !(st.st_mode & S_IWUSR);
  // AT_EACCESS tests with the effective user, the one a later open would use, where plain access()
  // tests the real user.
  if (owner_read_only || ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
    return base::path_error("open", path, EACCES);
  return {};
}

}  // namespace

Result<Library> open_library(const std::string& path) {
  std::string dir = parent_dir(path);
  struct stat st {};
  // An existing directory keeps its mode; one created here is set to 0700 explicitly, since the
  // umask can take bits away from the mode given to mkdir.
  if (dir.find('\0') != std::string::npos || ::stat(dir.c_str(), &st) != 0) {
    if (auto s = base::mkdir_all(dir, 0700); !s.ok()) return s.error();
    if (::chmod(dir.c_str(), 0700) != 0) return base::path_error("chmod", dir, errno);
  }
  if (auto s = prepare_file(path); !s.ok()) return s.error();
  // A database this build cannot migrate is refused before anything (even
  // the switch to WAL) writes to it.
  if (auto v = db::stored_version(path); v.ok()) {
    if (auto s = db::check_version(*v, path); !s.ok()) return s.error();
  }

  auto state = std::make_shared<Library::State>();
  state->path = path;
  Library lib(state);
  auto pc = db::acquire_connection(state);
  if (!pc.ok()) return pc.error();
  if (auto s = db::migrate(pc->conn(), path); !s.ok()) {
    // The connection is marked for discard before it is released, and the handle is closed after
    // that. An error from the close is dropped so that the caller sees why the migration failed.
    pc->set_discard();
    pc->release();
    (void)lib.close();
    return s.error();
  }
  // SQLite keeps these two files beside a database in WAL mode and can remove them when the last
  // connection closes, so they are tightened while the connection is still held.
  tighten_mode(path + "-wal");
  tighten_mode(path + "-shm");
  pc->release();
  return lib;
}

// Lets path() return a reference even for a handle without state.
static const std::string empty_path;

const std::string& Library::path() const { return s_ ? s_->path : empty_path; }

// Can be called twice: the second call finds no idle connections and succeeds. Connections in use
// at the time are not in the idle list and are not closed here.
Status Library::close() const {
  if (!s_) return {};
  std::vector<std::shared_ptr<Conn>> idle;
  {
    // The lock covers just the flag and the swap. Closing happens after it is let go, so other
    // threads do not wait on the mutex while connections shut down.
    std::lock_guard<std::mutex> g(s_->mu);
    s_->closed = true;
    idle.swap(s_->idle);
  }
  Status first;
  // Every connection gets closed even when an earlier one fails; the first error is the one
  // returned.
  for (auto& c : idle) {
    auto s = c->close();
    if (!s.ok() && first.ok()) first = s;
  }
  return first;
}

// ---- storing ---------------------------------------------------------------

namespace db {

// Adds one searchable text. idx is the paragraph number for "para" rows and NULL for texts that
// belong to the whole transcript, such as the title.
Status add_search_row(Conn& c, int64_t id, std::string_view kind, std::optional<int64_t> idx, std::string_view text) {
  auto st = c.prepare("INSERT INTO search(text, kind, transcript_id, idx) VALUES (?, ?, ?, ?)");
  if (!st.ok()) return st.error();
  BASE_TRY(st->bind_all(text, kind, id, idx));
  auto r = st->exec();
  if (!r.ok()) return r.error();
  return {};
}

// The content table names its columns by position in the search table: c1 is kind and c2 is
// transcript_id. The transcript id is therefore bound first and the kind second.
const char* const search_rows_of_kind_sql = "SELECT id FROM search_content WHERE c2=? AND c1=?";

// select_sql must return the search rowid in its first column; bind fills in that statement's
// parameters.
Status delete_search_rows(Conn& c, const char* select_sql, const std::function<Status(Stmt&)>& bind) {
  // The ids are gathered in full, and the select is finished with, before the first delete, so no
  // read is open on the table while its rows go away.
  std::vector<int64_t> rowids;
  {
    auto st = c.prepare(select_sql);
    if (!st.ok()) return st.error();
    BASE_TRY(bind(*st));
    BASE_TRY(st->each([&] { rowids.push_back(st->int64(0)); }));
  }
  if (rowids.empty()) return {};
  auto st = c.prepare("DELETE FROM search WHERE rowid=?");
  if (!st.ok()) return st.error();
  for (int64_t r : rowids) {
    // SQLite refuses new bindings on a statement that has been stepped and not reset.
    st->reset();
    BASE_TRY(st->bind(1, r));
    if (auto n = st->exec(); !n.ok()) return n.error();
  }
  return {};
}

// Writes the transcript row, its paragraphs and their search rows as separate statements. It must
// run inside a transaction, because an error halfway returns with the earlier inserts already made
// and needs a rollback to undo them.
Result<int64_t> insert_transcript(Conn& c, const LibraryTranscript& t) {
  int64_t dur = duration_ms(t.duration);
  std::string transcribed = format_stored_time(t.transcribed);
  std::string tldr_at = format_stored_time(t.tldrAt);
  int64_t id = 0;
  {
    auto st = c.prepare(
        "INSERT INTO transcripts\n"
        " (title, source, source_kind, channel, uploaded, duration_ms, language, model,\n"
        "  transcribed_at, file_path, tldr, tldr_model, tldr_at)\n"
        " VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)");
    if (!st.ok()) return st.error();
    BASE_TRY(st->bind_all(t.title, t.source, t.sourceKind, t.channel, t.uploaded, dur, t.language, t.model, transcribed,
                          t.filePath, t.tldr, t.tldrModel, tldr_at));
    auto r = st->exec();
    if (!r.ok()) return r.error();
    // Must be read before the inserts below, since each of them would replace the last rowid.
    id = c.last_insert_rowid();
  }
  if (!t.paragraphs.empty()) {
    auto para = c.prepare("INSERT INTO paragraphs(transcript_id, idx, start_ms, text) VALUES (?,?,?,?)");
    if (!para.ok()) return para.error();
    for (size_t i = 0; i < t.paragraphs.size(); ++i) {
      const auto& p = t.paragraphs[i];
      // An untimed transcript stores NULL starts rather than 0, which is how read_transcript later
      // tells it from one whose paragraphs really start at 0.
      std::optional<int64_t> start;
      if (t.timed) start = duration_ms(p.start);
      para->reset();
      BASE_TRY(para->bind_all(id, static_cast<int64_t>(i), start, p.text));
      if (auto r = para->exec(); !r.ok()) return r.error();
      BASE_TRY(add_search_row(c, id, "para", static_cast<int64_t>(i), p.text));
    }
  }
  // The title gets a search row even when it is empty; channel and tldr get one only when there is
  // text.
  BASE_TRY(add_search_row(c, id, "title", std::nullopt, t.title));
  if (!t.channel.empty()) BASE_TRY(add_search_row(c, id, "channel", std::nullopt, t.channel));
  if (!t.tldr.empty()) BASE_TRY(add_search_row(c, id, "tldr", std::nullopt, t.tldr));
  return id;
}

}  // namespace db

Result<int64_t> store_transcript(const Context& ctx, const Library& lib, LibraryTranscript& record) {
  auto r = db::with_connection<int64_t>(ctx, lib, [&](Conn& c) {
    return db::in_transaction<int64_t>(ctx, c, [&](Conn& c2) { return db::insert_transcript(c2, record); });
  });
  // The record's id changes only once the transaction has reported success.
  if (r.ok()) record.id = *r;
  return r;
}

namespace {

// One UPDATE of one transcript row; not found when no row changed.
template <class... A>
Status update_one(const Context& ctx, const Library& lib, const char* sql, const A&... values) {
  auto r = db::with_connection<bool>(ctx, lib, [&](Conn& c) -> Result<bool> {
    auto st = c.prepare(sql);
    if (!st.ok()) return st.error();
    // Values are bound in the order of the placeholders, so callers pass the new value first and
    // the id last.
    BASE_TRY(st->bind_all(values...));
    auto n = st->exec();
    if (!n.ok()) return n.error();
    // Zero rows means either that the id does not exist or that the row fails the statement's
    // deleted_at condition; the caller gets the same error for both.
    if (*n == 0) return not_found_error();
    return true;
  });
  if (!r.ok()) return r.error();
  return {};
}

}  // namespace

Status set_file_path(const Context& ctx, const Library& lib, int64_t id, std::string_view path) {
  return update_one(ctx, lib, "UPDATE transcripts SET file_path=? WHERE id=? AND deleted_at IS NULL", path, id);
}

// ---- listing ---------------------------------------------------------------

// The columns an index entry and a whole transcript both begin with, in
// this order; read_head reads them.
#define VELMORA_HEAD_COLUMNS "id, title, channel, language, source, source_kind, duration_ms, transcribed_at"
// Adds two columns after the shared ones, a 0 or 1 for a present tldr and the category. It ends
// inside the WHERE clause, so a user can go on with "AND ..." or straight with ORDER BY.
#define VELMORA_ENTRY_SELECT     \
  "SELECT " VELMORA_HEAD_COLUMNS \
  ", tldr <> '', "               \
  "category FROM transcripts WHERE deleted_at IS NULL "

namespace db {

namespace {

// Must equal the number of shared columns above. They take positions 0 to 7, so a query's own
// columns start at 8; adding a shared column means changing this and read_head together.
constexpr int head_columns = 8;

template <class Record>
void read_head(const Stmt& st, Record& r) {
  r.id = st.int64(0);
  r.title = st.text(1);
  r.channel = st.text(2);
  r.language = st.text(3);
  r.source = st.text(4);
  r.sourceKind = st.text(5);
  r.duration = from_ms(st.int64(6));
  r.transcribed = parse_stored_time(st.text_view(7));
}

}  // namespace

// The id breaks ties between equal times. Without it, rows sharing a time could change places
// between two pages and be shown twice or missed.
const char* const entries_recent_sql = VELMORA_ENTRY_SELECT "ORDER BY transcribed_at DESC, id DESC LIMIT ? OFFSET ?";
const char* const entries_by_source_sql = VELMORA_ENTRY_SELECT "AND source=? ORDER BY transcribed_at DESC, id DESC";
// The ids arrive as one bound JSON array, never as SQL text.
const char* const entries_by_ids_sql = VELMORA_ENTRY_SELECT "AND id IN (SELECT value FROM json_each(?))";

Result<std::vector<LibraryEntry>> query_entries(Conn& c, const char* sql, const std::function<Status(Stmt&)>& bind) {
  auto st = c.prepare(sql);
  if (!st.ok()) return st.error();
  // An empty bind is allowed, for a statement without parameters.
  if (bind) BASE_TRY(bind(*st));
  std::vector<LibraryEntry> out;
  BASE_TRY(st->each([&] {
    LibraryEntry e;
    read_head(*st, e);
    e.hasTldr = st->int64(head_columns) != 0;
    e.category = st->text(head_columns + 1);
    out.push_back(std::move(e));
  }));
  return out;
}

}  // namespace db

Result<std::vector<LibraryEntry>> recent_entries(const Context& ctx, const Library& lib, int64_t limit,
                                                 int64_t offset) {
  return db::with_connection<std::vector<LibraryEntry>>(ctx, lib, [&](Conn& c) {
    // Both numbers go to SQLite as given: a negative limit means no limit, and a negative offset
    // counts as 0.
    return db::query_entries(c, db::entries_recent_sql, [&](Stmt& st) { return st.bind_all(limit, offset); });
  });
}

Result<std::vector<LibraryEntry>> entries_by_source(const Context& ctx, const Library& lib, std::string_view source) {
  return db::with_connection<std::vector<LibraryEntry>>(ctx, lib, [&](Conn& c) {
    return db::query_entries(c, db::entries_by_source_sql, [&](Stmt& st) { return st.bind_all(source); });
  });
}

Result<int64_t> count_transcripts(const Context& ctx, const Library& lib) {
  return db::with_connection<int64_t>(ctx, lib, [&](Conn& c) -> Result<int64_t> {
    auto st = c.prepare("SELECT COUNT(*) FROM transcripts WHERE deleted_at IS NULL");
    if (!st.ok()) return st.error();
    auto row = st->step();
    if (!row.ok()) return row.error();
    return *row ? st->int64(0) : 0;
  });
}

// ---- reading ---------------------------------------------------------------

namespace db {

// A soft-deleted transcript gives the same not-found error as an id that never existed. The row
// and its paragraphs come from two queries, so a caller that needs them to agree runs this inside
// a transaction.
Result<LibraryTranscript> read_transcript(Conn& c, int64_t id) {
  LibraryTranscript t;
  {
    auto st = c.prepare("SELECT " VELMORA_HEAD_COLUMNS
                        ", uploaded, model, file_path, tldr, tldr_model, tldr_at FROM transcripts "
                        "WHERE id=? AND deleted_at IS NULL");
    if (!st.ok()) return st.error();
    BASE_TRY(st->bind(1, id));
    auto row = st->step();
    if (!row.ok()) return row.error();
    if (!*row) return not_found_error();
    read_head(*st, t);
    t.uploaded = st->text(head_columns);
    t.model = st->text(head_columns + 1);
    t.filePath = st->text(head_columns + 2);
    t.tldr = st->text(head_columns + 3);
    t.tldrModel = st->text(head_columns + 4);
    t.tldrAt = parse_stored_time(st->text_view(head_columns + 5));
  }
  // Assumed timed until a paragraph shows otherwise. A single NULL start makes the whole
  // transcript untimed, so starts of 0, NULL and 4000 give timed = false.
  t.timed = true;
  auto st = c.prepare("SELECT start_ms, text FROM paragraphs WHERE transcript_id=? ORDER BY idx");
  if (!st.ok()) return st.error();
  BASE_TRY(st->bind(1, id));
  BASE_TRY(st->each([&] {
    LibraryParagraph p;
    if (st->is_null(0)) {
      t.timed = false;
    } else {
      p.start = from_ms(st->int64(0));
    }
    p.text = st->text(1);
    t.paragraphs.push_back(std::move(p));
  }));
  // With no paragraphs the loop never had a chance to clear the flag.
  if (t.paragraphs.empty()) t.timed = false;
  return t;
}

}  // namespace db

Result<LibraryTranscript> get_transcript(const Context& ctx, const Library& lib, int64_t id) {
  // One read transaction: a purge committed between the row and its
  // paragraphs cannot hand back a transcript without its text.
  return db::with_connection<LibraryTranscript>(ctx, lib, [&](Conn& c) {
    return db::in_read_transaction<LibraryTranscript>(ctx, c, [&](Conn& c2) { return db::read_transcript(c2, id); });
  });
}

// ---- the summary index ---------------------------------------------------------

bool ExcerptBuilder::add(std::string_view paragraph) {
  // Returns whether more text is wanted. With a limit of 10, "hello" gives 5 bytes and true;
  // "world!" then makes 12 with the space and gives false, and take() cuts the text back to "hello
  // worl". Text past the limit is kept until then.
  if (out_.size() > limit_) return false;
  if (!out_.empty()) out_ += ' ';
  out_.append(paragraph);
  return out_.size() <= limit_;
}

std::string ExcerptBuilder::take() {
  if (out_.size() > limit_) {
    // Moves the cut back while it points at a UTF-8 continuation byte, so no character is split.
    // For "café!" with a limit of 4, byte 4 is the second half of the é, and the cut moves to 3,
    // leaving "caf".
    size_t cut = limit_;
    while (cut > 0 && (static_cast<unsigned char>(out_[cut]) & 0xC0) == 0x80) --cut;
    out_.resize(cut);
  }
  return std::move(out_);
}

Result<std::vector<IndexItem>> Library::index_items(const Context& ctx, size_t excerpt_limit) const {
  return index_items(ctx, excerpt_limit, IndexSlice{});
}

Result<std::vector<IndexItem>> Library::index_items(const Context& ctx, size_t excerpt_limit,
                                                    const IndexSlice& slice) const {
  return db::with_connection<std::vector<IndexItem>>(ctx, *this, [&](Conn& c) {
    // The list and the excerpts are read in one read transaction, so a transcript purged between
    // the two passes does not turn up with an empty excerpt.
    return db::in_read_transaction<std::vector<IndexItem>>(ctx, c, [&](Conn& c2) -> Result<std::vector<IndexItem>> {
      std::vector<IndexItem> out;
      {
        // The recent-rows index gives this order without a sort, so a
        // slice far down costs a walk over the index only.
        auto st = c2.prepare(slice.brief
                                 ? "SELECT id, title, channel, '', transcribed_at FROM transcripts WHERE deleted_at "
                                   "IS NULL ORDER BY transcribed_at DESC, id DESC LIMIT ? OFFSET ?"
                                 : "SELECT id, title, channel, tldr, transcribed_at FROM transcripts WHERE deleted_at "
                                   "IS NULL ORDER BY transcribed_at DESC, id DESC LIMIT ? OFFSET ?");
        if (!st.ok()) return st.error();
        // SQLite reads -1 as no limit, so a slice limit of 0 or less returns everything from the
        // offset on.
        BASE_TRY(st->bind(1, slice.limit < 1 ? int64_t{-1} : slice.limit));
        BASE_TRY(st->bind(2, std::max<int64_t>(slice.offset, 0)));
        // Both statements return the same five columns, the brief one with '' in place of the
        // tldr, so one reader serves both.
        BASE_TRY(st->each([&] {
          IndexItem it;
          it.id = st->int64(0);
          it.title = st->text(1);
          it.channel = st->text(2);
          it.tldr = st->text(3);
          it.transcribed = parse_stored_time(st->text_view(4));
          out.push_back(std::move(it));
        }));
      }
      // A brief slice ends here with empty excerpts and never touches the paragraphs table.
      if (slice.brief) return out;
      auto st = c2.prepare("SELECT text FROM paragraphs WHERE transcript_id=? ORDER BY idx");
      if (!st.ok()) return st.error();
      for (auto& it : out) {
        // Checked for each transcript, since each one runs its own query and a large library makes
        // this loop long.
        if (ctx.is_done()) return base::canceled_error();
        // The loop below can stop before the last paragraph, which leaves the statement midway; it
        // has to be reset before the next id is bound.
        st->reset();
        BASE_TRY(st->bind(1, it.id));
        ExcerptBuilder ex(excerpt_limit);
        for (;;) {
          auto row = st->step();
          if (!row.ok()) return row.error();
          // Stops as soon as the excerpt is full, so a long transcript is not read to its end.
          if (!*row || !ex.add(st->text_view(0))) break;
        }
        it.excerpt = ex.take();
      }
      return out;
    });
  });
}

// ---- delete, undo, purge ------------------------------------------------------

Status set_deleted(const Context& ctx, const Library& lib, int64_t id, std::optional<std::string> deleted_at,
                   DeletedCondition condition) {
  // The condition is part of the UPDATE itself, so check and change are one step. Deleting a
  // deleted row or restoring a live one changes nothing and comes back as not found.
  const char* sql = condition == DeletedCondition::Live
                        ? "UPDATE transcripts SET deleted_at=? WHERE id=? AND deleted_at IS NULL"
                        : "UPDATE transcripts SET deleted_at=? WHERE id=? AND deleted_at IS NOT NULL";
  return update_one(ctx, lib, sql, deleted_at, id);
}

namespace {

// Which soft-deleted transcripts a purge removes. The search rows go first,
// found by their transcripts through the index on the content table and
// deleted by rowid; paragraphs go with the transcript rows by the cascade.
struct PurgeSql {
  // Each of the three statements takes one parameter, and purge_where binds the same value to all
  // of them. Their conditions must stay alike, or search rows and transcripts would be removed for
  // different sets.
  const char* probe;
  const char* search;
  const char* transcripts;
};

// Still asks for deleted_at to be set, so the id of a live transcript removes nothing.
constexpr PurgeSql purge_by_id{
    "SELECT 1 FROM transcripts WHERE deleted_at IS NOT NULL AND id=? LIMIT 1",
    "SELECT id FROM search_content WHERE c2 IN (SELECT id FROM transcripts WHERE deleted_at IS "
    "NOT NULL AND id=?)",
    "DELETE FROM transcripts WHERE deleted_at IS NOT NULL AND id=?"};
// The comparison is strict: a transcript deleted exactly at the cutoff stays.
constexpr PurgeSql purge_before{
    "SELECT 1 FROM transcripts WHERE deleted_at IS NOT NULL AND deleted_at < ? LIMIT 1",
    "SELECT id FROM search_content WHERE c2 IN (SELECT id FROM transcripts WHERE deleted_at IS "
    "NOT NULL AND deleted_at < ?)",
    "DELETE FROM transcripts WHERE deleted_at IS NOT NULL AND deleted_at < ?"};

template <class V>
Result<int64_t> purge_where(Conn& c, const PurgeSql& sql, const V& value) {
  {
    // Looks for one matching row first, so a purge with nothing to remove returns 0 without
    // running a delete.
    auto st = c.prepare(sql.probe);
    if (!st.ok()) return st.error();
    BASE_TRY(st->bind(1, value));
    auto row = st->step();
    if (!row.ok()) return row.error();
    if (!*row) return int64_t{0};
  }
  // Has to come before the transcripts are deleted: its select finds the search rows through those
  // transcripts, and afterwards it would match none and leave them behind.
  BASE_TRY(db::delete_search_rows(c, sql.search, [&](Stmt& st) { return st.bind(1, value); }));
  auto st = c.prepare(sql.transcripts);
  if (!st.ok()) return st.error();
  BASE_TRY(st->bind(1, value));
  // The result is the count from the transcripts delete; search rows are not part of it.
  return st->exec();
}

}  // namespace

Status purge_transcript(const Context& ctx, const Library& lib, int64_t id) {
  auto r = db::with_connection<int64_t>(ctx, lib, [&](Conn& c) {
    return db::in_transaction<int64_t>(ctx, c, [&](Conn& c2) { return purge_where(c2, purge_by_id, id); });
  });
  // The count is dropped, so purging an id that is missing or still live succeeds without changing
  // anything.
  if (!r.ok()) return r.error();
  return {};
}

Result<int64_t> purge_deleted_before(const Context& ctx, const Library& lib, Instant cutoff) {
  // Formatted by the same function that soft_delete uses for its stamp, because the SQL compares
  // the two as text.
  std::string text = format_stored_time(std::optional<Instant>(cutoff));
  return db::with_connection<int64_t>(ctx, lib, [&](Conn& c) {
    return db::in_transaction<int64_t>(ctx, c, [&](Conn& c2) { return purge_where(c2, purge_before, text); });
  });
}

// ---- import lookup -----------------------------------------------------------

namespace db {

// Several live rows can share a path, since importing a changed file adds a row; the highest id,
// the latest one stored, is chosen. No match is an empty optional, not an error.
Result<std::optional<int64_t>> find_live_by_file_path(Conn& c, std::string_view path) {
  auto st = c.prepare(
      "SELECT id FROM transcripts WHERE file_path=? AND deleted_at IS NULL ORDER BY id DESC "
      "LIMIT 1");
  if (!st.ok()) return st.error();
  BASE_TRY(st->bind(1, path));
  auto row = st->step();
  if (!row.ok()) return row.error();
  if (!*row) return std::optional<int64_t>();
  return std::optional<int64_t>(st->int64(0));
}

}  // namespace db

// ---- the handle's methods ----------------------------------------------------

Result<int64_t> Library::count(const Context& ctx) const { return count_transcripts(ctx, *this); }

Result<std::vector<LibraryEntry>> Library::page(const Context& ctx, int64_t limit, int64_t offset) const {
  return recent_entries(ctx, *this, limit, offset);
}

Result<LibraryTranscript> Library::get(const Context& ctx, int64_t id) const { return get_transcript(ctx, *this, id); }

Result<SearchResult> Library::search(const Context& ctx, std::string_view query, int64_t limit) const {
  return search_library(ctx, *this, query, limit);
}

Result<std::optional<LibraryEntry>> Library::newest_for_source(const Context& ctx, std::string_view source) const {
  auto r = entries_by_source(ctx, *this, source);
  if (!r.ok()) return r.error();
  if (r->empty()) return std::optional<LibraryEntry>();
  // entries_by_source sorts newest first, so the front entry is the newest. The whole list is read
  // to get it.
  return std::optional<LibraryEntry>(std::move(r->front()));
}

Result<std::vector<LibraryEntry>> Library::by_source(const Context& ctx, std::string_view source) const {
  return entries_by_source(ctx, *this, source);
}

Result<int64_t> Library::insert(const Context& ctx, LibraryTranscript& record) const {
  // Without a file path there is nothing to look up, so the record is stored each time. With one,
  // the returned id may be that of an existing unchanged row, and record.id then keeps its old
  // value.
  if (record.filePath.empty()) return store_transcript(ctx, *this, record);
  auto r = import_transcript(ctx, *this, record, file_of(record));
  if (!r.ok()) return r.error();
  return r->id;
}

Status Library::set_file_path(const Context& ctx, int64_t id, std::string_view path) const {
  // The namespace is needed: inside the class the plain name finds this member, which hides the
  // free function. The same holds for the other calls written this way.
  return library::set_file_path(ctx, *this, id, path);
}

Status Library::set_tldr(const Context& ctx, int64_t id, std::string_view tldr, std::string_view tldr_model,
                         Instant at) const {
  return library::set_tldr(ctx, *this, id, tldr, tldr_model, at);
}

Status Library::set_deleted(const Context& ctx, int64_t id, std::optional<std::string> deleted_at,
                            DeletedCondition condition) const {
  return library::set_deleted(ctx, *this, id, std::move(deleted_at), condition);
}

Status Library::soft_delete(const Context& ctx, int64_t id) const {
  // The system clock's own tick differs between platforms, so the time is brought to nanoseconds
  // before it is formatted.
  auto now = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
  // Asking for a live row keeps the first deletion time: a second delete gives not found and does
  // not move the stamp that purge_deleted_before compares.
  return set_deleted(ctx, id, format_stored_time(std::optional<Instant>(now)), DeletedCondition::Live);
}

Status Library::undo_delete(const Context& ctx, int64_t id) const {
  // Writing NULL makes the row live again. This works until a purge has removed the row; after
  // that it gives not found.
  return set_deleted(ctx, id, std::nullopt, DeletedCondition::Deleted);
}

Status Library::purge(const Context& ctx, int64_t id) const { return purge_transcript(ctx, *this, id); }

Result<int64_t> Library::purge_deleted_before(const Context& ctx, Instant cutoff) const {
  return library::purge_deleted_before(ctx, *this, cutoff);
}

Result<std::vector<CategorizeItem>> Library::rows_to_group(const Context& ctx, bool all) const {
  return categorize_items(ctx, *this, all);
}

Result<std::vector<std::string>> Library::categories(const Context& ctx) const { return list_categories(ctx, *this); }

Result<int64_t> Library::set_categories(const Context& ctx, const std::vector<CategoryAssignment>& pairs) const {
  return library::set_categories(ctx, *this, pairs);
}

}  // namespace library
