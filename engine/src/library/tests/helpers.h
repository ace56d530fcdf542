// Shared pieces of the library tests: a throw-away home with a library in it.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <memory>
#include <string>

#include "library/library.h"
#include "temp_env.h"

namespace library_test {

using namespace std::chrono_literals;

// Reads the parts as UTC whatever the local zone is, so expected values do not depend on the
// machine. The date is not checked and must be a real one.
inline library::Instant at_utc(int y, unsigned mo, unsigned d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  using namespace std::chrono;
  return library::Instant(sys_days(year_month_day{year(y), month(mo), day(d)}).time_since_epoch()) + hours(h) +
         minutes(mi) + seconds(s) + milliseconds(ms);
}

inline library::DateTime dt(library::Instant t) { return library::in_local_zone(t); }

// Paragraphs start at 0, 10, 20 seconds and so on. No file path is set, so inserting two equal
// records gives two rows.
inline library::LibraryTranscript make_transcript(const std::string& title, std::vector<std::string> paras = {},
                                                  std::optional<library::Instant> when = {}) {
  library::LibraryTranscript t;
  t.title = title;
  t.source = "https://example.com/" + title;
  t.sourceKind = "url";
  t.language = "en";
  t.model = "base";
  if (when) t.transcribed = dt(*when);
  int i = 0;
  for (auto& p : paras) t.paragraphs.push_back({p, std::chrono::seconds(10 * i++)});
  t.timed = true;
  return t;
}

// Runs one SQL text on a separate plain connection to the file.
inline std::string sql_value(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  // Opened without the create flag, so a wrong path gives an error text instead of a new empty
  // database.
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  sqlite3_stmt* st = nullptr;
  std::string out;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
    int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
      const unsigned char* t = sqlite3_column_text(st, 0);
      // A NULL value reads as "NULL" and a result without rows as empty text, so a test can tell
      // them apart.
      out = t ? reinterpret_cast<const char*>(t) : "NULL";
    } else if (rc != SQLITE_DONE) {
      out = std::string("error: ") + sqlite3_errmsg(db);
    }
  } else {
    out = std::string("error: ") + sqlite3_errmsg(db);
  }
  // The statement must be finalized first, as sqlite3_close refuses to close a connection that
  // still has one.
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

// May create the file, unlike sql_value. A failing statement marks the test as failed but lets it
// go on.
inline void sql_exec(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  char* err = nullptr;
  int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
  EXPECT_EQ(rc, SQLITE_OK) << (err ? err : "") << " in " << sql;
  sqlite3_free(err);
  sqlite3_close(db);
}

// Gives each test its own temporary home and library file, so no rows carry over between tests.
class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_ = std::make_unique<velmora_test::TempEnv>();
    path_ = env_->path("data/velmora/library.db");
    auto lib = library::open_library(path_);
    ASSERT_TRUE(lib.ok()) << lib.error().text();
    lib_ = *lib;
  }
  void TearDown() override {
    // The handle is empty if opening failed or if a test has replaced it, and then there is
    // nothing to close.
    if (lib_.valid()) (void)lib_.close();
  }

  // Works on a copy, so the caller's record stays as it was. On failure the test is marked failed
  // and goes on with id -1.
  int64_t store(library::LibraryTranscript t) {
    auto r = lib_.insert(ctx_, t);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().text());
    return r.ok() ? *r : -1;
  }

  std::unique_ptr<velmora_test::TempEnv> env_;
  std::string path_;
  library::Library lib_;
  base::Context ctx_ = base::Context::background();
};

}  // namespace library_test
