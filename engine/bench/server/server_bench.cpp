// Figures of the engine server over its real pipes:
//   - start-up to the hello reply on a library of 2,000 transcripts;
//   - 10,000 hello requests one after another (requests per second);
//   - a recent page and a search over the protocol against the store's own
//     time for the same calls;
//   - the idle engine's resident memory.
//
//   server_bench [-transcripts N] [-words N] [-hellos N] [-runs N] [-db path] [-q query]...
//
// Without -db a library is built in a temporary folder (removed at the end);
// with -db an existing library (e.g. the store benchmark's) is used as it is.
// Each -q adds a search to time; without any, one two-word query of the
// built library's vocabulary is timed.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "bench_util.h"
#include "engine_child.h"
#include "base/context.h"
#include "library/library.h"
#include "temp_env.h"

namespace {

using velmora_bench::Child;
using velmora_bench::engine_args;

using velmora_bench::Clock;
using velmora_bench::ms_since;
using velmora_bench::Rng;

// The text as a JSON string (the bench's queries hold no control characters).
std::string json_string(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

std::vector<std::string> vocabulary(size_t n, Rng& rng) {
  static const char* on[] = {"b", "c", "d", "f", "g", "h", "k",  "l",  "m",
                             "n", "p", "r", "s", "t", "v", "br", "st", "tr"};
  static const char* vo[] = {"a", "e", "i", "o", "u", "ai", "ea", "ou"};
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  while (out.size() < n) {
    int syl = out.size() < 100 ? 1 : out.size() < 3000 ? 2 : 3;
    std::string w;
    for (int i = 0; i < syl; ++i) w += std::string(on[rng.below(std::size(on))]) + vo[rng.below(std::size(vo))];
    if (seen.insert(w).second) out.push_back(w);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  size_t transcripts = 2000, words = 1500, hellos = 10000, runs = 30;
  std::string db;
  std::vector<std::string> queries;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto val = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
    if (a == "-transcripts")
      transcripts = std::stoul(val());
    else if (a == "-words")
      words = std::stoul(val());
    else if (a == "-hellos")
      hellos = std::stoul(val());
    else if (a == "-runs")
      runs = std::stoul(val());
    else if (a == "-db")
      db = val();
    else if (a == "-q")
      queries.push_back(val());
    else {
      fmt::print(stderr, "Usage of {}:\n  -transcripts N  -words N  -hellos N  -runs N  -db path  -q query\n", argv[0]);
      return 2;
    }
  }

  // A private home, so the engine never sees the user's files (set before
  // any thread exists); removed at the end.
  velmora_test::TempEnv env;
  const std::string& root = env.root();
  std::string settings = root + "/settings.json";

  base::Context ctx = base::Context::background();
  Rng rng{0x9e3779b97f4a7c15ULL};
  auto vocab = vocabulary(20000, rng);
  std::vector<double> cdf(vocab.size());
  double sum = 0;
  for (size_t i = 0; i < cdf.size(); ++i) cdf[i] = (sum += 1.0 / double(i + 1));
  auto draw = [&] { return size_t(std::lower_bound(cdf.begin(), cdf.end(), rng.unit() * sum) - cdf.begin()); };

  if (db.empty()) {
    db = root + "/library.db";
    auto lib = library::open_library(db);
    if (!lib.ok()) {
      fmt::print(stderr, "open: {}\n", lib.error().text());
      return 1;
    }
    auto t0 = Clock::now();
    for (size_t i = 0; i < transcripts; ++i) {
      library::LibraryTranscript t;
      t.title = fmt::format("Episode {} {}", i + 1, vocab[200 + rng.below(5000)]);
      t.source = fmt::format("https://video.example/watch?v=bench{:05d}", i);
      t.sourceKind = "url";
      t.language = "en";
      t.filePath = fmt::format("{}/t{}.md", root, i);
      t.transcribed = library::in_local_zone(
          library::Instant(std::chrono::sys_days(std::chrono::year(2024) / 1 / 1).time_since_epoch()) +
          std::chrono::hours(3) * i);
      std::string para;
      for (size_t w = 0; w < words; ++w) {
        if (!para.empty()) para += ' ';
        para += vocab[draw()];
        if (para.size() > 800 || w + 1 == words) {
          t.paragraphs.push_back({para + ".", std::chrono::seconds(int64_t(t.paragraphs.size() * 30))});
          para.clear();
        }
      }
      if (auto r = lib->insert(ctx, t); !r.ok()) {
        fmt::print(stderr, "insert: {}\n", r.error().text());
        return 1;
      }
    }
    fmt::print("built a library of {} transcripts x {} words in {:.1f} s\n", transcripts, words, ms_since(t0) / 1000);
    (void)lib->close();
  }

  // Start-up to the hello reply.
  std::vector<double> startup;
  for (size_t r = 0; r < std::min<size_t>(runs, 20); ++r) {
    auto t0 = Clock::now();
    Child e(engine_args(db, settings));
    std::string reply = e.call(1, "hello");
    startup.push_back(ms_since(t0));
    if (reply.find("\"protocol\":2") == std::string::npos) {
      fmt::print(stderr, "bad hello: {}\n", reply);
      return 1;
    }
  }
  fmt::print("start-up to hello: median {:.1f} ms, best {:.1f} ms (target < 50 ms)\n", median(startup),
             *std::min_element(startup.begin(), startup.end()));

  Child e(engine_args(db, settings));
  e.call(1, "hello");
  auto t0 = Clock::now();
  for (size_t i = 0; i < hellos; ++i) e.call(int64_t(i + 2), "hello");
  double secs = ms_since(t0) / 1000;
  fmt::print("{} hello requests one after another: {:.0f} requests/s (target > 10000/s)\n", hellos,
             double(hellos) / secs);

  // The same calls in the store itself and over the protocol.
  auto lib = library::open_library(db);
  if (!lib.ok()) return 1;
  if (queries.empty()) queries.push_back(vocab[150] + " " + vocab[40]);
  int64_t id = 1000000;
  std::vector<double> store_recent, wire_recent;
  for (size_t r = 0; r < runs; ++r) {
    auto a = Clock::now();
    (void)lib->count(ctx);
    (void)lib->page(ctx, 50, 0);
    store_recent.push_back(ms_since(a));
    a = Clock::now();
    e.call(id++, "recent", "{\"offset\":0}");
    wire_recent.push_back(ms_since(a));
  }
  auto ratio = [](double wire, double store) { return store > 0 ? (wire / store - 1) * 100 : 0; };
  double sr = median(store_recent), wr = median(wire_recent);
  fmt::print("recent page: store {:.2f} ms, over the protocol {:.2f} ms ({:+.0f}%, target within 20%)\n", sr, wr,
             ratio(wr, sr));
  for (const auto& query : queries) {
    std::vector<double> store_search, wire_search;
    size_t hits = 0;
    for (size_t r = 0; r < runs; ++r) {
      auto a = Clock::now();
      (void)library::search_terms(query);
      (void)lib->count(ctx);
      auto found = lib->search(ctx, query, 200);
      store_search.push_back(ms_since(a));
      if (found.ok()) hits = found->hits.size();
      a = Clock::now();
      e.call(id, "search", "{\"q\":" + json_string(query) + ",\"seq\":" + std::to_string(id) + "}");
      ++id;
      wire_search.push_back(ms_since(a));
    }
    double ss = median(store_search), ws = median(wire_search);
    fmt::print("search {} ({} hits): store {:.2f} ms, over the protocol {:.2f} ms ({:+.0f}%, target within 20%)\n",
               json_string(query), hits, ss, ws, ratio(ws, ss));
  }
  (void)lib->close();

  // Idle memory, after the engine has settled.
  usleep(500 * 1000);
  Child idle(engine_args(db, settings));
  idle.call(1, "hello");
  usleep(1000 * 1000);
  fmt::print("idle engine resident memory: {:.1f} MB (target < 20 MB)\n", double(idle.rss_kb()) / 1024);
  return 0;
}
