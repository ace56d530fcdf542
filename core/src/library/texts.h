// Texts of the Library page: the summary line over the list, the grouping
// consent, the notices of deletes and failed opens, and the pieces of a row
// (chips, highlighted title and snippet with UTF-16 ranges for the view).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library/library_row.h"
#include "library/library_state.h"
#include "protocol/records.h"

namespace velmora::library {

struct SummaryLine {
  std::string primary;
  std::string secondary;
  bool error = false;

  bool operator==(const SummaryLine&) const = default;
};

// What the summary line needs beside the list's contents.
struct SummaryInputs {
  bool recent_loaded = false;
  std::int64_t recent_total = 0;
  std::string query;     // the query the results answer
  bool grouped = false;  // the grouped view is on (idle mode only)
  bool grouping_running = false;
  std::size_t named_groups = 0;
  bool listing_failed = false;  // the last `recent` request failed
};

SummaryLine summary_line(const ListContent& view, const SummaryInputs& in);

// The spinner shows while a search is pending or grouping runs in the
// grouped view.
bool status_spinner(const ListContent& view, const SummaryInputs& in);

// "Titles, channels, IDs, … go to {}." for the grouping model (falling back
// to the TLDR model when it is empty).
std::string grouping_consent(const std::optional<Settings>& settings);
// The tooltip of the groups toggle.
std::string groups_toggle_tip(bool grouping_on, const std::optional<Settings>& settings);

// The notice of a failed `recent` request: the engine's own message, or a
// plain sentence when its reply could not be read (the reader's text means
// nothing to the user).
std::string listing_failed_notice(const CallError& error);

// "Deleted “{}”", "Untitled" for an empty title.
std::string deleted_notice(std::string_view title);
// The notice for a transcript that could not be opened; none when the
// engine said not_found and the page has no title for it.
std::optional<std::string> open_failed_notice(bool not_found, const std::optional<std::string>& title,
                                              std::string_view message);

// The duration chip: none at 0 s or below.
std::optional<std::string> duration_chip(double seconds);
// "1 match", "2 matches".
std::string matches_chip(std::int64_t matches);
std::string row_title(const SummaryView& row);

// A stretch of a text counted in UTF-16 code units (what Qt indexes by).
struct Utf16Range {
  int start = 0;
  int length = 0;

  bool operator==(const Utf16Range&) const = default;
};

// Byte ranges of a UTF-8 text turned into UTF-16 ranges; ranges that cut a
// character widen to hold it, empty or out-of-text parts are dropped.
std::vector<Utf16Range> utf16_ranges(std::string_view text,
                                     const std::vector<std::pair<std::size_t, std::size_t>>& bytes);

struct MarkedText {
  std::string text;               // UTF-8, markers removed
  std::vector<Utf16Range> marks;  // in UTF-16 units of `text`

  bool operator==(const MarkedText&) const = default;
};

// Byte ranges of a title to mark for the terms: each term is matched as a
// run of whole words, the last of which may be the start of a title word
// unless the term is exact (then only that start is marked); ranges that
// overlap or touch are merged.
std::vector<std::pair<std::size_t, std::size_t>> title_marks(std::string_view title,
                                                             const std::vector<TermView>& terms);

// The title with the search terms marked.
MarkedText highlighted_title(const SummaryView& row, const std::vector<TermView>& terms);
// The snippet joined without its U+0002/U+0003 markers, the marked pieces
// as ranges; a stretch still open at the end is marked to the end.
MarkedText highlighted_snippet(std::string_view snippet);

// Group headers: the name or "Not grouped yet", and the accessible label.
std::string group_header_name(std::string_view name);
std::string group_header_label(std::string_view name, bool folded);

}  // namespace velmora::library
