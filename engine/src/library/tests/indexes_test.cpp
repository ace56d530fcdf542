// The read indexes made at every opening, and the statements that rely on
// them.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "helpers.h"

namespace library_test {
namespace {

using library::open_library;

// The plan SQLite picks for sql, one detail per line.
std::string plan_of(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* st = nullptr;
  std::string out;
  std::string q = "EXPLAIN QUERY PLAN " + sql;
  if (sqlite3_prepare_v2(db, q.c_str(), -1, &st, nullptr) != SQLITE_OK)
    out = std::string("error: ") + sqlite3_errmsg(db);
  while (st && sqlite3_step(st) == SQLITE_ROW)
    out += std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 3))) + "\n";
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

std::string index_names(const std::string& path) {
  return sql_value(path,
                   "SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master WHERE "
                   "type='index' AND sql IS NOT NULL ORDER BY name)");
}

constexpr const char* all_indexes =
    "search_content_transcript,transcripts_deleted,transcripts_file_path,transcripts_recent,"
    "transcripts_source";

TEST(ReadIndexes, MadeAtOpeningWithoutNewVersion) {
  velmora_test::TempEnv env;
  std::string path = env.path("lib.db");
  {
    auto lib = open_library(path);
    ASSERT_TRUE(lib.ok()) << lib.error().text();
    (void)lib->close();
  }
  EXPECT_EQ(index_names(path), all_indexes);
  EXPECT_EQ(sql_value(path, "PRAGMA user_version"), "2");

  // A file of the same version written without them (an older build) gets
  // them back and keeps its version and rows.
  sql_exec(path,
           "DROP INDEX transcripts_recent; DROP INDEX transcripts_deleted; DROP INDEX "
           "transcripts_file_path; DROP INDEX search_content_transcript;"
           "INSERT INTO transcripts(title, source, source_kind, transcribed_at) VALUES "
           "('kept', 's', 'url', '2024-01-02T03:04:05.000Z');");
  EXPECT_EQ(index_names(path), "transcripts_source");
  auto lib = open_library(path);
  ASSERT_TRUE(lib.ok()) << lib.error().text();
  EXPECT_EQ(index_names(path), all_indexes);
  EXPECT_EQ(sql_value(path, "PRAGMA user_version"), "2");
  EXPECT_EQ(lib->count(base::Context::background()).value_or(-1), 1);
  (void)lib->close();
}

// Each statement that grows with the library reads through its index: no
// scan of the table and no sort of it.
TEST_F(LibraryTest, StatementsUseTheirIndexes) {
  store(make_transcript("one", {"words"}));
  struct Case {
    const char* sql;
    const char* index;
  };
  const Case cases[] = {
      {"SELECT id FROM transcripts WHERE deleted_at IS NULL ORDER BY transcribed_at DESC, id DESC "
       "LIMIT 50 OFFSET 0",
       "transcripts_recent"},
      {"SELECT 1 FROM transcripts WHERE deleted_at IS NOT NULL AND deleted_at < '2025' LIMIT 1", "transcripts_deleted"},
      {"SELECT id FROM transcripts WHERE file_path='/a.md' AND deleted_at IS NULL ORDER BY id DESC "
       "LIMIT 1",
       "transcripts_file_path"},
      {"SELECT id FROM search_content WHERE c2=1 AND c1='tldr'", "search_content_transcript"},
  };
  for (const auto& c : cases) {
    std::string plan = plan_of(path_, c.sql);
    EXPECT_NE(plan.find(std::string("INDEX ") + c.index), std::string::npos) << c.sql << "\n" << plan;
    EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << c.sql << "\n" << plan;
  }
}

// Deleting search rows by rowid keeps the full-text index consistent with
// its content: FTS5's own check passes after TLDR replacements and purges.
TEST_F(LibraryTest, RowidDeletesKeepTheTextIndexWhole) {
  auto a = make_transcript("Alpha", {"common words here", "more common words"});
  a.tldr = "alpha summary";
  a.channel = "Chan";
  int64_t first = store(a);
  int64_t second = store(make_transcript("Beta", {"common beta words"}));
  int64_t third = store(make_transcript("Gamma", {"gamma words"}));
  auto at = at_utc(2025, 1, 1);
  ASSERT_TRUE(lib_.set_tldr(ctx_, first, "new alpha summary", "m", at).ok());
  ASSERT_TRUE(lib_.set_tldr(ctx_, second, "beta summary", "m", at).ok());
  ASSERT_TRUE(lib_.soft_delete(ctx_, first).ok());
  ASSERT_TRUE(lib_.soft_delete(ctx_, third).ok());
  ASSERT_TRUE(lib_.purge(ctx_, first).ok());
  sql_exec(path_, "INSERT INTO search(search) VALUES ('integrity-check')");
  EXPECT_EQ(sql_value(path_, "SELECT count(*) FROM search WHERE transcript_id=" + std::to_string(first)), "0");
  EXPECT_EQ(lib_.search(ctx_, "common", 200)->total, 1);
  EXPECT_EQ(lib_.search(ctx_, "summary", 200)->total, 1);

  EXPECT_EQ(lib_.purge_deleted_before(ctx_, library::Instant::max()).value_or(-1), 1);
  sql_exec(path_, "INSERT INTO search(search) VALUES ('integrity-check')");
  EXPECT_EQ(sql_value(path_, "SELECT group_concat(DISTINCT transcript_id) FROM search"), std::to_string(second));
}

}  // namespace
}  // namespace library_test
