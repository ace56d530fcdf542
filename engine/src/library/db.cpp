/*
 * Opens SQLite connections, keeps their prepared statements for reuse and pools idle connections
 * per library. An operation acquires a connection, prepares a Stmt, binds and steps it; the Stmt's
 * destructor puts the statement back in the connection's cache, and release() then pools or closes
 * the connection. Statements must therefore end before their connection is released. A connection
 * belongs to one operation at a time, and only interrupt() is meant to come from another thread;
 * the pool's idle list and closed flag are shared under the library's mutex.
 */
#include "library/db.h"

#include <stdexcept>

namespace library::db {

// The code travels as an int inside std::any, so a reader has to cast it back to exactly int.
base::Error sqlite_error(int code, std::string message) {
  return base::Error(std::move(message), kind_sqlite, 0, std::any(code));
}

base::Error sqlite_error(sqlite3* db, int code) {
  // The comparison below looks at the low byte, the primary code. An extended 2067
  // (SQLITE_CONSTRAINT_UNIQUE) and a plain 19 (SQLITE_CONSTRAINT) both reduce to 19, so the
  // connection's more detailed message is kept.
  const char* msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
  // A statement's own code can be more precise than the connection's last
  // message (e.g. after an interrupt); prefer the message that fits it.
  if (db && (sqlite3_extended_errcode(db) & 0xff) != (code & 0xff)) msg = sqlite3_errstr(code);
  return sqlite_error(code, msg ? msg : "unknown error");
}

base::Error closed_error() { return base::Error(std::string(closed_text)); }

std::string sqlite_file_name(const std::string& path) {
  if (path.rfind("file:", 0) == 0) return "./" + path;
  return path;
}

// ---- Stmt ------------------------------------------------------------------

Stmt& Stmt::operator=(Stmt&& o) noexcept {
  if (this != &o) {
    // The statement held so far goes back to its own connection before the fields are overwritten;
    // otherwise nothing would own it any more.
    if (st_ && conn_) conn_->give_back(sql_, st_);
    conn_ = o.conn_;
    sql_ = o.sql_;
    st_ = o.st_;
    // Emptying the source keeps its destructor from giving the same statement back a second time.
    o.conn_ = nullptr;
    o.sql_ = nullptr;
    o.st_ = nullptr;
  }
  return *this;
}

Stmt::~Stmt() {
  if (st_ && conn_) conn_->give_back(sql_, st_);
}

void Stmt::reset() {
  if (st_) {
    sqlite3_reset(st_);
    // sqlite3_reset() keeps bound values, so they are cleared separately; a parameter not bound
    // again then reads as NULL instead of the previous run's value.
    sqlite3_clear_bindings(st_);
  }
}

base::Status Stmt::bind(int i, int64_t v) {
  int rc = sqlite3_bind_int64(st_, i, v);
  if (rc != SQLITE_OK) return sqlite_error(sqlite3_db_handle(st_), rc);
  return {};
}

// A view with a null data pointer is passed as "", since SQLite would store a null pointer as NULL
// rather than as empty text.
base::Status Stmt::bind(int i, std::string_view v) {
  // SQLITE_TRANSIENT: the statement keeps its own copy, so the caller's
  // text may go away before the statement runs.
  int rc = sqlite3_bind_text64(st_, i, v.data() ? v.data() : "", v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK) return sqlite_error(sqlite3_db_handle(st_), rc);
  return {};
}

base::Status Stmt::bind(int i, std::nullopt_t) {
  int rc = sqlite3_bind_null(st_, i);
  if (rc != SQLITE_OK) return sqlite_error(sqlite3_db_handle(st_), rc);
  return {};
}

base::Result<bool> Stmt::step() {
  int rc = sqlite3_step(st_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return sqlite_error(sqlite3_db_handle(st_), rc);
}

// The count is SQLite's for the connection's latest INSERT, UPDATE or DELETE, so it means
// something only when this statement is one of those. After a SELECT it would still show an
// earlier statement's number.
base::Result<int64_t> Stmt::exec() {
  for (;;) {
    auto r = step();
    if (!r.ok()) return r.error();
    if (!*r) break;
  }
  return static_cast<int64_t>(sqlite3_changes64(sqlite3_db_handle(st_)));
}

std::string Stmt::text(int col) const { return std::string(text_view(col)); }

std::string_view Stmt::text_view(int col) const {
  // The text is fetched before its length: this call may convert the value to UTF-8, and
  // sqlite3_column_bytes() then gives the size of the converted form. The view holds until the
  // next step or reset; NULL reads as empty.
  const unsigned char* p = sqlite3_column_text(st_, col);
  int n = sqlite3_column_bytes(st_, col);
  if (!p) return {};
  return std::string_view(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
}

// ---- Conn ------------------------------------------------------------------

namespace {
std::atomic<int> open_conns{0};
}

int Conn::open_count() { return open_conns.load(); }

base::Result<std::shared_ptr<Conn>> Conn::open(const std::string& path) {
  std::shared_ptr<Conn> c(new Conn());
  sqlite3* db = nullptr;
  // NOMUTEX turns off SQLite's own locking of the connection, so callers must keep it to one
  // thread at a time.
  int rc = sqlite3_open_v2(sqlite_file_name(path).c_str(), &db,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually hands out a handle even when opening fails. The message is read from it
    // before it is closed.
    base::Error err = db ? sqlite_error(db, rc) : sqlite_error(rc, sqlite3_errstr(rc));
    if (db) sqlite3_close(db);
    return err;
  }
  c->db_ = db;
  // Counted once db_ is set, so that every later failure path, which goes through close(), takes
  // the count down again.
  open_conns.fetch_add(1);
  // Called about every 1000 virtual machine instructions; a non-zero answer from progress() ends
  // the running statement with SQLITE_INTERRUPT.
  sqlite3_progress_handler(db, 1000, &Conn::progress, c.get());
  sqlite3_extended_result_codes(db, 1);
  // A statement that meets another connection's lock retries for up to 5 seconds before it fails
  // as busy.
  rc = sqlite3_busy_timeout(db, 5000);
  if (rc != SQLITE_OK) {
    auto err = sqlite_error(db, rc);
    (void)c->close();
    return err;
  }
  // Kept in a lambda so that its Stmt is back in the cache before a failure reaches close(), which
  // finalises only cached statements.
  auto wal = [&]() -> base::Status {
    auto st = c->prepare("PRAGMA journal_mode(WAL)");
    if (!st.ok()) return st.error();
    auto row = st->step();
    if (!row.ok()) return row.error();
    return {};  // the row holds the mode now in force; not checked
  };
  if (auto st = wal(); !st.ok()) {
    (void)c->close();
    return st.error();
  }
  if (auto st = c->exec("PRAGMA foreign_keys(1)"); !st.ok()) {
    (void)c->close();
    return st.error();
  }
  // Reads through the shared page cache of the system instead of a copy per
  // connection: searches touch many content rows. Only a speed-up, so a
  // refusal is not an error.
  (void)c->exec("PRAGMA mmap_size=1073741824");
  return c;
}

Conn::~Conn() { (void)close(); }

// Takes the statement out of the cache while it is in use, so two live Stmts with the same text
// never share one. The Stmt keeps the sql pointer for its return, so the text must outlive it.
base::Result<Stmt> Conn::prepare(const char* sql) {
  if (!db_) return closed_error();
  auto it = cache_.find(sql);
  if (it != cache_.end()) {
    sqlite3_stmt* st = it->second;
    cache_.erase(it);
    return Stmt(this, sql, st);
  }
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr);
  if (rc != SQLITE_OK) {
    if (st) sqlite3_finalize(st);
    return sqlite_error(db_, rc);
  }
  return Stmt(this, sql, st);
}

void Conn::give_back(const char* sql, sqlite3_stmt* st) {
  // The reset also ends the read that an unfinished SELECT would otherwise hold open while the
  // statement sits in the cache.
  sqlite3_reset(st);
  sqlite3_clear_bindings(st);
  if (!db_ || !sql) {
    sqlite3_finalize(st);
    return;
  }
  auto [it, inserted] = cache_.emplace(sql, st);
  if (!inserted) sqlite3_finalize(st);  // a second copy was in use at once
}

base::Status Conn::exec(const char* sql) {
  if (!db_) return closed_error();
  char* msg = nullptr;
  int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &msg);
  if (rc != SQLITE_OK) {
    std::string text = msg ? msg : sqlite3_errstr(rc);
    // SQLite allocated the message, so it is freed with sqlite3_free(), after the copy into text.
    sqlite3_free(msg);
    return sqlite_error(rc, std::move(text));
  }
  return {};
}

int Conn::progress(void* self) {
  return static_cast<Conn*>(self)->interrupted_.load(std::memory_order_relaxed) ? 1 : 0;
}

void Conn::interrupt() {
  interrupted_.store(true, std::memory_order_relaxed);
  // Held so that close() cannot free the handle between the test and the interrupt.
  std::lock_guard<std::mutex> g(interrupt_mu_);
  if (db_) sqlite3_interrupt(db_);
}

// Safe to repeat: a second call finds db_ null and returns success. Cached statements are
// finalised first because sqlite3_close() refuses with SQLITE_BUSY while any statement remains.
base::Status Conn::close() {
  std::lock_guard<std::mutex> g(interrupt_mu_);
  if (!db_) return {};
  for (auto& [sql, st] : cache_) sqlite3_finalize(st);
  cache_.clear();
  int rc = sqlite3_close(db_);
  base::Status result;
  if (rc != SQLITE_OK) {
    result = sqlite_error(db_, rc);
    sqlite3_close_v2(db_);  // frees it once the last statement is finalised
  }
  // From here on prepare() and exec() give closed_error(), interrupt() skips SQLite, and a Stmt
  // still out is finalised when it comes back.
  db_ = nullptr;
  open_conns.fetch_sub(1);
  return result;
}

// ---- pool ------------------------------------------------------------------

base::Result<PooledConnection> acquire_connection(const std::shared_ptr<Library::State>& lib) {
  {
    std::lock_guard<std::mutex> g(lib->mu);
    if (lib->closed) return closed_error();
    if (!lib->idle.empty()) {
      auto c = std::move(lib->idle.back());
      lib->idle.pop_back();
      return PooledConnection(lib, std::move(c));
    }
  }
  // Opening runs outside the lock, so a slow open does not hold up other operations. Should the
  // library close meanwhile, release() sees the closed flag and does not pool this connection.
  auto c = Conn::open(lib->path);
  if (!c.ok()) return c.error();
  return PooledConnection(lib, std::move(*c));
}

Conn& PooledConnection::conn() {
  if (!conn_) throw std::logic_error("connection taken");
  return *conn_;
}

// Does nothing on a second call or after a move, so an explicit release followed by the destructor
// is fine.
void PooledConnection::release() {
  if (!conn_) return;
  std::shared_ptr<Conn> c = std::move(conn_);
  conn_.reset();
  if (!discard_ && lib_) {
    std::lock_guard<std::mutex> g(lib_->mu);
    // With max_idle at 2, a third returning connection is closed instead of kept. That close
    // happens after the lock is let go.
    if (!lib_->closed && lib_->idle.size() < max_idle) {
      lib_->idle.push_back(std::move(c));
      return;
    }
  }
  (void)c->close();
}

}  // namespace library::db
