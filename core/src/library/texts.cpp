/*
 * Builds the wording from the list's state and turns search matches into marks that a UTF-16 view
 * can draw. These functions keep no state: the result follows from the arguments. A title goes
 * through `title_marks`, which compares folded words but answers in bytes of the original title,
 * and then through `utf16_ranges`; a snippet gets its byte ranges from its markers and joins at
 * the same second step. Offsets stay in bytes up to that step, so the ranges have to be measured
 * in the very string that is displayed.
 */
#include "library/texts.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "text/fold.h"
#include "text/format.h"
#include "text/languages.h"
#include "text/model_choice.h"
#include "text/unicode.h"

namespace velmora::library {
namespace {

std::string count_word(std::int64_t n, std::string_view one, std::string_view many) {
  return fmt::format("{} {}", n, n == 1 ? one : many);
}

// Read as the engine reads it: a bare model name ("sonnet") is Claude's.
std::string_view describe_provider(std::string_view spec) {
  if (spec.empty()) return "an unavailable provider";
  auto choice = parse_model_choice(spec);
  if (!choice) return "an unavailable provider";
  return provider_description(choice->provider);
}

// UTF-16 offset of every byte offset that starts a character, plus the end.
struct Utf16Map {
  std::vector<std::size_t> starts;  // byte offsets of characters
  std::vector<int> units;           // UTF-16 offset of each, then the total

  explicit Utf16Map(std::string_view text) {
    int u = 0;
    for (const auto& c : unicode::decode(text)) {
      starts.push_back(c.start);
      units.push_back(u);
      u += c.cp > 0xFFFF ? 2 : 1;
    }
    // The closing entry gives the end of the text an offset and keeps both lists non-empty for an
    // empty text. For "aé b" the starts are 0, 1, 3, 4, 5 and the units 0, 1, 2, 3, 4.
    starts.push_back(text.size());
    units.push_back(u);
  }
  // The UTF-16 offset of the character holding byte `b` (round down).
  int floor(std::size_t b) const {
    // The first start beyond `b`, then one back: byte 2 of "aé b" finds 3, steps back to 1 and
    // gives unit 1.
    auto it = std::upper_bound(starts.begin(), starts.end(), b);
    return units[static_cast<std::size_t>(it - starts.begin()) - 1];
  }
  // The UTF-16 offset just past the character holding byte `b - 1`.
  int ceil(std::size_t b) const {
    // `b` must not exceed the text's size, else no entry is found and the index runs past `units`;
    // `utf16_ranges` cuts the end first. For "aé b", 2 finds start 3 and gives 2.
    auto it = std::lower_bound(starts.begin(), starts.end(), b);
    return units[static_cast<std::size_t>(it - starts.begin())];
  }
};

// The byte length of the shortest start of `word` whose folded form begins
// with `want` (the whole word when none is shorter).
std::size_t prefix_bytes(std::string_view word, std::string_view want) {
  // Folding can change the byte length, so the cut can't be taken from `want.size()`; growing
  // starts are folded until one fits. For "Résumé" and "resu" that is after "Résu", 5 bytes.
  for (const auto& c : unicode::decode(word)) {
    std::string folded = fold_word(word.substr(0, c.end));
    if (folded.size() >= want.size() && folded.starts_with(want)) return c.end;
  }
  return word.size();
}

}  // namespace

std::vector<std::pair<std::size_t, std::size_t>> title_marks(std::string_view title,
                                                             const std::vector<TermView>& terms) {
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
  if (terms.empty()) return ranges;
  const std::vector<Word> words = tokenize_words(title);
  for (const TermView& term : terms) {
    const std::vector<Word> want = tokenize_words(term.text);
    const std::size_t k = want.size();
    // No words would match everywhere and make `want[k - 1]` wrap; a term longer than the title
    // can't fit.
    if (k == 0 || k > words.size()) continue;
    for (std::size_t p = 0; p + k <= words.size(); ++p) {
      bool ok = true;
      for (std::size_t j = 0; j < k && ok; ++j) {
        const std::string& have = words[p + j].folded;
        // Earlier words of the run must be equal; the last may be a mere beginning, as in
        // "transcript no".
        ok = (j + 1 == k && !term.exact) ? have.starts_with(want[j].folded) : have == want[j].folded;
      }
      if (!ok) continue;
      const Word& last = words[p + k - 1];
      // A word typed in part marks the part that was typed.
      std::size_t end =
          term.exact ? last.end
                     : last.start + prefix_bytes(title.substr(last.start, last.end - last.start), want[k - 1].folded);
      ranges.emplace_back(words[p].start, end);
    }
  }
  // The merge below looks back at the last range alone, so starts must be in order. With `>=`, {0,
  // 16} takes in {11, 16}, and ranges that touch become one.
  std::sort(ranges.begin(), ranges.end());
  std::vector<std::pair<std::size_t, std::size_t>> merged;
  for (const auto& r : ranges) {
    if (!merged.empty() && merged.back().second >= r.first)
      merged.back().second = std::max(merged.back().second, r.second);
    else
      merged.push_back(r);
  }
  return merged;
}

SummaryLine summary_line(const ListContent& view, const SummaryInputs& in) {
  switch (view.kind) {
    case ListKind::Recent: {
      // Tested before `recent_loaded`, so a failed reload isn't hidden behind the old count.
      if (in.listing_failed) return {"Couldn't load the library", "", true};
      if (!in.recent_loaded) {
        if (in.grouped && in.grouping_running) return {"", "Grouping…", false};
        return {};
      }
      std::string primary = count_word(in.recent_total, "transcript", "transcripts");
      std::string secondary = "Newest first";
      if (in.grouped) {
        secondary = in.grouping_running ? "Grouping…"
                                        : count_word(static_cast<std::int64_t>(in.named_groups), "group", "groups");
      }
      return {primary, secondary, false};
    }
    case ListKind::Results: {
      const SearchPage page = view.page.value_or(SearchPage{});
      if (page.matched == 0) return {fmt::format("Nothing mentions “{}”", in.query), "", false};
      std::string primary = fmt::format("{} of {} mention “{}”", page.matched, page.total, in.query);
      std::string secondary;
      auto hits = static_cast<std::int64_t>(page.hits.size());
      // `matched` counts beyond the page: 100 hits of 250 get the second line, 3 of 3 don't.
      if (hits < page.matched) secondary = fmt::format("Showing the newest {} of {}", hits, page.matched);
      return {primary, secondary, false};
    }
    case ListKind::Pending: return {"Searching…", "", false};
    case ListKind::Failed: return {"Search failed", "", true};
  }
  return {};
}

std::string listing_failed_notice(const CallError& error) {
  if (error.kind() == CallErrorKind::Decode) return "Couldn't load the library: the engine's answer couldn't be read.";
  return "Couldn't load the library: " + error.user_message();
}

bool status_spinner(const ListContent& view, const SummaryInputs& in) {
  if (view.kind == ListKind::Pending) return true;
  return view.kind == ListKind::Recent && in.grouped && in.grouping_running;
}

std::string grouping_consent(const std::optional<Settings>& settings) {
  std::string spec;
  // Without settings `spec` stays empty and ends as "an unavailable provider".
  if (settings) spec = !settings->groupingModel.empty() ? settings->groupingModel : settings->tldrModel;
  return fmt::format(
      "Titles, channels, IDs, existing topics and a TLDR or short excerpt from each transcript go to {}.",
      describe_provider(spec));
}

std::string groups_toggle_tip(bool grouping_on, const std::optional<Settings>& settings) {
  if (grouping_on) return "Show the list without groups";
  return fmt::format("Group by topic. {}", grouping_consent(settings));
}

std::string deleted_notice(std::string_view title) {
  return fmt::format("Deleted “{}”", title.empty() ? std::string_view("Untitled") : title);
}

std::optional<std::string> open_failed_notice(bool not_found, const std::optional<std::string>& title,
                                              std::string_view message) {
  if (not_found) {
    if (!title) return std::nullopt;
    if (title->empty()) return std::string("That transcript was deleted");
    return fmt::format("“{}” was deleted", *title);
  }
  return fmt::format("Couldn't open the transcript: {}", message.empty() ? std::string_view("unknown error") : message);
}

std::optional<std::string> duration_chip(double seconds) {
  // The negated test also catches NaN, which gives no chip.
  if (!(seconds > 0)) return std::nullopt;
  return minutes_text(seconds);
}

std::string matches_chip(std::int64_t matches) { return count_word(matches, "match", "matches"); }

std::string row_title(const SummaryView& row) { return row.title.empty() ? std::string("Untitled") : row.title; }

std::vector<Utf16Range> utf16_ranges(std::string_view text,
                                     const std::vector<std::pair<std::size_t, std::size_t>>& bytes) {
  std::vector<Utf16Range> out;
  if (bytes.empty()) return out;
  Utf16Map map(text);
  for (auto [start, end] : bytes) {
    // Cutting the end first keeps `ceil` in range and also drops a range that starts past the
    // text: {5, 9} in 2 bytes becomes {5, 2}.
    end = std::min(end, text.size());
    if (start >= end) continue;
    int a = map.floor(start);
    int b = map.ceil(end);
    if (b > a) out.push_back({a, b - a});
  }
  return out;
}

MarkedText highlighted_title(const SummaryView& row, const std::vector<TermView>& terms) {
  MarkedText out;
  out.text = row_title(row);
  // The placeholder "Untitled" is never marked, even if a term would match it.
  if (terms.empty() || row.title.empty()) return out;
  out.marks = utf16_ranges(out.text, title_marks(row.title, terms));
  return out;
}

MarkedText highlighted_snippet(std::string_view snippet) {
  MarkedText out;
  std::vector<std::pair<std::size_t, std::size_t>> bytes;
  for (const MarkedPiece& piece : split_marked(snippet)) {
    // Measured in the joined text, as the markers are gone from it and offsets in `snippet` would
    // be too large.
    std::size_t start = out.text.size();
    out.text += piece.text;
    if (piece.marked && !piece.text.empty()) bytes.emplace_back(start, out.text.size());
  }
  out.marks = utf16_ranges(out.text, bytes);
  return out;
}

std::string group_header_name(std::string_view name) {
  return name.empty() ? std::string("Not grouped yet") : std::string(name);
}

std::string group_header_label(std::string_view name, bool folded) {
  // The verb is the action, not the state: a folded group says "Open".
  return fmt::format("{} “{}”", folded ? "Open" : "Fold", group_header_name(name));
}

}  // namespace velmora::library
