// Opening: paths, folder and file modes, migrations, the pool and closing.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "helpers.h"
#include "library/db.h"

namespace library_test {
namespace {

using library::Library;
using library::open_library;

// Real modes are masked to 07777, so the all-ones result cannot be mistaken for one. The tests
// below rely on this: comparing mode_of with 0xffffffff asserts that no file exists at that path.
unsigned mode_of(const std::string& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return 0xffffffff;
  return st.st_mode & 07777;
}

// VELMORA_DB wins over XDG_DATA_HOME, which wins over HOME, and a variable set to the empty string
// counts as unset. A VELMORA_DB value is taken as it stands, even when relative. The other two are
// base folders: "/data" becomes "/data/velmora/library.db", while HOME also gets ".local/share" in
// between.
TEST(DefaultPath, EnvironmentOrder) {
  velmora_test::TempEnv env;
  struct Case {
    const char* db;
    const char* xdg;
    const char* home;
    std::string want;
  };
  const Case cases[] = {
      {"/x/lib.db", "/data", "/home/u", "/x/lib.db"},
      {"", "/data", "/home/u", "/data/velmora/library.db"},
      {nullptr, "rel/data", "/home/u", "rel/data/velmora/library.db"},
      {"relative.db", nullptr, "/home/u", "relative.db"},
      {nullptr, "", "/home/u", "/home/u/.local/share/velmora/library.db"},
      {nullptr, nullptr, "/home/u", "/home/u/.local/share/velmora/library.db"},
  };
  // A null entry removes the variable and "" leaves it set but empty. The table needs both,
  // because getenv tells them apart and the result must not.
  auto set = [](const char* name, const char* v) {
    if (v) {
      setenv(name, v, 1);
    } else {
      unsetenv(name);
    }
  };
  for (const auto& c : cases) {
    set("VELMORA_DB", c.db);
    set("XDG_DATA_HOME", c.xdg);
    set("HOME", c.home);
    auto r = library::default_library_path();
    ASSERT_TRUE(r.ok()) << r.error().text();
    EXPECT_EQ(*r, c.want);
  }
  // HOME goes too, so no source of a path is left and the call has to report an error instead of
  // making up a relative path.
  unsetenv("VELMORA_DB");
  unsetenv("XDG_DATA_HOME");
  unsetenv("HOME");
  auto r = library::default_library_path();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "$HOME is not defined");
}

TEST(Open, NewPathGetsPrivateModesAndSchema) {
  velmora_test::TempEnv env;
  ::umask(022);
  // Three folder levels are missing here. Under the umask of 022 a plain mkdir would give 0755 and
  // SQLite's own file creation 0644, so the 0700 and 0600 below can only come from open_library
  // setting modes itself.
  std::string dir = env.path("a/b/velmora");
  std::string path = dir + "/library.db";
  auto lib = open_library(path);
  ASSERT_TRUE(lib.ok()) << lib.error().text();
  EXPECT_EQ(mode_of(dir), 0700u);
  EXPECT_EQ(mode_of(path), 0600u);
  // SQLite removes the -wal and -shm files when the last connection closes, so their modes must be
  // read while lib is still open.
  EXPECT_EQ(mode_of(path + "-wal"), 0600u);
  EXPECT_EQ(mode_of(path + "-shm"), 0600u);
  EXPECT_EQ(sql_value(path, "PRAGMA user_version"), "2");
  EXPECT_EQ(sql_value(path, "PRAGMA journal_mode"), "wal");
  // The four names are three tables, one of them the full-text table, and the index
  // transcripts_source.
  EXPECT_EQ(sql_value(path,
                      "SELECT count(*) FROM sqlite_master WHERE name IN "
                      "('transcripts','paragraphs','transcripts_source','search')"),
            "4");
  // The category column comes from the second migration, so finding it shows that a new file went
  // through both steps and did not just get the version number.
  EXPECT_EQ(sql_value(path,
                      "SELECT count(*) FROM pragma_table_info('transcripts') WHERE "
                      "name='category'"),
            "1");
  ASSERT_TRUE(lib->close().ok());
}

TEST(Open, ExistingFolderModeKeptAndExistingFileMadePrivate) {
  velmora_test::TempEnv env;
  std::string dir = env.path("shared");
  // The mode given to mkdir is filtered by the umask, so the chmod that follows is what makes the
  // starting mode exactly 0755.
  ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
  ::chmod(dir.c_str(), 0755);
  std::string path = dir + "/library.db";
  // This creates the file before the library sees it. It has a table of its own and user_version
  // 0, so opening must add the schema beside that table and keep it.
  sql_exec(path, "CREATE TABLE keep(x)");
  ::chmod(path.c_str(), 0644);
  auto lib = open_library(path);
  ASSERT_TRUE(lib.ok()) << lib.error().text();
  EXPECT_EQ(mode_of(dir), 0755u);
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_EQ(sql_value(path, "SELECT count(*) FROM sqlite_master WHERE name='keep'"), "1");
  (void)lib->close();
}

// An existing library is only ever made more private: group and other bits
// are cleared, no bit is added; one its owner made read-only is refused
// without a byte written to it.
TEST(Open, ExistingFileModeIsOnlyTightened) {
  velmora_test::TempEnv env;
  // The expected mode is before with the group and other bits cleared, whether or not the file
  // opens: 0444 becomes 0400 and is still refused, and 0700 keeps its owner execute bit. Files
  // without the owner write bit are the ones refused.
  struct Case {
    unsigned before;
    unsigned after;
    bool opens;
  };
  const Case cases[] = {
      {0644, 0600, true}, {0640, 0600, true},  {0606, 0600, true},  {0600, 0600, true},
      {0700, 0700, true}, {0400, 0400, false}, {0444, 0400, false}, {0500, 0500, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::oct << c.before);
    std::string path = env.path("lib" + std::to_string(n++) + ".db");
    sql_exec(path, "CREATE TABLE keep(x)");
    // The mode is set after the table is created, since a read-only mode such as 0400 would get in
    // the way of writing the file's starting content.
    ASSERT_EQ(::chmod(path.c_str(), c.before), 0);
    std::string bytes = velmora_test::read_file(path);
    auto lib = open_library(path);
    EXPECT_EQ(mode_of(path), c.after);
    if (c.opens) {
      ASSERT_TRUE(lib.ok()) << lib.error().text();
      (void)lib->close();
      continue;
    }
    ASSERT_FALSE(lib.ok());
    EXPECT_EQ(lib.error().text(), "open " + path + ": permission denied");
    EXPECT_EQ(velmora_test::read_file(path), bytes);
    // No -wal file may appear next to a refused library, which shows that it was turned away
    // before write-ahead logging started.
    EXPECT_EQ(mode_of(path + "-wal"), 0xffffffffu);
  }
}

// The working folder belongs to the whole process. Between the two chdir calls results are only
// collected in variables, and they are asserted after the return to the old folder: a failing
// ASSERT leaves the test at once and would strand later tests in the temporary folder.
TEST(Open, BareFileNameOpensInWorkingFolder) {
  velmora_test::TempEnv env;
  char old[4096];
  ASSERT_NE(::getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(::chdir(env.root().c_str()), 0);
  auto lib = open_library("plain.db");
  // A name that looks like an SQLite URI is still the file of that name.
  auto uri_like = open_library("file:uri.db?mode=memory");
  bool stored = false;
  unsigned wal_mode = 0;
  if (uri_like.ok()) {
    library::LibraryTranscript t;
    t.title = "kept";
    t.source = "s";
    t.sourceKind = "url";
    stored = library::store_transcript(base::Context::background(), *uri_like, t).ok();
    // SQLite appends "-wal" to the complete file name, question mark and all. The mode is read
    // before close, while that file still exists.
    wal_mode = mode_of(env.path("file:uri.db?mode=memory-wal"));
    (void)uri_like->close();
  }
  ASSERT_EQ(::chdir(old), 0);
  ASSERT_TRUE(lib.ok()) << lib.error().text();
  EXPECT_EQ(mode_of(env.path("plain.db")), 0600u);
  (void)lib->close();
  ASSERT_TRUE(uri_like.ok()) << uri_like.error().text();
  EXPECT_TRUE(stored);
  // Read as a URI, mode=memory would have kept the row in memory and it would be gone after close.
  // Finding it in a file with the literal name proves that the name was not parsed.
  EXPECT_EQ(sql_value(env.path("file:uri.db?mode=memory"), "SELECT COUNT(*) FROM transcripts"), "1");
  EXPECT_EQ(wal_mode, 0600u);
  EXPECT_EQ(mode_of(env.path("uri.db")), 0xffffffffu);
}

TEST(Open, Failures) {
  velmora_test::TempEnv env;
  velmora_test::write_file(env.path("file"), "x");
  // "file" is a regular file, so the folders that the path asks for cannot be created beneath it.
  auto r = open_library(env.path("file/sub/library.db"));
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().text().find("not a directory"), std::string::npos) << r.error().text();

  // The length of 5 keeps the leading NUL of the literal: NUL, x, dot, d, b. Without it the string
  // would end at the NUL and the path would be an ordinary one.
  std::string nul = env.path("lib") + std::string("\0x.db", 5);
  r = open_library(nul);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().text().find("file name contained an unexpected NUL byte"), std::string::npos) << r.error().text();
  // Searching backwards from position 0 can only match at the start, so this checks that the text
  // begins with "open ".
  EXPECT_EQ(r.error().text().rfind("open ", 0), 0u) << r.error().text();
}

// A version-1 database as an older build left it.
void make_v1(const std::string& path) {
  // There is no category column, and transcripts_source is the only named index. The first
  // AUTOINCREMENT id in a new table is 1, which is why the paragraph and search rows can name
  // transcript 1 directly.
  sql_exec(path, R"(CREATE TABLE transcripts (
  id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT NOT NULL, source TEXT NOT NULL,
  source_kind TEXT NOT NULL, channel TEXT NOT NULL DEFAULT '', uploaded TEXT NOT NULL DEFAULT '',
  duration_ms INTEGER NOT NULL DEFAULT 0, language TEXT NOT NULL DEFAULT '',
  model TEXT NOT NULL DEFAULT '', transcribed_at TEXT NOT NULL, file_path TEXT NOT NULL DEFAULT '',
  tldr TEXT NOT NULL DEFAULT '', tldr_model TEXT NOT NULL DEFAULT '', tldr_at TEXT NOT NULL DEFAULT '',
  deleted_at TEXT);
CREATE TABLE paragraphs (transcript_id INTEGER NOT NULL REFERENCES transcripts(id) ON DELETE CASCADE,
  idx INTEGER NOT NULL, start_ms INTEGER, text TEXT NOT NULL, PRIMARY KEY (transcript_id, idx));
CREATE INDEX transcripts_source ON transcripts(source);
CREATE VIRTUAL TABLE search USING fts5(text, kind UNINDEXED, transcript_id UNINDEXED, idx UNINDEXED,
  tokenize = 'unicode61 remove_diacritics 2');
INSERT INTO transcripts(title, source, source_kind, transcribed_at, tldr)
  VALUES ('Old talk', 'https://old', 'url', '2024-01-02T03:04:05.000Z', 'short');
INSERT INTO paragraphs VALUES (1, 0, 0, 'kept words');
INSERT INTO search(text, kind, transcript_id, idx) VALUES ('kept words', 'para', 1, 0);
PRAGMA user_version = 1;)");
}

TEST(Migrate, FromVersionOneKeepsRows) {
  velmora_test::TempEnv env;
  std::string path = env.path("v1.db");
  make_v1(path);
  auto lib = open_library(path);
  ASSERT_TRUE(lib.ok()) << lib.error().text();
  EXPECT_EQ(sql_value(path, "PRAGMA user_version"), "2");
  auto ctx = base::Context::background();
  auto page = lib->page(ctx, -1, 0);
  ASSERT_TRUE(page.ok());
  ASSERT_EQ(page->size(), 1u);
  EXPECT_EQ((*page)[0].title, "Old talk");
  // The old row has no value for the new column and must read back as an empty string, not as an
  // error.
  EXPECT_EQ((*page)[0].category, "");
  EXPECT_TRUE((*page)[0].hasTldr);
  // The search row was written in the version-1 file, so this hit shows that the migration kept
  // the full-text content and that it can still be queried.
  auto hits = lib->search(ctx, "kept", 200);
  ASSERT_TRUE(hits.ok());
  EXPECT_EQ(hits->total, 1);
  (void)lib->close();
}

TEST(Migrate, VersionTwoIsLeftAlone) {
  velmora_test::TempEnv env;
  std::string path = env.path("v2.db");
  {
    auto lib = open_library(path);
    ASSERT_TRUE(lib.ok());
    (void)lib->close();
  }
  // Joining the SQL of all schema entries gives one string to compare. An index or column added by
  // the second opening would change it, even if the version number stayed at 2.
  std::string schema = sql_value(path, "SELECT group_concat(sql, ';') FROM sqlite_master");
  auto lib = open_library(path);
  ASSERT_TRUE(lib.ok()) << lib.error().text();
  EXPECT_EQ(sql_value(path, "SELECT group_concat(sql, ';') FROM sqlite_master"), schema);
  (void)lib->close();
}

TEST(Migrate, NewerVersionRefusedAndFileUntouched) {
  velmora_test::TempEnv env;
  std::string path = env.path("v3.db");
  // Rollback journaling is set on purpose. Switching a database to WAL rewrites bytes in its
  // header, so the byte comparison below also catches an opening that changes the journal mode
  // before it checks the version.
  sql_exec(path, "PRAGMA journal_mode=DELETE; CREATE TABLE future(x); PRAGMA user_version = 3;");
  std::string before = velmora_test::read_file(path);
  auto lib = open_library(path);
  ASSERT_FALSE(lib.ok());
  EXPECT_EQ(lib.error().text(), "library database version 3 is newer than this build supports (2)");
  EXPECT_EQ(sql_value(path, "PRAGMA user_version"), "3");
  EXPECT_TRUE(velmora_test::read_file(path) == before) << "the refused file was changed";
  // The count covers the whole process, so zero means that the refused opening closed the
  // connection it had used to read the version.
  EXPECT_EQ(library::db::Conn::open_count(), 0);
}

TEST(Migrate, NegativeVersionRefused) {
  velmora_test::TempEnv env;
  std::string path = env.path("neg.db");
  // A negative number is neither an old version to migrate nor a newer build's file, so it has an
  // error of its own, which names the path.
  sql_exec(path, "PRAGMA user_version = -4;");
  auto lib = open_library(path);
  ASSERT_FALSE(lib.ok());
  EXPECT_EQ(lib.error().text(), "library " + path + " has an invalid schema version -4");
}

TEST(Migrate, FailedSecondMigrationLeavesVersionOne) {
  velmora_test::TempEnv env;
  std::string path = env.path("bad.db");
  make_v1(path);
  // The column is added by hand while user_version stays 1, so the second migration still runs and
  // fails when it adds category again.
  sql_exec(path, "ALTER TABLE transcripts ADD COLUMN category TEXT;");
  auto lib = open_library(path);
  ASSERT_FALSE(lib.ok());
  // message() holds only the outer layer, the step that failed. text() also includes the cause,
  // which is where SQLite's own words are looked for.
  EXPECT_EQ(lib.error().message(), "migration 2");
  EXPECT_TRUE(lib.error().cause().has_value());
  EXPECT_NE(lib.error().text().find("duplicate column name: category"), std::string::npos) << lib.error().text();
  // The version must not move ahead of the schema. Had it become 2, a later opening would skip the
  // step that never finished.
  EXPECT_EQ(sql_value(path, "PRAGMA user_version"), "1");
  EXPECT_EQ(library::db::Conn::open_count(), 0);
}

TEST(Migrate, FromEmptyRunsBoth) {
  velmora_test::TempEnv env;
  std::string path = env.path("empty.db");
  sql_exec(path, "PRAGMA user_version = 0;");
  auto lib = open_library(path);
  ASSERT_TRUE(lib.ok()) << lib.error().text();
  EXPECT_EQ(sql_value(path, "PRAGMA user_version"), "2");
  (void)lib->close();
}

// The fixture starts with one idle connection. The first acquire takes that one and the next two
// open new ones, hence base + 2. When all three come back, two stay idle and the third is closed,
// hence base + 1.
TEST_F(LibraryTest, PoolKeepsAtMostTwoIdle) {
  ASSERT_EQ(lib_.state()->idle.size(), 1u);
  int base = library::db::Conn::open_count();
  // Three operations at once: each holds its own connection.
  std::vector<library::db::PooledConnection> held;
  for (int i = 0; i < 3; ++i) {
    auto pc = library::db::acquire_connection(lib_.state());
    ASSERT_TRUE(pc.ok());
    held.push_back(std::move(*pc));
  }
  EXPECT_EQ(library::db::Conn::open_count(), base + 2);
  EXPECT_TRUE(lib_.state()->idle.empty());
  // Destroying the PooledConnection objects is what hands their connections back.
  held.clear();
  EXPECT_EQ(lib_.state()->idle.size(), 2u);
  EXPECT_EQ(library::db::Conn::open_count(), base + 1);
}

TEST_F(LibraryTest, CloseFailsLaterCallsAndClosesHeldConnections) {
  // This takes the only idle connection out of the pool, so close finds none to shut and the held
  // one stays open until its holder lets go.
  auto pc = library::db::acquire_connection(lib_.state());
  ASSERT_TRUE(pc.ok());
  ASSERT_TRUE(lib_.close().ok());
  EXPECT_EQ(library::db::Conn::open_count(), 1);  // the held one
  // Copies share one state, so closing lib_ closes this copy as well.
  auto copy = lib_;
  auto n = copy.count(ctx_);
  ASSERT_FALSE(n.ok());
  EXPECT_EQ(n.error().text(), "sql: database is closed");
  auto t = make_transcript("late");
  EXPECT_EQ(lib_.insert(ctx_, t).error().text(), "sql: database is closed");
  // A default-constructed Library was never opened and must answer with the same error instead of
  // crashing.
  EXPECT_EQ(library::Library().count(ctx_).error().text(), "sql: database is closed");
  // A connection released after close is closed at once. Putting it back in the idle list would
  // leave it open with nobody to close it.
  pc->release();
  EXPECT_TRUE(lib_.state()->idle.empty());
  EXPECT_EQ(library::db::Conn::open_count(), 0);
}

TEST_F(LibraryTest, DoneContextTouchesNothing) {
  auto [ctx, cancel] = base::Context::with_cancel(base::Context::background());
  cancel();
  int before = library::db::Conn::open_count();
  auto n = lib_.count(ctx);
  ASSERT_FALSE(n.ok());
  EXPECT_TRUE(n.error().is(base::kind::Canceled));
  EXPECT_EQ(n.error().text(), "context canceled");
  // The idle list and the open count are both unchanged, so the cancelled call neither kept a
  // pooled connection nor opened a new one.
  EXPECT_EQ(lib_.state()->idle.size(), 1u);
  EXPECT_EQ(library::db::Conn::open_count(), before);
}

TEST(StoredTime, FormatAndParse) {
  EXPECT_EQ(library::format_stored_time(std::optional<library::Instant>()), "");
  EXPECT_EQ(library::format_stored_time(std::optional<library::Instant>(at_utc(2024, 3, 5, 14, 7, 9, 250))),
            "2024-03-05T14:07:09.250Z");
  // The time lies before 1970, where rounding direction shows. It is -999.000001 ms from the
  // epoch: rounding toward zero gives -999 ms, which would print 59.001, while rounding down gives
  // -1000 ms and the expected 59.000.
  EXPECT_EQ(library::format_stored_time(
                std::optional<library::Instant>(at_utc(1969, 12, 31, 23, 59, 59) + std::chrono::nanoseconds(999999))),
            "1969-12-31T23:59:59.000Z");
  struct Case {
    const char* text;
    std::optional<library::Instant> want;
  };
  // An offset is subtracted to reach UTC: 14:07:09+02:00 is 12:07:09, and 14:07:09.5-01:30 is
  // 15:37:09.500. A lower-case t or a space may stand for the T. A missing zone, a dot without
  // digits, hour 24, 30 February and trailing text each give no value.
  const Case cases[] = {
      {"", std::nullopt},
      {"garbage", std::nullopt},
      {"2024-03-05T14:07:09.250Z", at_utc(2024, 3, 5, 14, 7, 9, 250)},
      {"2024-03-05t14:07:09Z", at_utc(2024, 3, 5, 14, 7, 9)},
      {"2024-03-05 14:07:09+02:00", at_utc(2024, 3, 5, 12, 7, 9)},
      {"2024-03-05T14:07:09.5-01:30", at_utc(2024, 3, 5, 15, 37, 9, 500)},
      {"2024-02-30T00:00:00Z", std::nullopt},
      {"2024-03-05T24:00:00Z", std::nullopt},
      {"2024-03-05T14:07:09", std::nullopt},
      {"2024-03-05T14:07:09.Z", std::nullopt},
      {"2024-03-05T14:07:09Zjunk", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = library::parse_stored_time(c.text);
    // Presence is compared first and ends the test on a mismatch, so c.want surely holds a value
    // when it is dereferenced below.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.text;
    if (got) { EXPECT_EQ(got->instant, *c.want) << c.text; }
  }
}

TEST(StoredTime, ReadBackInLocalZone) {
  const char* old = std::getenv("TZ");
  // The text is copied because setenv may invalidate the pointer from getenv. The pointer itself
  // is kept only to tell an unset TZ from an empty one, which the restoring code treats
  // differently.
  std::string saved = old ? old : "";
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  auto winter = library::parse_stored_time("2024-01-10T12:00:00.000Z");
  auto summer = library::parse_stored_time("2024-07-10T12:00:00.000Z");
  if (old) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  // The old zone is back in force before the first ASSERT, so a failure here cannot shift local
  // times in later tests.
  tzset();
  ASSERT_TRUE(winter && summer);
  // The offset is that of the stored instant and not of today: Berlin is one hour ahead of UTC in
  // January and two in July.
  EXPECT_EQ(winter->offset_seconds, 3600);
  EXPECT_EQ(summer->offset_seconds, 7200);
}

}  // namespace
}  // namespace library_test
