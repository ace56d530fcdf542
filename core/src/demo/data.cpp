/*
 * Produces repeatable sample content from a 32-bit generator state that the caller owns and passes
 * by reference. Each draw advances that state, so the number and order of draws are part of the
 * result: one draw more or less changes everything drawn after it. Paragraphs use the draws to
 * choose sentences and shift start times, while peaks use them to roughen a smooth curve. The slug
 * function stands apart and uses no generator.
 */
#include "demo/data.h"

#include <cmath>

#include "text/fold.h"
#include "text/unicode.h"

namespace velmora::demo {

std::uint32_t gen_next(std::uint32_t& state) {
  // Unsigned arithmetic wraps at 32 bits, and the sequence relies on it. Only this addition
  // changes the state; the mixing below works on a copy.
  state += 0x6D2B79F5u;
  std::uint32_t t = state;
  t = (t ^ (t >> 15)) * (t | 1u);
  t ^= t + (t ^ (t >> 7)) * (t | 61u);
  return t ^ (t >> 14);
}

// The divisor is 2^32, one more than the largest draw, so the result never reaches 1. Callers
// depend on that when they scale it to an index.
double gen_unit(std::uint32_t& state) { return static_cast<double>(gen_next(state)) / 4294967296.0; }

// Picks are made by position, so reordering or resizing this table changes the text generated for
// a given seed.
const std::array<std::string_view, 12> office_hours_sentences = {
    "Read the query plan before you add an index; the planner usually tells you exactly which row estimate went wrong.",
    "Vacuum is not a background chore you can ignore; it is the reason your table stays the size it should be.",
    "Send the reporting queries to a read replica, so one slow dashboard cannot take the checkout page down with it.",
    "Put a connection pool in front of the database; a few hundred idle connections still cost memory on the server.",
    "Monitoring replication lag is cheap; finding out about it from a customer is not.",
    "Partition a table when deleting old rows gets slow, not because the row count looks large on a slide.",
    "A migration that rewrites a big table takes a lock; add the column first and fill it in small batches afterwards.",
    "Write the rollback before you run the migration, and try it once on a copy of last night's data.",
    "When the planner picks a strange plan, check the statistics first; an analyze after a bulk load fixes a lot.",
    "Long transactions hold back vacuum for the whole cluster, so put a timeout on the sessions that sit idle in one.",
    "Test restores, not backups. A backup you have never restored is a hope, not a plan.",
    "Keep an eye on the slowest queries every week; the one that hurts next month is usually already on that list.",
};

std::vector<std::string> pick_sentences(std::uint32_t& state, int n) {
  std::vector<std::string> out;
  // A negative n would turn into a huge size here. With n at 0 or below, nothing is drawn and the
  // state stays as it was.
  out.reserve(n > 0 ? static_cast<std::size_t>(n) : 0);
  for (int i = 0; i < n; ++i) {
    // Truncation gives 0 to 11: a draw of 0.5 picks index 6, and the largest draw still stays
    // below 12.
    auto pick = static_cast<std::size_t>(gen_unit(state) * office_hours_sentences.size());
    out.emplace_back(office_hours_sentences[pick]);
  }
  return out;
}

std::vector<GenParagraph> generate_paragraphs(std::uint32_t seed, int count) {
  constexpr double step = 3.513333333333333;
  std::vector<GenParagraph> out;
  out.reserve(count > 0 ? static_cast<std::size_t>(count) : 0);
  std::uint32_t state = seed;
  for (int i = 0; i < count; ++i) {
    // The draws of one paragraph go count, sentences, jitter: every later
    // paragraph depends on that order.
    int k = static_cast<int>(gen_unit(state) * 2) + 1;
    auto sentences = pick_sentences(state, k);
    std::string text;
    for (const auto& s : sentences) {
      if (!text.empty()) text += ' ';
      text += s;
    }
    double u2 = gen_unit(state);
    // Rounds to whole seconds. The shift stays below half a step, so starts always rise. For i = 0
    // and u2 = 0.5 the sum is 15 + 0.878 + 0.5 = 16.378, which gives 16.
    double start = std::floor(i * step + 15 + u2 * step * 0.5 + 0.5);
    out.push_back({std::move(text), start});
  }
  return out;
}

std::vector<float> wave_peaks(double phase, std::uint32_t& state, int first, int last) {
  std::vector<float> out;
  if (last > first) out.reserve(static_cast<std::size_t>(last - first));
  // The curve depends on the absolute index, so a later range continues the same wave if the
  // caller passes on the state left by the earlier one.
  for (int i = first; i < last; ++i) {
    double e = i;
    double f = std::sin(e * 0.037 + phase);
    double g = std::cos(phase * 0.4 + e * 0.011);
    double u = gen_unit(state);
    // The first factor lies in 0.3 to 1 and the second in 0.35 to just under 1, so a peak is never
    // below about 0.105 nor above 1. It is rounded to three decimals.
    double peak = std::floor((std::fabs(g * f) * 0.7 + 0.3) * (u * 0.65 + 0.35) * 1000 + 0.5) / 1000;
    out.push_back(static_cast<float>(peak));
  }
  return out;
}

std::vector<float> peaks_for(std::int64_t seed) {
  // The generator sees only the low 32 bits, while the phase uses the whole seed. Seeds 1 and 2^32
  // + 1 therefore share their draws but not their curve.
  auto state = static_cast<std::uint32_t>(static_cast<std::uint64_t>(seed) & 0xFFFFFFFFu);
  return wave_peaks(static_cast<double>(seed), state, 0, 600);
}

std::string slugify(std::string_view text) {
  std::string folded = unicode::to_lower(strip_marks(text));
  std::string out;
  std::string piece;
  // Does nothing without a pending piece, so a run of separators gives one dash and none stands at
  // either end: "Résumé & Tips" becomes "resume-tips".
  auto close_piece = [&] {
    if (piece.empty()) return;
    if (!out.empty()) out += '-';
    out += piece;
    piece.clear();
  };
  for (char ch : folded) {
    bool keep = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
    if (keep) {
      piece += ch;
    } else {
      close_piece();
    }
  }
  // The last piece has no separator after it and would be lost without this call.
  close_piece();
  return out;
}

}  // namespace velmora::demo
