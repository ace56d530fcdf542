// Internal: SQLite connections, statements, the pool and the operation
// discipline shared by every library operation.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <atomic>
#include <climits>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/context.h"
#include "base/errors.h"
#include "base/result.h"
#include "library/library.h"

namespace library::db {

// An error carrying SQLite's message and extended result code.
base::Error sqlite_error(int code, std::string message);
// The connection's current error.
base::Error sqlite_error(sqlite3* db, int code);
base::Error closed_error();

// The name handed to SQLite for a database path. A name beginning with
// "file:" is read as a URI whenever URI names are on in the build (Debian's
// are, for every open); "./" in front keeps such a relative name a file.
std::string sqlite_file_name(const std::string& path);

class Conn;

// A prepared statement borrowed from its connection's cache; reset and
// handed back when it goes out of scope.
class Stmt {
 public:
  Stmt() = default;
  Stmt(Conn* conn, const char* sql, sqlite3_stmt* st) : conn_(conn), sql_(sql), st_(st) {}
  Stmt(Stmt&& o) noexcept { *this = std::move(o); }
  Stmt& operator=(Stmt&& o) noexcept;
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  ~Stmt();

  sqlite3_stmt* get() const { return st_; }

  base::Status bind(int i, int64_t v);
  base::Status bind(int i, std::string_view v);
  base::Status bind(int i, std::nullopt_t);
  base::Status bind(int i, const std::optional<int64_t>& v) { return v ? bind(i, *v) : bind(i, std::nullopt); }
  base::Status bind(int i, const std::optional<std::string>& v) {
    return v ? bind(i, std::string_view(*v)) : bind(i, std::nullopt);
  }
  base::Status bind(int i, const char* v) { return bind(i, std::string_view(v)); }
  base::Status bind(int i, const std::string& v) { return bind(i, std::string_view(v)); }
  base::Status bind(int i, int v) { return bind(i, static_cast<int64_t>(v)); }

  template <class... A>
  base::Status bind_all(const A&... a) {
    int i = 0;
    base::Status st;
    ((st.ok() ? (void)(st = bind(++i, a)) : (void)0), ...);
    return st;
  }

  // True with a row, false when done.
  base::Result<bool> step();
  // Steps to the end; the number of rows changed.
  base::Result<int64_t> exec();
  // Calls on_row for every row, stepping to the end.
  template <class F>
  base::Status each(F&& on_row) {
    for (;;) {
      auto row = step();
      if (!row.ok()) return row.error();
      if (!*row) return {};
      on_row();
    }
  }

  int64_t int64(int col) const { return sqlite3_column_int64(st_, col); }
  bool is_null(int col) const { return sqlite3_column_type(st_, col) == SQLITE_NULL; }
  std::string text(int col) const;
  std::string_view text_view(int col) const;

  void reset();

 private:
  Conn* conn_ = nullptr;
  const char* sql_ = nullptr;
  sqlite3_stmt* st_ = nullptr;
};

// One open SQLite connection with its statement cache. Shared between the
// operation that holds it and the context callback that may interrupt it;
// once closed, an interrupt does nothing.
class Conn {
 public:
  static base::Result<std::shared_ptr<Conn>> open(const std::string& path);
  ~Conn();
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  // Statement texts are fixed, so they key the cache by address and text.
  base::Result<Stmt> prepare(const char* sql);
  base::Status exec(const char* sql);  // a batch without values
  void interrupt();
  base::Status close();
  // Connections open in this process (for tests of the pool).
  static int open_count();
  bool in_transaction() const { return db_ && sqlite3_get_autocommit(db_) == 0; }
  int64_t last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

 private:
  friend class Stmt;
  Conn() = default;
  void give_back(const char* sql, sqlite3_stmt* st);

  static int progress(void* self);

  sqlite3* db_ = nullptr;
  std::mutex interrupt_mu_;  // guards db_ against close while interrupting
  // Set for good by interrupt(). SQLite forgets an interrupt that arrives
  // while no statement runs, so the progress handler also stops any
  // statement that starts afterwards; such a connection is never reused.
  std::atomic<bool> interrupted_{false};
  std::unordered_map<std::string, sqlite3_stmt*> cache_;
};

}  // namespace library::db

namespace library {

struct Library::State {
  std::string path;
  std::mutex mu;  // guards closed and idle only
  bool closed = false;
  std::vector<std::shared_ptr<db::Conn>> idle;
};

}  // namespace library

namespace library::db {

inline constexpr size_t max_idle = 2;

class PooledConnection {
 public:
  PooledConnection(std::shared_ptr<Library::State> lib, std::shared_ptr<Conn> c)
      : lib_(std::move(lib)), conn_(std::move(c)) {}
  PooledConnection(PooledConnection&&) = default;
  PooledConnection& operator=(PooledConnection&&) = delete;
  PooledConnection(const PooledConnection&) = delete;
  ~PooledConnection() { release(); }

  Conn& conn();
  const std::shared_ptr<Conn>& shared() const { return conn_; }
  void set_discard() { discard_ = true; }
  void release();

 private:
  std::shared_ptr<Library::State> lib_;
  std::shared_ptr<Conn> conn_;
  bool discard_ = false;
};

base::Result<PooledConnection> acquire_connection(const std::shared_ptr<Library::State>& lib);

// Runs work on a pooled connection whose running statement a cancellation
// of ctx interrupts. A failure while ctx is done becomes "context canceled";
// after a cancellation the connection is closed rather than reused.
template <class T>
base::Result<T> with_connection(const base::Context& ctx, const Library& lib,
                                const std::function<base::Result<T>(Conn&)>& work) {
  if (ctx.is_done()) return base::canceled_error();
  if (!lib.valid()) return closed_error();
  auto pc = acquire_connection(lib.state());
  if (!pc.ok()) return pc.error();
  std::weak_ptr<Conn> weak = pc->shared();
  auto handle = ctx.after_done([weak] {
    if (auto c = weak.lock()) c->interrupt();
  });
  base::Result<T> r = work(pc->conn());
  handle.stop();
  if (ctx.is_done()) {
    pc->set_discard();
    if (!r.ok()) r = base::canceled_error();
  }
  pc->release();
  return r;
}

// Runs work inside a transaction begun with `begin`; commits when work
// succeeded and, for a write, ctx is not done, else rolls back. A read that
// succeeded keeps its result, as any operation does.
template <class T>
base::Result<T> in_transaction_as(const char* begin, bool write, const base::Context& ctx, Conn& c,
                                  const std::function<base::Result<T>(Conn&)>& work) {
  if (auto st = c.exec(begin); !st.ok()) return st.error();
  base::Result<T> r = work(c);
  if (r.ok()) {
    if (write && ctx.is_done()) {
      r = base::canceled_error();
    } else if (auto st = c.exec("COMMIT"); !st.ok()) {
      r = st.error();
    }
  }
  if (c.in_transaction()) (void)c.exec("ROLLBACK");
  return r;
}

// BEGIN IMMEDIATE, work, COMMIT; rolled back on any failure or when ctx is
// done by the end of work.
template <class T>
base::Result<T> in_transaction(const base::Context& ctx, Conn& c, const std::function<base::Result<T>(Conn&)>& work) {
  return in_transaction_as<T>("BEGIN IMMEDIATE", true, ctx, c, work);
}

// A read transaction (BEGIN DEFERRED): every statement of work sees one
// snapshot.
template <class T>
base::Result<T> in_read_transaction(const base::Context& ctx, Conn& c,
                                    const std::function<base::Result<T>(Conn&)>& work) {
  return in_transaction_as<T>("BEGIN", false, ctx, c, work);
}

// Opening's steps after the connection: the schema.
base::Status migrate(Conn& c, const std::string& path);
inline constexpr int64_t schema_version = 2;
// The refusals of a version this build cannot migrate.
base::Status check_version(int64_t version, const std::string& path);
// user_version read without changing the file (no journal switch).
base::Result<int64_t> stored_version(const std::string& path);

// Shared pieces of the operations.
base::Result<int64_t> insert_transcript(Conn& c, const LibraryTranscript& t);
base::Status add_search_row(Conn& c, int64_t id, std::string_view kind, std::optional<int64_t> idx,
                            std::string_view text);
base::Result<LibraryTranscript> read_transcript(Conn& c, int64_t id);
// The rowids of one transcript's search rows of one kind (? id, ? kind),
// found through the index on FTS5's content table.
extern const char* const search_rows_of_kind_sql;
// Deletes the search rows whose rowids `select_sql` gives (bind sets its
// values), each by a direct look-up.
base::Status delete_search_rows(Conn& c, const char* select_sql, const std::function<base::Status(Stmt&)>& bind);
// The fixed entry statements: the entry columns of live rows, then a
// condition or order.
extern const char* const entries_recent_sql;     // ? limit, ? offset
extern const char* const entries_by_source_sql;  // ? source
extern const char* const entries_by_ids_sql;     // ? JSON array of ids
// sql is one of the entry statements above; bind sets its values.
base::Result<std::vector<LibraryEntry>> query_entries(Conn& c, const char* sql,
                                                      const std::function<base::Status(Stmt&)>& bind);
base::Result<std::optional<int64_t>> find_live_by_file_path(Conn& c, std::string_view path);

// The stored milliseconds of a duration, and back (below 1 reads as 0).
int64_t duration_ms(Duration d);
Duration from_ms(int64_t ms);

}  // namespace library::db
