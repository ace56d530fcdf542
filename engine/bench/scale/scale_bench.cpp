// The library and the queue at scale: one run grows a synthetic library
// through 1k, 10k and 50k transcripts and reports, at each size, the
// engine's figure beside an anchor measured in the same run:
//   - recent (first page of 50): the library call / the same SQL through
//     SQLite directly;
//   - start-up to the hello reply: the engine / `sqlite3 DB 'select 1'`;
//     and the idle engine's resident memory;
//   - exit after its input closes;
//   - a search for the most common word: the library call / SQLite's walk
//     of the matching rows;
//   - 500 imports (over the protocol) into the 10k library / into an empty one,
//     also with the library's text index merged into one segment first;
//   - 200 indexEntries requests in flight at once / the same one after
//     another (at the smallest size, whose replies stay small enough);
//   - the queue's per-job cost with 1,000 and 20,000 jobs that fail at
//     once / a one-job queue.
//
//   scale_bench [-sizes 1000,10000,50000] [-words N] [-runs N] [-imports N]
//               [-concurrent N] [-jobs 1000,20000] [-quick] [-keep folder]
//
// -quick: sizes 1000,5000, 100 imports, 50 concurrent requests, jobs
// 1000,5000.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sqlite3.h>
#include <string>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "bench_util.h"
#include "engine_child.h"
#include "execx/execx.h"
#include "base/context.h"
#include "base/flag.h"
#include "library/db.h"
#include "library/library.h"
#include "queue/queue.h"
#include "temp_env.h"

namespace {

using velmora_bench::Child;
using velmora_bench::engine_args;

using velmora_bench::Clock;
using velmora_bench::ms_since;
using velmora_bench::Rng;

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Median of `runs` timed calls after one warm-up call.
double timed(int runs, const std::function<void()>& f) {
  f();
  std::vector<double> v;
  for (int i = 0; i < runs; ++i) {
    auto t0 = Clock::now();
    f();
    v.push_back(ms_since(t0));
  }
  return median(v);
}

struct Words {
  std::vector<std::string> vocab;
  std::vector<double> cdf;
  explicit Words(Rng& rng) {
    static const char* on[] = {"b", "c", "d", "f", "g", "h", "k",  "l",  "m",
                               "n", "p", "r", "s", "t", "v", "br", "st", "tr"};
    static const char* vo[] = {"a", "e", "i", "o", "u", "ai", "ea", "ou"};
    std::unordered_set<std::string> seen;
    while (vocab.size() < 20000) {
      int syl = vocab.size() < 100 ? 1 : vocab.size() < 3000 ? 2 : 3;
      std::string w;
      for (int i = 0; i < syl; ++i) w += std::string(on[rng.below(std::size(on))]) + vo[rng.below(std::size(vo))];
      if (seen.insert(w).second) vocab.push_back(w);
    }
    double sum = 0;
    for (size_t i = 0; i < vocab.size(); ++i) cdf.push_back(sum += 1.0 / double(i + 1));
    for (auto& c : cdf) c /= sum;
  }
  const std::string& draw(Rng& rng) const {
    return vocab[size_t(std::lower_bound(cdf.begin(), cdf.end(), rng.unit()) - cdf.begin())];
  }
};

library::LibraryTranscript make_transcript(size_t i, size_t words, const Words& w, Rng& rng, const std::string& root) {
  library::LibraryTranscript t;
  t.title = fmt::format("Episode {} {}", i + 1, w.vocab[200 + rng.below(5000)]);
  t.source = fmt::format("https://video.example/watch?v=bench{:06d}", i);
  t.sourceKind = "url";
  t.language = "en";
  t.model = "base";
  t.filePath = fmt::format("{}/library/t{}.md", root, i);
  t.transcribed = library::in_local_zone(
      library::Instant(std::chrono::sys_days(std::chrono::year(2020) / 1 / 1).time_since_epoch()) +
      std::chrono::minutes(37) * int64_t(i));
  t.timed = true;
  std::string para;
  for (size_t k = 0; k < words; ++k) {
    if (!para.empty()) para += ' ';
    para += w.draw(rng);
    if (para.size() > 700 || k + 1 == words) {
      t.paragraphs.push_back({para + ".", std::chrono::seconds(int64_t(t.paragraphs.size() * 30))});
      para.clear();
    }
  }
  return t;
}

// Grows the library to n transcripts, a thousand per transaction.
void grow(const library::Library& lib, size_t from, size_t to, size_t words, const Words& w, Rng& rng,
          const std::string& root) {
  auto ctx = base::Context::background();
  for (size_t start = from; start < to; start += 1000) {
    size_t end = std::min(to, start + 1000);
    auto r = library::db::with_connection<bool>(ctx, lib, [&](library::db::Conn& c) {
      return library::db::in_transaction<bool>(ctx, c, [&](library::db::Conn& c2) -> base::Result<bool> {
        for (size_t i = start; i < end; ++i) {
          auto t = make_transcript(i, words, w, rng, root);
          auto id = library::db::insert_transcript(c2, t);
          if (!id.ok()) return id.error();
        }
        return true;
      });
    });
    if (!r.ok()) {
      fmt::print(stderr, "insert: {}\n", r.error().text());
      std::exit(1);
    }
  }
}

// Steps a statement on a plain connection to its end; the rows.
int64_t walk(sqlite3* db, const char* sql, const std::function<void(sqlite3_stmt*)>& bind) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
    fmt::print(stderr, "prepare: {}\n", sqlite3_errmsg(db));
    std::exit(1);
  }
  if (bind) bind(st);
  int64_t rows = 0;
  while (sqlite3_step(st) == SQLITE_ROW) {
    for (int c = 0; c < sqlite3_column_count(st); ++c) (void)sqlite3_column_text(st, c);
    ++rows;
  }
  sqlite3_finalize(st);
  return rows;
}

std::vector<size_t> size_list(const std::string& text) {
  std::vector<size_t> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t c = text.find(',', start);
    std::string part = text.substr(start, c == std::string::npos ? std::string::npos : c - start);
    if (!part.empty()) out.push_back(std::stoul(part));
    if (c == std::string::npos) break;
    start = c + 1;
  }
  return out;
}

struct Row {
  std::string what;
  std::string size;
  double engine = 0;
  double anchor = 0;
  std::string unit = "ms";
  std::string aim;
};

std::vector<Row> table;

void report(Row r) {
  std::string ratio = r.anchor > 0 ? fmt::format("{:.2f}x", r.engine / r.anchor) : "";
  fmt::print("  {:<34} {:>7}  {:>10.3f} {:<2}  {:>10.3f} {:<2}  {:>7}  {}\n", r.what, r.size, r.engine, r.unit,
             r.anchor, r.unit, ratio, r.aim);
  std::fflush(stdout);
  table.push_back(std::move(r));
}

// An imports folder of n transcript files.
std::vector<std::string> write_imports(const std::string& dir, size_t n, const Words& w, Rng& rng) {
  std::filesystem::create_directories(dir);
  std::vector<std::string> paths;
  for (size_t i = 0; i < n; ++i) {
    std::string text = fmt::format("# Imported talk {}\n\n## Transcript\n\n", i + 1);
    for (int p = 0; p < 3; ++p) {
      for (int k = 0; k < 80; ++k) text += (k ? " " : "") + w.draw(rng);
      text += ".\n\n";
    }
    paths.push_back(velmora_test::write_file(fmt::format("{}/talk{}.md", dir, i), text));
  }
  return paths;
}

std::string json_list(const std::vector<std::string>& items) {
  std::string s = "[";
  for (const auto& i : items) s += (s.size() > 1 ? ",\"" : "\"") + i + "\"";
  return s + "]";
}

// Time from addInputs to the last of the imports finishing, over the protocol.
double import_all(const std::string& db, const std::string& settings, const std::vector<std::string>& paths,
                  const std::string& out_dir) {
  Child e(engine_args(db, settings));
  e.call(1, "hello");
  std::string opts =
      "{\"model\":\"tiny\",\"language\":\"en\",\"tldr\":false,\"tldrModel\":\"sonnet\","
      "\"fileFormat\":\"md\",\"folder\":\"" +
      out_dir + "\",\"fileTimestamps\":true,\"keepAudio\":false}";
  auto t0 = Clock::now();
  e.send(Child::request(2, "addInputs", "{\"inputs\":" + json_list(paths) + ",\"settings\":" + opts + "}"));
  size_t ended = 0, failed = 0;
  while (ended < paths.size()) {
    std::string l = e.line();
    if (l.empty()) break;
    if (l.rfind("{\"event\":\"job:update\"", 0) != 0) continue;
    bool done = l.find("\"state\":\"done\"") != std::string::npos;
    bool bad = l.find("\"state\":\"failed\"") != std::string::npos;
    if (done || bad) ++ended;
    if (bad) ++failed;
  }
  double ms = ms_since(t0);
  if (failed) fmt::print(stderr, "  ({} imports failed)\n", failed);
  return ms;
}

// Per-job cost of a queue of n jobs that fail at once: the worker's drain
// time over n, with the real tools probe.
double per_job_ms(size_t n) {
  struct FailRunner : queue::JobRunner {
    queue::RunOutcome media(const base::Context&, const std::string&, const settings::Settings&,
                            const queue::JobHooks&) override {
      return {0, base::Error("no such file")};
    }
    queue::RunOutcome import(const base::Context&, const std::string&, const settings::Settings&,
                             const queue::JobHooks&) override {
      return {0, base::Error("no such file")};
    }
    queue::RunOutcome tldr(const base::Context&, int64_t, const settings::Settings&, const queue::JobHooks&) override {
      return {0, base::Error("no such transcript")};
    }
  };
  std::mutex mu;
  std::condition_variable cv;
  size_t finished = 0;
  auto locator = std::make_shared<execx::ToolLocator>();
  queue::QueueConfig cfg;
  cfg.runner = std::make_shared<FailRunner>();
  cfg.on_update = [&](const queue::Job& j) {
    if (!queue::is_finished(j.state)) return;
    std::lock_guard<std::mutex> lk(mu);
    ++finished;
    cv.notify_all();
  };
  const std::vector<std::string> names = {"yt-dlp", "ffmpeg",   "whisper-cli", "claude", "codex",
                                          "grok",   "opencode", "lms",         "ollama", "llama-server"};
  cfg.probe_tools = [locator, names] {
    auto found = locator->locate(names);
    std::vector<queue::ToolStatus> out;
    for (size_t i = 0; i < names.size(); ++i)
      out.push_back({names[i], found[i].ok(), found[i].ok() ? *found[i] : "", ""});
    return out;
  };
  auto q = queue::Queue::create(std::move(cfg));
  std::vector<std::string> inputs;
  for (size_t i = 0; i < n; ++i) inputs.push_back(fmt::format("/nonexistent/bench/talk{}.md", i));
  settings::Settings s;
  s.model = "base";
  q->add(inputs, s);
  auto [ctx, stop] = base::Context::with_cancel(base::Context::background());
  auto t0 = Clock::now();
  q->start_worker(ctx);
  {
    std::unique_lock<std::mutex> lk(mu);
    cv.wait(lk, [&] { return finished >= n; });
  }
  double ms = ms_since(t0);
  stop();
  q->wait_worker_stopped(std::chrono::seconds(10));
  return ms / double(n);
}

}  // namespace

int main(int argc, char** argv) {
  base::FlagSet flags(argv[0], base::Output::standard_error());
  const std::string& sizes_flag = flags.string_flag("sizes", "1000,10000,50000", "library sizes to grow through");
  const std::string& jobs_flag = flags.string_flag("jobs", "1000,20000", "queue lengths to measure");
  const int64_t& words_flag = flags.int_flag("words", 300, "words per transcript");
  const int64_t& runs_flag = flags.int_flag("runs", 15, "timed runs per figure");
  const int64_t& imports_flag = flags.int_flag("imports", 500, "imports over the protocol");
  const int64_t& concurrent_flag = flags.int_flag("concurrent", 200, "concurrent requests");
  const std::string& keep_flag = flags.string_flag("keep", "", "a `folder` to leave each size's library in");
  const bool& quick = flags.bool_flag("quick", false, "smaller sizes and fewer runs");
  if (base::Status st = flags.parse(std::vector<std::string>(argv + 1, argv + argc)); !st.ok())
    return st.error().is(base::kind::ErrHelp) ? 0 : 2;
  std::vector<size_t> sizes = size_list(sizes_flag);
  std::vector<size_t> job_counts = size_list(jobs_flag);
  size_t words = size_t(words_flag), imports = size_t(imports_flag), concurrent = size_t(concurrent_flag);
  std::string keep = keep_flag;
  int runs = int(runs_flag);
  if (quick) {
    sizes = {1000, 5000};
    job_counts = {1000, 5000};
    imports = 100;
    concurrent = 50;
    runs = 7;
  }
  std::sort(sizes.begin(), sizes.end());
  if (sizes.empty()) return 2;
  const size_t import_size = sizes.size() > 1 ? sizes[1] : sizes[0];

  // A private home, so the engine never sees the user's files; removed at
  // the end.
  velmora_test::TempEnv env;
  const std::string root = env.root();
  const std::string settings = root + "/settings.json";
  const std::string db = root + "/library.db";
  const bool have_cli = ::access("/usr/bin/sqlite3", X_OK) == 0;
  auto ctx = base::Context::background();
  Rng rng{0x2545F4914F6CDD1DULL};
  Words w(rng);
  const std::string common = w.vocab[0];
  auto import_files = write_imports(root + "/imports", imports, w, rng);

  fmt::print("scale benchmark: transcripts of {} words; engine figure beside its anchor\n", words);
  fmt::print("  {:<34} {:>7}  {:>13}  {:>13}  {:>7}  {}\n", "", "size", "engine", "anchor", "ratio", "aim");

  size_t have = 0;
  for (size_t n : sizes) {
    {
      auto lib = library::open_library(db);
      if (!lib.ok()) {
        fmt::print(stderr, "open: {}\n", lib.error().text());
        return 1;
      }
      auto t0 = Clock::now();
      grow(*lib, have, n, words, w, rng, root);
      have = n;
      // A few soft-deleted transcripts, as a library in use has, deleted
      // anew at each size so that no start-up below purges them (a purge
      // is a write and is not what start-up is timed for).
      for (int64_t id = 5; id <= 50; id += 15) {
        (void)lib->undo_delete(ctx, id);
        (void)lib->soft_delete(ctx, id);
      }
      (void)lib->close();  // folds the log back into the file, as at an engine's exit
      fmt::print("  ({} transcripts, built in {:.1f} s)\n", n, ms_since(t0) / 1000);
      if (!keep.empty()) {
        std::filesystem::create_directories(keep);
        std::filesystem::copy_file(db, fmt::format("{}/library-{}.db", keep, n),
                                   std::filesystem::copy_options::overwrite_existing);
      }
    }
    const std::string size = fmt::format("{}k", n / 1000);

    // recent: the library call and the same SQL on a plain connection.
    {
      auto lib = library::open_library(db);
      if (!lib.ok()) return 1;
      sqlite3* bare = nullptr;
      sqlite3_open_v2(db.c_str(), &bare, SQLITE_OPEN_READONLY, nullptr);
      sqlite3_exec(bare, "PRAGMA mmap_size=1073741824", nullptr, nullptr, nullptr);
      double eng = timed(runs * 4, [&] {
        if (!lib->page(ctx, 50, 0).ok()) std::exit(1);
      });
      double anc = timed(runs * 4, [&] {
        walk(bare, library::db::entries_recent_sql, [](sqlite3_stmt* st) {
          sqlite3_bind_int64(st, 1, 50);
          sqlite3_bind_int64(st, 2, 0);
        });
      });
      report({"recent (first 50)", size, eng, anc, "ms", "< 1 ms at 50k"});

      // The most common word: the library's search against SQLite's walk
      // of the matching rows.
      int64_t total = 0;
      double s_eng = timed(std::max(3, runs / 3), [&] {
        auto r = lib->search(ctx, common, 200);
        if (!r.ok()) std::exit(1);
        total = r->total;
      });
      const std::string expr = "\"" + common + "\"*";
      double s_anc = timed(std::max(3, runs / 3), [&] {
        walk(bare, "SELECT transcript_id, kind, idx, rowid, rank FROM search WHERE search MATCH ?",
             [&](sqlite3_stmt* st) { sqlite3_bind_text(st, 1, expr.c_str(), -1, SQLITE_TRANSIENT); });
      });
      report({fmt::format("search \"{}\" ({} hits)", common, total), size, s_eng, s_anc, "ms", "within 2x at 50k"});
      sqlite3_close(bare);
      (void)lib->close();
    }

    // Start-up to hello, and the bare open of the same file.
    {
      std::vector<double> eng, anc, exits;
      long rss = 0;
      for (int r = 0; r < std::max(3, runs / 2); ++r) {
        auto t0 = Clock::now();
        Child e(engine_args(db, settings));
        std::string reply = e.call(1, "hello");
        eng.push_back(ms_since(t0));
        if (reply.find("\"result\"") == std::string::npos) {
          fmt::print(stderr, "bad hello: {}\n", reply);
          return 1;
        }
        if (r == 0) {
          usleep(1000 * 1000);
          rss = e.rss_kb();
        }
        auto t1 = Clock::now();
        e.close_input();
        e.wait();
        exits.push_back(ms_since(t1));
        if (have_cli) {
          auto t2 = Clock::now();
          Child cli({"/usr/bin/sqlite3", db, "select 1"}, false);
          cli.wait();
          anc.push_back(ms_since(t2));
        }
      }
      report({"start-up to hello", size, median(eng), median(anc), "ms", "within 2x at 50k"});
      report({"idle memory", size, double(rss) / 1024, 0, "MB", "< 20 MB at 50k"});
      report({"exit after the input closes", size, median(exits), 0, "ms", "< 5 ms"});
    }

    // Imports into this library and into an empty one (once, at the
    // middle size).
    if (n == import_size) {
      std::string copy = root + "/import-full.db", empty = root + "/import-empty.db";
      std::filesystem::copy_file(db, copy, std::filesystem::copy_options::overwrite_existing);
      double full = import_all(copy, settings, import_files, root + "/out-full");
      double none = import_all(empty, settings, import_files, root + "/out-empty");
      report({fmt::format("{} imports", imports), size, full, none, "ms", "within 1.2x of empty"});
      // The same once FTS5 has merged the text index of the bulk-built
      // library into one segment: what is left of the difference is the
      // text index's own merging of the new rows into the big segments.
      std::filesystem::copy_file(db, copy, std::filesystem::copy_options::overwrite_existing);
      {
        sqlite3* c = nullptr;
        sqlite3_open(copy.c_str(), &c);
        sqlite3_exec(c, "INSERT INTO search(search) VALUES('optimize')", nullptr, nullptr, nullptr);
        sqlite3_close(c);
      }
      std::filesystem::remove(empty);
      double merged = import_all(copy, settings, import_files, root + "/out-merged");
      none = import_all(empty, settings, import_files, root + "/out-empty2");
      report(
          {fmt::format("{} imports (text index merged)", imports), size, merged, none, "ms", "within 1.2x of empty"});
      std::filesystem::remove(copy);
      std::filesystem::remove(empty);
    }

    // indexEntries: all in flight at once against one after another.
    if (n == sizes.front()) {
      Child e(engine_args(db, settings));
      e.call(1, "hello");
      e.call(2, "indexEntries");  // warm
      auto t0 = Clock::now();
      for (size_t i = 0; i < concurrent; ++i) {
        e.send(Child::request(int64_t(100 + i), "indexEntries"));
        if (!e.responses(1)) return 1;
      }
      double one_by_one = ms_since(t0);
      std::string all;
      for (size_t i = 0; i < concurrent; ++i) all += Child::request(int64_t(1000 + i), "indexEntries");
      t0 = Clock::now();
      e.send(all);
      if (!e.responses(concurrent)) return 1;
      double at_once = ms_since(t0);
      report({fmt::format("{} indexEntries at once", concurrent), size, at_once, one_by_one, "ms",
              "no slower than one after another"});
    }
  }

  // The queue's per-job cost.
  {
    double one = 0;
    std::vector<double> ones;
    for (int r = 0; r < 20; ++r) ones.push_back(per_job_ms(1));
    one = median(ones);
    std::vector<double> per;
    for (size_t n : job_counts) {
      per.push_back(per_job_ms(n));
      report({"queue: per failing job", fmt::format("{}", n), per.back(), one, "ms", "20000 within 1.5x of 1000"});
    }
    if (per.size() >= 2)
      report({"queue: largest / smallest queue", fmt::format("{}/{}", job_counts.back(), job_counts.front()),
              per.back(), per.front(), "ms", "within 1.5x"});
  }

  fmt::print("\n| figure | size | engine | anchor | ratio | aim |\n|---|---|---|---|---|---|\n");
  for (const auto& r : table) {
    fmt::print("| {} | {} | {:.3f} {} | {} | {} | {} |\n", r.what, r.size, r.engine, r.unit,
               r.anchor > 0 ? fmt::format("{:.3f} {}", r.anchor, r.unit) : "-",
               r.anchor > 0 ? fmt::format("{:.2f}x", r.engine / r.anchor) : "-", r.aim);
  }
  return 0;
}
