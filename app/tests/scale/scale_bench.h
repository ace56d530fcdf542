// Shared pieces of the app-at-scale benchmark: a UI-thread stall probe, the
// row table, medians and waiting on the event loop.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace scale_bench {

inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Words for made-up titles and paragraphs, the same in every group.
inline std::string word(std::size_t i) {
  static const char* const words[] = {"system", "design", "river",  "market", "garden", "music",   "history",
                                      "cache",  "energy", "school", "travel", "health", "science", "story",
                                      "policy", "city",   "ocean",  "engine", "memory", "light"};
  return words[i % (sizeof words / sizeof *words)];
}

inline double ms(const QElapsedTimer& t) { return static_cast<double>(t.nsecsElapsed()) / 1e6; }

// Runs the event loop until `done` holds or `limit_ms` passes.
inline bool spin_until(const std::function<bool()>& done, int limit_ms = 120000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > limit_ms) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// A precise 1 ms timer on the UI thread that measures its own gaps: the
// longest gap is the longest time the window could not answer.
class StallProbe {
 public:
  StallProbe() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(1);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const double now = ms(clock_);
      const double gap = now - last_;
      last_ = now;
      max_gap_ = std::max(max_gap_, gap);
      if (gap > 50) ++over_50_;
      if (gap > 100) ++over_100_;
    });
  }
  void start() {
    max_gap_ = 0;
    over_50_ = over_100_ = 0;
    clock_.start();
    last_ = 0;
    timer_.start();
  }
  // Counts the gap up to now too, so a stall at the very end is seen.
  void stop() {
    const double gap = ms(clock_) - last_;
    max_gap_ = std::max(max_gap_, gap);
    timer_.stop();
  }
  double max_gap_ms() const { return max_gap_; }
  int stalls_over_50() const { return over_50_; }
  int stalls_over_100() const { return over_100_; }

 private:
  QTimer timer_;
  QElapsedTimer clock_;
  double last_ = 0;
  double max_gap_ = 0;
  int over_50_ = 0;
  int over_100_ = 0;
};

// One line of the table: what a user does, our figure, the anchor measured
// in the same run, and the aim in words.
struct Row {
  std::string what;
  double ours = 0;
  double anchor = 0;
  std::string unit = "ms";
  std::string aim;
};

class Table {
 public:
  void add(Row r) {
    const double ratio = r.anchor > 0 ? r.ours / r.anchor : 0;
    std::printf("%-52s %10.1f %-3s  anchor %10.1f %-3s  ratio %6.2f  aim: %s\n", r.what.c_str(), r.ours, r.unit.c_str(),
                r.anchor, r.unit.c_str(), ratio, r.aim.c_str());
    std::fflush(stdout);
    rows_.push_back(std::move(r));
  }
  const std::vector<Row>& rows() const { return rows_; }

 private:
  std::vector<Row> rows_;
};

struct Options {
  bool quick = false;  // smaller sizes and fewer rounds, for a first look
};

// One group of rows; `run` adds its rows to the table.
struct Group {
  const char* name;
  void (*run)(const Options&, Table&);
};

}  // namespace scale_bench
