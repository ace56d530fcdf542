// The schema and its migrations. Migration n takes user_version n-1 to n;
// all migrations of one opening run in one transaction.
#include <fmt/format.h>

#include "library/db.h"

namespace library::db {

namespace {

const char* const migrations[] = {
    // 1
    R"(CREATE TABLE transcripts (
  id             INTEGER PRIMARY KEY AUTOINCREMENT, -- never reused: queued jobs and old links hold ids
  title          TEXT NOT NULL,
  source         TEXT NOT NULL,
  source_kind    TEXT NOT NULL,
  channel        TEXT NOT NULL DEFAULT '',
  uploaded       TEXT NOT NULL DEFAULT '',
  duration_ms    INTEGER NOT NULL DEFAULT 0,
  language       TEXT NOT NULL DEFAULT '',
  model          TEXT NOT NULL DEFAULT '',
  transcribed_at TEXT NOT NULL,
  file_path      TEXT NOT NULL DEFAULT '',
  tldr           TEXT NOT NULL DEFAULT '',
  tldr_model     TEXT NOT NULL DEFAULT '',
  tldr_at        TEXT NOT NULL DEFAULT '',
  deleted_at     TEXT
);
CREATE TABLE paragraphs (
  transcript_id INTEGER NOT NULL REFERENCES transcripts(id) ON DELETE CASCADE,
  idx           INTEGER NOT NULL,
  start_ms      INTEGER,
  text          TEXT NOT NULL,
  PRIMARY KEY (transcript_id, idx)
);
CREATE INDEX transcripts_source ON transcripts(source);
CREATE VIRTUAL TABLE search USING fts5(
  text, kind UNINDEXED, transcript_id UNINDEXED, idx UNINDEXED,
  tokenize = 'unicode61 remove_diacritics 2'
);
)",
    // 2
    "ALTER TABLE transcripts ADD COLUMN category TEXT NOT NULL DEFAULT '';",
};

static_assert(sizeof(migrations) / sizeof(migrations[0]) == schema_version);

// Indexes that only speed reads up. They are made on every opening rather
// than by a migration, so a file keeps its schema version and stays readable
// by builds with or without them. search_content is FTS5's own content table
// of the search table: c2 is the transcript id, which lets a purge or a TLDR
// replacement find its text rows without walking the whole table.
const char* const read_indexes[] = {
    "CREATE INDEX IF NOT EXISTS transcripts_recent ON transcripts(transcribed_at DESC, id DESC) "
    "WHERE deleted_at IS NULL",
    "CREATE INDEX IF NOT EXISTS transcripts_deleted ON transcripts(deleted_at) "
    "WHERE deleted_at IS NOT NULL",
    "CREATE INDEX IF NOT EXISTS transcripts_file_path ON transcripts(file_path) "
    "WHERE deleted_at IS NULL",
    "CREATE INDEX IF NOT EXISTS search_content_transcript ON search_content(c2)",
};

// The version texts are fixed too; PRAGMA takes no bound values.
const char* const set_version[] = {"PRAGMA user_version = 1", "PRAGMA user_version = 2"};

base::Result<int64_t> read_version(Conn& c) {
  auto st = c.prepare("PRAGMA user_version");
  if (!st.ok()) return st.error();
  auto row = st->step();
  if (!row.ok()) return row.error();
  return *row ? st->int64(0) : 0;
}

base::Status run_migrations(Conn& c, const std::string& path) {
  auto v = read_version(c);
  if (!v.ok()) return v.error();
  int64_t version = *v;
  BASE_TRY(check_version(version, path));
  for (int64_t n = version + 1; n <= schema_version; ++n) {
    if (auto s = c.exec(migrations[n - 1]); !s.ok())
      return base::wrap_with_context(s.error(), fmt::format("migration {}", n));
    if (auto s = c.exec(set_version[n - 1]); !s.ok()) return s.error();
  }
  // Every statement works without them, only slower: one that cannot be
  // made (a build that refuses indexes on FTS5's tables) is left out.
  for (const char* sql : read_indexes) (void)c.exec(sql);
  return {};
}

}  // namespace

base::Status check_version(int64_t version, const std::string& path) {
  if (version < 0) return base::Error(fmt::format("library {} has an invalid schema version {}", path, version));
  if (version > schema_version)
    return base::Error(
        fmt::format("library database version {} is newer than this build supports ({})", version, schema_version));
  return {};
}

base::Result<int64_t> stored_version(const std::string& path) {
  // A bare connection: no journal switch, nothing written.
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(sqlite_file_name(path).c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    auto err = sqlite_error(db, rc);
    sqlite3_close(db);
    return err;
  }
  sqlite3_busy_timeout(db, 5000);
  sqlite3_stmt* st = nullptr;
  rc = sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &st, nullptr);
  base::Result<int64_t> out = int64_t{0};
  if (rc == SQLITE_OK) {
    rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
      out = static_cast<int64_t>(sqlite3_column_int64(st, 0));
    } else if (rc != SQLITE_DONE) {
      out = sqlite_error(db, rc);
    }
  } else {
    out = sqlite_error(db, rc);
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

base::Status migrate(Conn& c, const std::string& path) {
  auto r = in_transaction<bool>(base::Context::background(), c, [&](Conn& c2) -> base::Result<bool> {
    BASE_TRY(run_migrations(c2, path));
    return true;
  });
  if (!r.ok()) return r.error();
  return {};
}

}  // namespace library::db
