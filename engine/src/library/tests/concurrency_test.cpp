// Cancellation of running statements, concurrent readers and writers, and
// closing while operations run.
#include <atomic>
#include <thread>

#include "helpers.h"
#include "library/db.h"

namespace library_test {
namespace {

using base::Context;
using base::Result;
using library::db::Conn;

// A statement that runs until it is interrupted.
const char* const endless = "WITH RECURSIVE r(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM r) SELECT count(*) FROM r";

// The count needs the whole endless recursion, so step() comes back only with an error once the
// statement is interrupted.
Result<int64_t> run_endless(Conn& c) {
  auto st = c.prepare(endless);
  if (!st.ok()) return st.error();
  auto row = st->step();
  if (!row.ok()) return row.error();
  return st->int64(0);
}

// Cancelling from another thread must end a statement that is already running, and the interrupted
// connection must not return to the idle list.
TEST_F(LibraryTest, CancelInterruptsLongStatementAndDropsConnection) {
  auto [ctx, cancel] = Context::with_cancel(Context::background());
  int before = Conn::open_count();
  // The counts below rely on this: the one idle connection is the one taken for the statement, so
  // dropping it lowers the open count by exactly one.
  ASSERT_EQ(lib_.state()->idle.size(), 1u);
  std::thread canceller([cancel = cancel]() mutable {
    // Gives the statement time to start; a cancel that came earlier would exercise the case of the
    // next test instead.
    std::this_thread::sleep_for(100ms);
    cancel();
  });
  auto start = std::chrono::steady_clock::now();
  auto r = library::db::with_connection<int64_t>(ctx, lib_, run_endless);
  canceller.join();
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().is(base::kind::Canceled));
  EXPECT_EQ(r.error().text(), "context canceled");
  // The bound is generous for slow machines. It shows that the statement ended soon after the
  // cancel at 100 ms.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_TRUE(lib_.state()->idle.empty());  // not reused
  EXPECT_EQ(Conn::open_count(), before - 1);
  // The library goes on with a fresh connection.
  EXPECT_EQ(*lib_.count(ctx_), 0);
}

TEST_F(LibraryTest, CancelBetweenStatementsStillStopsTheNext) {
  // SQLite drops an interrupt that arrives while no statement runs; the
  // statement that starts afterwards must stop all the same.
  auto [ctx, cancel] = Context::with_cancel(Context::background());
  auto r = library::db::with_connection<int64_t>(ctx, lib_, [&, cancel = cancel](Conn& c) mutable {
    // Cancelling on the same thread before run_endless guarantees that no statement is running at
    // that moment, which a timed cancel from another thread could not.
    cancel();
    return run_endless(c);
  });
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "context canceled");
  EXPECT_TRUE(lib_.state()->idle.empty());
}

// A callback that finishes with a value keeps it even though its context was cancelled on the way.
// The connection is still given up, as a late interrupt might hit its next user.
TEST_F(LibraryTest, SuccessKeptWhenCancelledMeanwhile) {
  auto [ctx, cancel] = Context::with_cancel(Context::background());
  auto r = library::db::with_connection<int64_t>(ctx, lib_, [&, cancel = cancel](Conn&) mutable {
    cancel();
    return Result<int64_t>(int64_t{7});
  });
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, 7);
  EXPECT_TRUE(lib_.state()->idle.empty());
}

TEST_F(LibraryTest, ReadKeptWhenCancelledMeanwhile) {
  int64_t id = store(make_transcript("read me", {"p"}));
  auto [ctx, cancel] = Context::with_cancel(Context::background());
  auto r = library::db::with_connection<library::LibraryTranscript>(ctx, lib_, [&, cancel = cancel](Conn& c) mutable {
    return library::db::in_read_transaction<library::LibraryTranscript>(ctx, c, [&](Conn& c2) {
      auto t = library::db::read_transcript(c2, id);
      // The cancel falls after the read but before the transaction ends, so ending the read
      // transaction must not turn a complete result into an error.
      cancel();
      return t;
    });
  });
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->title, "read me");
  EXPECT_TRUE(lib_.state()->idle.empty());
}

// The insert has succeeded inside the transaction when the endless statement is interrupted, so
// there is real work to undo.
TEST_F(LibraryTest, CancelledWriteRollsBack) {
  auto [ctx, cancel] = Context::with_cancel(Context::background());
  std::thread canceller([cancel = cancel]() mutable {
    std::this_thread::sleep_for(100ms);
    cancel();
  });
  auto r = library::db::with_connection<int64_t>(ctx, lib_, [&](Conn& c) {
    return library::db::in_transaction<int64_t>(ctx, c, [&](Conn& c2) -> Result<int64_t> {
      auto t = make_transcript("half written", {"p"});
      auto id = library::db::insert_transcript(c2, t);
      if (!id.ok()) return id;
      return run_endless(c2);
    });
  });
  canceller.join();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "context canceled");
  // Read through a separate connection, which sees committed data only. Both tables are checked
  // because an insert fills the search table as well as transcripts.
  EXPECT_EQ(sql_value(path_, "SELECT count(*) FROM transcripts"), "0");
  EXPECT_EQ(sql_value(path_, "SELECT count(*) FROM search"), "0");
}

TEST_F(LibraryTest, ReadersGoOnWhileAWriterHoldsTheLock) {
  int64_t id = store(make_transcript("existing", {"readable text"}));
  sqlite3* w = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &w), SQLITE_OK);
  // BEGIN IMMEDIATE takes the write lock at once on a connection outside the library and holds it
  // until the COMMIT below.
  ASSERT_EQ(sqlite3_exec(w,
                         "BEGIN IMMEDIATE; INSERT INTO transcripts(title, source, source_kind, "
                         "transcribed_at) VALUES ('pending', 's', 'url', '')",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  std::atomic<bool> stored{false};
  std::thread writer([&] {
    auto t = make_transcript("waits for the lock", {"later"});
    auto r = lib_.insert(ctx_, t);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().text());
    stored = true;
  });
  std::vector<std::thread> readers;
  std::atomic<int> good{0};
  for (int i = 0; i < 4; ++i) {
    readers.emplace_back([&] {
      auto n = lib_.count(ctx_);
      auto s = lib_.search(ctx_, "readable", 200);
      auto g = lib_.get(ctx_, id);
      // One row is the right count here: the pending row is uncommitted and the writer thread's
      // insert is still blocked.
      if (n.ok() && *n == 1 && s.ok() && s->total == 1 && g.ok()) ++good;
    });
  }
  for (auto& t : readers) t.join();
  EXPECT_EQ(good.load(), 4);
  // Leaves the writer time to finish if it were not blocked; without the pause the check below
  // could pass merely because the thread had not got that far.
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(stored.load());  // still waiting for the write lock
  ASSERT_EQ(sqlite3_exec(w, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(w);
  writer.join();
  EXPECT_TRUE(stored.load());
  // The three rows are the existing one, the pending one from the raw connection and the one that
  // waited.
  EXPECT_EQ(*lib_.count(ctx_), 3);
}

// Closing must work while one connection is stuck in an endless statement and four threads are
// searching. Searches may succeed before the close; afterwards they must fail with the closed
// error and nothing else.
TEST_F(LibraryTest, CloseWhileOperationsRun) {
  for (int i = 0; i < 20; ++i) store(make_transcript("t" + std::to_string(i), {"common words"}));
  auto [ctx, cancel] = Context::with_cancel(Context::background());
  std::atomic<bool> started{false};
  std::thread longop([&, ctx = ctx] {
    auto r = library::db::with_connection<int64_t>(ctx, lib_, [&](Conn& c) {
      started = true;
      return run_endless(c);
    });
    EXPECT_FALSE(r.ok());
  });
  std::vector<std::thread> busy;
  std::atomic<int> closed_seen{0};
  for (int i = 0; i < 4; ++i) {
    // Each thread takes its own copy of the handle because lib_ is reassigned below while they
    // run.
    busy.emplace_back([&, lib = lib_] {
      for (int k = 0; k < 50; ++k) {
        auto r = lib.search(ctx_, "common", 200);
        if (!r.ok()) {
          EXPECT_EQ(r.error().text(), "sql: database is closed");
          ++closed_seen;
          return;
        }
      }
    });
  }
  while (!started) std::this_thread::sleep_for(1ms);
  auto copy = lib_;
  lib_ = library::Library();  // the fixture's handle goes; copies keep the store
  // The endless statement is cancelled only after this call, so a close that waited for it to end
  // by itself would hang here.
  EXPECT_TRUE(copy.close().ok());
  cancel();
  longop.join();
  for (auto& t : busy) t.join();
  EXPECT_EQ(copy.count(ctx_).error().text(), "sql: database is closed");
  // Checked after the joins, since a connection in use can go away only when its operation has
  // ended.
  EXPECT_EQ(Conn::open_count(), 0);
}

TEST_F(LibraryTest, ParallelWritersAndReaders) {
  // 6 threads with 15 rounds give 90 rows. The titles differ and the records have no file path, so
  // no insert is matched with an earlier row.
  constexpr int threads = 6, per = 15;
  std::vector<std::thread> ts;
  std::atomic<int> failures{0};
  for (int t = 0; t < threads; ++t) {
    ts.emplace_back([&, t] {
      for (int i = 0; i < per; ++i) {
        auto rec = make_transcript("w" + std::to_string(t) + "-" + std::to_string(i),
                                   {"parallel text number " + std::to_string(i)});
        if (!lib_.insert(ctx_, rec).ok()) ++failures;
        if (!lib_.search(ctx_, "parallel", 200).ok()) ++failures;
        if (!lib_.page(ctx_, 50, 0).ok()) ++failures;
      }
    });
  }
  for (auto& t : ts) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(*lib_.count(ctx_), threads * per);
  // However many connections the six threads needed at once, no more than two may stay idle
  // afterwards.
  EXPECT_LE(lib_.state()->idle.size(), 2u);
  EXPECT_EQ(lib_.search(ctx_, "parallel", 0)->total, threads * per);
}

}  // namespace
}  // namespace library_test
