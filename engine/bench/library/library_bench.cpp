// Library database benchmark: builds a deterministic synthetic library and
// times storing, searching (against the bare FTS5 query on the same
// database), the recent page and reading one transcript.
//
//   library_bench [-transcripts N] [-words N] [-vocab N] [-runs N] [-db path] [-reuse]
//
// With -reuse an existing database at -db is searched without regenerating.
#include <fmt/format.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "bench_util.h"
#include "base/flag.h"
#include "library/library.h"

namespace {

using velmora_bench::Clock;
using velmora_bench::ms_since;
using velmora_bench::Rng;

// Unique pronounceable words, shorter ones for the frequent ranks.
std::vector<std::string> make_vocabulary(size_t n, Rng& rng) {
  static const char* const onsets[] = {"b", "c", "d", "f", "g",  "h",  "j",  "k",  "l",  "m",  "n",  "p",  "r",  "s",
                                       "t", "v", "w", "z", "br", "ch", "st", "tr", "pl", "gr", "sh", "th", "kl", "fr"};
  static const char* const vowels[] = {"a", "e", "i", "o", "u", "ai", "ea", "ou", "io", "y"};
  // The empty coda is listed twice, which makes a syllable without a final consonant likelier than
  // any single ending.
  static const char* const codas[] = {"", "", "n", "r", "s", "l", "m", "t", "nd", "st", "x"};
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  out.reserve(n);
  // A word's index is its frequency rank, which Zipf::draw later returns. A duplicate is dropped
  // and drawn again for the same rank, so the result holds exactly n different words.
  while (out.size() < n) {
    size_t rank = out.size();
    // Ranks 0 to 99 get one syllable, 100 to 2999 two, 3000 to 11999 three and the rest four.
    // Longer words also leave enough combinations for the many rare ranks.
    int syllables = rank < 100 ? 1 : rank < 3000 ? 2 : rank < 12000 ? 3 : 4;
    std::string w;
    for (int i = 0; i < syllables; ++i) {
      w += onsets[rng.below(std::size(onsets))];
      w += vowels[rng.below(std::size(vowels))];
      // The last syllable always draws a coda, though it may be the empty one. An inner syllable
      // draws one only when below(3) gives 0, which avoids long runs of consonants.
      if (i + 1 == syllables || rng.below(3) == 0) w += codas[rng.below(std::size(codas))];
    }
    // insert copies the word into the set, so it can still be moved into the result afterwards.
    if (seen.insert(w).second) out.push_back(std::move(w));
  }
  return out;
}

// Draws word ranks with a probability proportional to 1 / (rank + 1)^s, by binary search in the
// running sums. With n = 3 and s = 1 the weights 1, 1/2 and 1/3 become 0.545, 0.818 and 1, so a
// unit value of 0.6 gives rank 1. It needs at least one rank.
struct Zipf {
  std::vector<double> cdf;
  explicit Zipf(size_t n, double s = 1.0) : cdf(n) {
    double sum = 0;
    for (size_t i = 0; i < n; ++i) cdf[i] = (sum += 1.0 / std::pow(double(i + 1), s));
    // The last sum is divided by itself and becomes exactly 1, so a value up to 1 finds an entry
    // and the index stays in range.
    for (auto& c : cdf) c /= sum;
  }
  size_t draw(Rng& rng) const { return std::lower_bound(cdf.begin(), cdf.end(), rng.unit()) - cdf.begin(); }
};

// Paragraphs like the pipeline's: sentences of 6 to 22 words; a paragraph
// ends at a sentence end once it has 600 characters, or at 1200 characters.
library::LibraryTranscript make_transcript(int index, size_t words, const std::vector<std::string>& vocab,
                                           const Zipf& zipf, Rng& rng) {
  library::LibraryTranscript t;
  t.title = fmt::format("Episode {}: {} {} {}", index + 1, vocab[zipf.draw(rng) + 0], vocab[200 + rng.below(5000)],
                        vocab[200 + rng.below(5000)]);
  t.source = fmt::format("https://video.example/watch?v=bench{:05d}", index);
  t.sourceKind = "url";
  t.channel = fmt::format("Channel {}", index % 50);
  t.uploaded = "20240101";
  t.language = "en";
  t.model = "base";
  // Transcripts lie three hours apart from the start of 2024, so index 8 falls one day after index
  // 0 and a later index is always newer. rows_to_quote relies on this when it takes the highest
  // ids for the newest.
  auto when = library::Instant(std::chrono::sys_days(std::chrono::year(2024) / 1 / 1).time_since_epoch()) +
              std::chrono::hours(3) * index;
  t.transcribed = library::in_local_zone(when);
  t.timed = true;
  std::string para, sentence;
  size_t sentence_left = 6 + rng.below(17);
  double clock_s = 0;
  double para_start = 0;
  bool sentence_start = true;
  for (size_t i = 0; i < words; ++i) {
    std::string w = vocab[zipf.draw(rng)];
    // Vocabulary words start with a lowercase ASCII letter, since each begins with an onset, so
    // the subtraction is enough to capitalise. The phrase search in main turns the text back to
    // lowercase before it looks words up.
    if (sentence_start) {
      w[0] = static_cast<char>(w[0] - 'a' + 'A');
      sentence_start = false;
    }
    if (!para.empty()) para += ' ';
    para += w;
    // Speech runs at 0.4 s a word, so 9000 words last 3600 s.
    clock_s += 0.4;
    // The last word ends its sentence and its paragraph whatever their length, so no text is left
    // over after the loop. Zero words give no paragraphs.
    if (--sentence_left == 0 || i + 1 == words) {
      para += '.';
      sentence_start = true;
      sentence_left = 6 + rng.below(17);
      if (para.size() >= 600 || i + 1 == words) {
        // para_start still holds the clock from the previous cut, which is where this paragraph's
        // first word began. If the first paragraph has 100 words, the second starts at 40000 ms.
        t.paragraphs.push_back({para, std::chrono::milliseconds(int64_t(para_start * 1000))});
        para.clear();
        para_start = clock_s;
      }
    } else if (para.size() >= 1200) {
      // This cut falls inside a sentence: no full stop is added, and sentence_start and
      // sentence_left stay as they are, so the next paragraph continues the sentence in lowercase.
      t.paragraphs.push_back({para, std::chrono::milliseconds(int64_t(para_start * 1000))});
      para.clear();
      para_start = clock_s;
    }
  }
  t.duration = std::chrono::milliseconds(int64_t(clock_s * 1000));
  return t;
}

struct Stats {
  double median = 0, p95 = 0, mean = 0, max = 0;
};

// The values are taken by copy because they get sorted. An empty list gives zeros throughout,
// which also avoids dividing by zero.
Stats stats_of(std::vector<double> v) {
  Stats s;
  if (v.empty()) return s;
  std::sort(v.begin(), v.end());
  s.median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  // The nearest rank is used, without interpolation. For 21 values 0.95 * 21 = 19.95 rounds up to
  // 20, which is index 19, the second largest.
  s.p95 = v[std::min(v.size() - 1, size_t(std::ceil(0.95 * v.size())) - 1)];
  double sum = 0;
  for (double x : v) sum += x;
  s.mean = sum / v.size();
  s.max = v.back();
  return s;
}

// f is called runs + 1 times, since the first call is not timed. A callback that uses up an input
// on each call must have one more input than there are timed runs.
Stats time_runs(int runs, const std::function<void()>& f) {
  f();  // warm the cache and the statements
  std::vector<double> v;
  for (int i = 0; i < runs; ++i) {
    auto t0 = Clock::now();
    f();
    v.push_back(ms_since(t0));
  }
  return stats_of(v);
}

// The bare FTS5 query: every matching row with its transcript, kind,
// position and rank, stepped to the end on a plain connection.
int64_t bare_query(sqlite3* db, const char* sql, const std::string& expr) {
  // The statement is prepared and finalized on each call, so a timed run includes compiling the
  // SQL as well as stepping through the rows.
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
    fmt::print(stderr, "prepare: {}\n", sqlite3_errmsg(db));
    std::exit(1);
  }
  sqlite3_bind_text(st, 1, expr.c_str(), -1, SQLITE_TRANSIENT);
  int64_t rows = 0;
  while (sqlite3_step(st) == SQLITE_ROW) {
    // Each column is fetched as an integer and thrown away, whatever its type; the text in kind is
    // simply converted. Only the cost of fetching matters.
    for (int c = 0; c < sqlite3_column_count(st); ++c) (void)sqlite3_column_int64(st, c);
    ++rows;
  }
  sqlite3_finalize(st);
  return rows;
}

// One matching row per transcript (a paragraph row when there is one) for
// the `limit` highest transcript ids, the newest in this library: the rows a
// search of that limit quotes, near enough to time FTS5's snippet() alone.
std::string rows_to_quote(sqlite3* db, const std::string& expr, size_t limit) {
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT transcript_id, kind, rowid FROM search WHERE search MATCH ?", -1, &st, nullptr);
  sqlite3_bind_text(st, 1, expr.c_str(), -1, SQLITE_TRANSIENT);
  std::unordered_map<int64_t, std::pair<int64_t, bool>> first;  // transcript id: rowid, para
  while (sqlite3_step(st) == SQLITE_ROW) {
    int64_t tid = sqlite3_column_int64(st, 0);
    bool para = std::strcmp(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)), "para") == 0;
    int64_t rowid = sqlite3_column_int64(st, 2);
    // try_emplace keeps the first row met for a transcript, and the next line replaces it at most
    // once, by the first paragraph row. A title row 90 followed by paragraph rows 91 and 95 leaves
    // 91.
    auto [it, fresh] = first.try_emplace(tid, rowid, para);
    if (!fresh && para && !it->second.second) it->second = {rowid, true};
  }
  sqlite3_finalize(st);
  std::vector<std::pair<int64_t, int64_t>> best;  // transcript id, rowid
  for (const auto& [tid, row] : first) best.emplace_back(tid, row.first);
  // The map has no fixed order, but each transcript id occurs once, so sorting by id alone settles
  // which rows survive the limit.
  std::sort(best.begin(), best.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  if (best.size() > limit) best.resize(limit);
  // The row ids become a JSON array such as [91,40], which snippet_query can bind as a single
  // parameter. No matches give [].
  std::string json = "[";
  for (const auto& [tid, rowid] : best) json += (json.size() > 1 ? "," : "") + std::to_string(rowid);
  return json + "]";
}

int64_t snippet_query(sqlite3* db, const std::string& expr, const std::string& rowids) {
  sqlite3_stmt* st = nullptr;
  // The unary plus keeps SQLite from using the rowid condition for lookups, so the full-text match
  // drives the query and the ids only filter its rows. json_each unpacks the array, so one
  // statement serves any number of ids.
  sqlite3_prepare_v2(db,
                     "SELECT snippet(search, 0, char(2), char(3), '…', 12) FROM search WHERE search "
                     "MATCH ? AND +rowid IN (SELECT value FROM json_each(?))",
                     -1, &st, nullptr);
  sqlite3_bind_text(st, 1, expr.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(st, 2, rowids.c_str(), -1, SQLITE_TRANSIENT);
  int64_t rows = 0;
  while (sqlite3_step(st) == SQLITE_ROW) {
    (void)sqlite3_column_text(st, 0);
    ++rows;
  }
  sqlite3_finalize(st);
  return rows;
}

// The quotes make FTS5 read the text as a string and not as an operator such as OR. The star must
// stand outside them to ask for a prefix: lib becomes "lib"* when the term is not exact.
std::string match_expr(const library::TermView& t) {
  std::string e = "\"" + t.text + "\"";
  if (!t.exact) e += '*';
  return e;
}

// A missing file counts as 0 bytes, so main can add the size of a write-ahead log that may not
// exist and treat an empty database like an absent one.
long file_size(const std::string& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? long(st.st_size) : 0;
}

}  // namespace

// The phases run in a set order: storing, reopening, searching, paging, reading, and only then
// writing TLDRs, so that the searches and reads are timed before those writes change the library.
int main(int argc, char** argv) {
  base::FlagSet flags(argv[0], base::Output::standard_error());
  // The flags are references that parse fills in, so their values may be copied only after it has
  // run.
  const int64_t& transcripts_flag = flags.int_flag("transcripts", 2000, "transcripts in the library");
  const int64_t& words_flag = flags.int_flag("words", 9000, "words per transcript");
  const int64_t& vocab_flag = flags.int_flag("vocab", 20000, "vocabulary size");
  const int64_t& runs_flag = flags.int_flag("runs", 21, "timed runs per search");
  const std::string& db_flag = flags.string_flag("db", "", "database `path` (default: a temporary folder)");
  const bool& reuse = flags.bool_flag("reuse", false, "search an existing database at -db as it is");
  if (base::Status st = flags.parse(std::vector<std::string>(argv + 1, argv + argc)); !st.ok())
    return st.error().is(base::kind::ErrHelp) ? 0 : 2;
  const size_t transcripts = size_t(transcripts_flag), words = size_t(words_flag), vocab_size = size_t(vocab_flag);
  const int runs = int(runs_flag);
  std::string db_path = db_flag;
  // A name here marks the database as the benchmark's own, to be deleted at the end. With -db it
  // stays empty and the file is kept for a later -reuse.
  std::string tmpdir;
  if (db_path.empty()) {
    // mkdtemp writes the final name over the X characters, so the template has to be a writable
    // array.
    char tmpl[] = "/tmp/library-bench-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    tmpdir = tmpl;
    db_path = tmpdir + "/library.db";
  }

  // The vocabulary is generated first from a fixed seed, even with -reuse. The same -vocab
  // therefore brings back the words that an earlier run stored, and the queries below match its
  // text.
  Rng rng{42};
  auto vocab = make_vocabulary(vocab_size, rng);
  Zipf zipf(vocab.size());
  auto ctx = base::Context::background();

  // The size is read before the library is opened, because opening may create the file and make a
  // new database look like an existing one.
  bool have = reuse && file_size(db_path) > 0;
  auto lib = library::open_library(db_path);
  if (!lib.ok()) {
    fmt::print(stderr, "open: {}\n", lib.error().text());
    return 1;
  }
  fmt::print("library benchmark: {} transcripts x {} words, vocabulary {}, Zipf s=1\n", transcripts, words,
             vocab.size());
  fmt::print("database: {}\n\n", db_path);

  size_t paragraphs = 0;
  if (!have) {
    std::vector<double> store_ms;
    double gen_ms = 0;
    auto all0 = Clock::now();
    for (size_t i = 0; i < transcripts; ++i) {
      // Generating the text is timed apart from the insert, so it does not count towards the store
      // figures.
      auto g0 = Clock::now();
      auto t = make_transcript(int(i), words, vocab, zipf, rng);
      gen_ms += ms_since(g0);
      paragraphs += t.paragraphs.size();
      auto t0 = Clock::now();
      auto r = lib->insert(ctx, t);
      store_ms.push_back(ms_since(t0));
      if (!r.ok()) {
        fmt::print(stderr, "store: {}\n", r.error().text());
        return 1;
      }
      // Progress goes to standard error, which keeps the results on standard output free of it.
      if ((i + 1) % 250 == 0) { fmt::print(stderr, "  stored {} ({:.1f} s)\n", i + 1, ms_since(all0) / 1000); }
    }
    auto s = stats_of(store_ms);
    fmt::print("store one transcript:      median {:7.2f} ms   p95 {:7.2f} ms   mean {:7.2f} ms   max {:7.2f} ms\n",
               s.median, s.p95, s.mean, s.max);
    fmt::print("  ({} paragraphs in all, {:.1f} per transcript; generating took {:.1f} s, storing {:.1f} s)\n\n",
               paragraphs, double(paragraphs) / transcripts, gen_ms / 1000, s.mean * transcripts / 1000);
  }

  // Reopen, as the engine finds the library after a restart: closing the
  // last connection folds the write-ahead log back into the database file.
  if (!have) {
    (void)lib->close();
    lib = library::open_library(db_path);
    if (!lib.ok()) {
      fmt::print(stderr, "reopen: {}\n", lib.error().text());
      return 1;
    }
  }

  // The queries: the most frequent word, a word of rank ~15000, a phrase of
  // two adjacent mid-frequency words taken from the text, and the prefix of
  // a mid-frequency word.
  std::string common = vocab[0];
  std::string rare = vocab[std::min<size_t>(vocab.size() - 1, 15000)];
  std::string phrase;
  {
    // With more than 1000 transcripts the phrase comes from id 1000, otherwise from id 1. If the
    // read fails, the fallback below supplies a phrase.
    auto t = lib->get(ctx, 1000 < int64_t(transcripts) ? 1000 : 1);
    if (t.ok()) {
      for (const auto& p : t->paragraphs) {
        std::vector<std::string> ws;
        std::string cur;
        for (char ch : p.text) {
          if (ch == ' ' || ch == '.') {
            if (!cur.empty()) ws.push_back(cur);
            cur.clear();
          } else {
            cur += char(std::tolower(static_cast<unsigned char>(ch)));
          }
        }
        // With a vocabulary of at least 3000 words, a word outside the first 3000 gets 3000, which
        // fails the range test below. The limit also keeps this linear search short.
        auto rank = [&](const std::string& w) {
          return std::find(vocab.begin(), vocab.begin() + std::min<size_t>(vocab.size(), 3000), w) - vocab.begin();
        };
        for (size_t i = 0; i + 1 < ws.size() && phrase.empty(); ++i) {
          auto r1 = rank(ws[i]), r2 = rank(ws[i + 1]);
          // Both words must have a rank from 20 to 299, and the first such pair ends the search.
          // As the two are neighbours in a stored paragraph, the phrase occurs at least once.
          if (r1 >= 20 && r1 < 300 && r2 >= 20 && r2 < 300) phrase = ws[i] + " " + ws[i + 1];
        }
        if (!phrase.empty()) break;
      }
    }
    // These two words need not stand next to each other anywhere, so the phrase may have few
    // matches or none.
    if (phrase.empty()) phrase = vocab[20] + " " + vocab[21];
  }
  // Two prefixes: three letters of a frequent word (a heavy one, met in
  // several percent of all paragraphs) and four letters of a word of rank
  // ~2000 (a typical one).
  std::string prefix = vocab[std::min<size_t>(vocab.size() - 1, 150)].substr(0, 3);
  std::string prefix2 = vocab[std::min<size_t>(vocab.size() - 1, 2000)].substr(0, 4);
  auto words_with = [&](const std::string& p) {
    size_t n = 0;
    // rfind with position 0 can match only at the start of the word, so this tests for a prefix
    // and adds 1 or 0.
    for (const auto& w : vocab) n += w.rfind(p, 0) == 0;
    return n;
  };

  struct Query {
    const char* label;
    std::string text;
  };
  const Query queries[] = {
      {"very common word", common}, {"rare word", rare},           {"two-word phrase", "\"" + phrase + "\""},
      {"prefix (heavy)", prefix},   {"prefix (typical)", prefix2},
  };

  sqlite3* bare = nullptr;
  sqlite3_open_v2(db_path.c_str(), &bare, SQLITE_OPEN_READONLY, nullptr);
  // Set up as the library's own connections are.
  sqlite3_exec(bare, "PRAGMA mmap_size=1073741824", nullptr, nullptr, nullptr);
  const char* bare_sql = "SELECT transcript_id, kind, idx, rowid, rank FROM search WHERE search MATCH ?";
  // The same match without kind, idx and rank. Set against bare_sql, it shows what fetching those
  // columns and ranking the rows cost.
  const char* rowid_sql = "SELECT rowid FROM search WHERE search MATCH ?";

  fmt::print("search (limit 200), {} runs each; bare = \"{}\" stepped to the end on a plain connection\n", runs,
             bare_sql);
  fmt::print("{:<18} {:<22} {:>6} {:>7} {:>10} {:>10} {:>10} {:>10} {:>8} {:>10} {:>10} {:>10}\n", "query", "text",
             "hits", "rows", "eng med", "eng p95", "bare med", "bare p95", "ratio", "rowid med", "snip med",
             "ratio-snip");
  for (const auto& q : queries) {
    int64_t total = 0;
    auto eng = time_runs(runs, [&] {
      auto r = lib->search(ctx, q.text, 200);
      if (!r.ok()) {
        fmt::print(stderr, "search: {}\n", r.error().text());
        std::exit(1);
      }
      total = r->total;
    });
    // The bare queries use the library's own parsing of the text, so both sides look for the same
    // terms.
    auto terms = library::parse_query(q.text);
    std::string expr;
    // Terms are joined with OR: two terms foo and bar that are not exact become "foo"* OR "bar"*.
    for (size_t i = 0; i < terms.size(); ++i) expr += (i ? " OR " : "") + match_expr(terms[i]);
    int64_t rows = 0;
    auto b = time_runs(runs, [&] { rows = bare_query(bare, bare_sql, expr); });
    auto rb = time_runs(runs, [&] { (void)bare_query(bare, rowid_sql, expr); });
    // The rows to quote are chosen once, outside the timing, so that the next figure covers the
    // snippet query alone.
    std::string quote = rows_to_quote(bare, expr, 200);
    auto sn = time_runs(runs, [&] { (void)snippet_query(bare, expr, quote); });
    fmt::print(
        "{:<18} {:<22} {:>6} {:>7} {:>8.2f}ms {:>8.2f}ms {:>8.2f}ms {:>8.2f}ms {:>8.2f} {:>8.2f}ms {:>8.2f}ms {:>10.2f}\n",
        q.label, q.text, total, rows, eng.median, eng.p95, b.median, b.p95, eng.median / b.median, rb.median, sn.median,
        (eng.median - sn.median) / b.median);
  }
  fmt::print("  (rows: rows the bare query returns; the prefix \"{}\" begins {} vocabulary words, \"{}\" {})\n", prefix,
             words_with(prefix), prefix2, words_with(prefix2));
  fmt::print(
      "  (snip: FTS5's snippet() alone for one row of each of the newest 200 matching transcripts;\n"
      "   ratio-snip: (engine - snip) / bare, the engine's work besides the snippets it must make)\n\n");

  // A page is short work, so it gets five times the runs. The size check ends the program if the
  // library holds fewer transcripts than -transcripts leads it to expect for a page.
  auto page = time_runs(runs * 5, [&] {
    auto p = lib->page(ctx, 50, 0);
    if (!p.ok() || p->size() != std::min<size_t>(50, transcripts)) std::exit(1);
  });
  auto page_count = time_runs(runs * 5, [&] {
    auto p = lib->page(ctx, 50, 0);
    auto n = lib->count(ctx);
    if (!p.ok() || !n.ok()) std::exit(1);
  });
  fmt::print("recent first page (50):    median {:7.3f} ms   p95 {:7.3f} ms   (with the count: median {:.3f} ms)\n",
             page.median, page.p95, page_count.median);
  // A transcript from the middle of the library: 2000 transcripts give id 1001.
  int64_t read_id = int64_t(transcripts / 2) + 1;
  auto read = time_runs(runs * 2, [&] {
    auto t = lib->get(ctx, read_id);
    if (!t.ok()) std::exit(1);
  });
  fmt::print("read one transcript:       median {:7.3f} ms   p95 {:7.3f} ms\n", read.median, read.p95);
  // A first TLDR (the pipeline's case) and the replacement of one, whose
  // delete of the old text row walks the whole text table.
  std::vector<int64_t> untouched;
  if (auto all = lib->page(ctx, -1, 0); all.ok()) {
    for (const auto& e : *all)
      if (!e.hasTldr && e.id != read_id && untouched.size() < size_t(runs) + 1) untouched.push_back(e.id);
  }
  if (untouched.size() < 2) {
    fmt::print(stderr, "no transcripts without a TLDR left for the TLDR timing\n");
    return 1;
  }
  size_t next_first = 0;
  // One untimed call and size - 1 timed ones use each id exactly once, so every write is a first
  // TLDR and next_first never passes the end.
  auto tldr_first = time_runs(int(untouched.size()) - 1, [&] {
    if (!lib->set_tldr(ctx, untouched[next_first++], "a short summary of the episode", "bench",
                       library::now_local().instant)
             .ok())
      std::exit(1);
  });
  // The untimed first call makes sure that read_id has a TLDR, so all five timed calls replace
  // one.
  auto tldr = time_runs(5, [&] {
    if (!lib->set_tldr(ctx, read_id, "a short summary of the episode", "bench", library::now_local().instant).ok())
      std::exit(1);
  });
  fmt::print("store a first TLDR:        median {:7.2f} ms   p95 {:7.2f} ms   ({} transcripts)\n", tldr_first.median,
             tldr_first.p95, untouched.size());
  fmt::print("replace a TLDR:            median {:7.2f} ms   p95 {:7.2f} ms\n", tldr.median, tldr.p95);

  // Both connections are closed before the sizes are read, so that the write-ahead log can be
  // folded into the database file first. If the log is gone, it adds 0.
  sqlite3_close(bare);
  (void)lib->close();
  long size = file_size(db_path) + file_size(db_path + "-wal");
  fmt::print("database size:             {:.1f} MiB ({} bytes)\n", size / 1048576.0, size);
  if (!tmpdir.empty()) {
    // rmdir removes only an empty directory, so the database and its side files go first. Removing
    // one that no longer exists just fails, and the result is ignored.
    std::remove((db_path + "-wal").c_str());
    std::remove((db_path + "-shm").c_str());
    std::remove(db_path.c_str());
    ::rmdir(tmpdir.c_str());
  }
  return 0;
}
