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

// The version texts are fixed too; PRAGMA takes no bound values.
const char* const set_version[] = {"PRAGMA user_version = 1", "PRAGMA user_version = 2"};

golike::Status run_migrations(Conn& c, const std::string& path) {
  auto st = c.prepare("PRAGMA user_version");
  if (!st.ok()) return st.error();
  auto row = st->step();
  if (!row.ok()) return row.error();
  int64_t version = *row ? st->int64(0) : 0;
  st = golike::Result<Stmt>(Stmt());  // done with it before the batch runs
  if (version < 0)
    return golike::Error(fmt::format("library {} has an invalid schema version {}", path, version));
  if (version > schema_version)
    return golike::Error(fmt::format("library database version {} is newer than this build supports ({})",
                                     version, schema_version));
  for (int64_t n = version + 1; n <= schema_version; ++n) {
    if (auto s = c.exec(migrations[n - 1]); !s.ok())
      return golike::wrap_with_context(s.error(), fmt::format("migration {}", n));
    if (auto s = c.exec(set_version[n - 1]); !s.ok()) return s.error();
  }
  return {};
}

}  // namespace

golike::Status migrate(Conn& c, const std::string& path) {
  if (auto s = c.exec("BEGIN IMMEDIATE"); !s.ok()) return s.error();
  golike::Status r = run_migrations(c, path);
  if (r.ok()) {
    r = c.exec("COMMIT");
    if (c.in_transaction()) (void)c.exec("ROLLBACK");
    return r;
  }
  if (c.in_transaction()) (void)c.exec("ROLLBACK");
  return r;
}

}  // namespace library::db
