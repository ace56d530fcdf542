// The lists the views build from engine records and tables of their own,
// where the app decides what is kept, in which order and how many. Every
// builder is pure: it reads its input and returns a new list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "protocol/records.h"
#include "text/fold.h"
#include "text/libtext.h"

namespace velmora {

// ---- appearance -----------------------------------------------------------------------

enum class AppearanceMode { System, Light, Dark };

struct AppearanceChoice {
  std::string id;     // what the control reports: "system", "light", "dark"
  std::string label;  // "System", "Light", "Dark"
  bool operator==(const AppearanceChoice&) const = default;
};

std::vector<AppearanceChoice> appearance_choices(const std::vector<AppearanceMode>& modes);

// ---- command palette --------------------------------------------------------------------

inline constexpr size_t kPaletteTranscripts = 8;

// Every white-space separated word of the query is found (as one non-exact
// search term) in the candidate; a query without words never matches.
bool palette_matches(std::string_view candidate, std::string_view query);

// The palette's transcript entries for a trimmed query: the first 8 entries
// when it is empty, else the first 8 whose "title channel" text matches.
std::vector<const IndexEntry*> palette_transcripts(const std::vector<IndexEntry>& entries, std::string_view query);

// ---- icons -------------------------------------------------------------------------------

// The app's embedded icons, "icons/<name>.svg", in table order.
const std::vector<std::string_view>& icon_table();

// The table's paths that begin with `prefix` (bytes, case-sensitive).
std::vector<std::string> icon_paths_under(std::string_view prefix);

// ---- pasted paths --------------------------------------------------------------------------

// One pasted line as an existing absolute path: trimmed, a leading
// "file://" removed, nothing percent-decoded and no tilde expanded.
std::optional<std::string> pasted_path(std::string_view line);

// Every line of the text that names an existing absolute path, in order.
std::vector<std::string> pasted_file_paths(std::string_view text);

// ---- highlights ------------------------------------------------------------------------------

// The ranges that are not empty and end within the text, each with the
// style, in input order (neither sorted nor merged).
template <class Style>
std::vector<std::pair<MatchRange, Style>> row_highlights(std::string_view text, const std::vector<MatchRange>& ranges,
                                                         const Style& style) {
  std::vector<std::pair<MatchRange, Style>> out;
  for (const auto& r : ranges) {
    if (r.start < r.end && r.end <= text.size()) out.emplace_back(r, style);
  }
  return out;
}

// ---- minimap ------------------------------------------------------------------------------------

// Every character of the segments, in order (a stretch that is not valid
// UTF-8 counts as one U+FFFD).
std::vector<char32_t> minimap_characters(const std::vector<Segment>& segments);
// Each segment's match number once per character: the same length as
// minimap_characters.
std::vector<std::optional<size_t>> minimap_marks(const std::vector<Segment>& segments);

// ---- scene mode ------------------------------------------------------------------------------------

// "Queued", "Confirm", "Waiting", "Running", "Done", "DoneWarning",
// "Failed", "Cancelled", "Unknown".
std::string_view scene_state_name(JobState state);

// "{state} {title} {error}" per job.
std::vector<std::string> scene_job_lines(const std::vector<Job>& jobs);

// The list as it is logged: ["a", "b"], each text quoted with quotes,
// backslashes and control characters escaped.
std::string quoted_list_text(const std::vector<std::string>& texts);

// The ids of failed jobs that have details, in order.
std::vector<int64_t> failed_jobs_with_details(const std::vector<Job>& jobs);

}  // namespace velmora
