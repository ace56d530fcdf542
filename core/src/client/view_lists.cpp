/*
 * Turns engine records, static tables and pasted text into the plain lists that the views show.
 * The palette functions search with folded terms, the icon functions filter one static table, and
 * the path functions test each pasted line against the file system. Both minimap builders run
 * through one shared decoder, which keeps their results the same length. The remaining functions
 * render jobs and string lists as text, or pick job ids. Nothing is stored between calls except
 * the icon table.
 */
#include "client/view_lists.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include "text/unicode.h"

namespace velmora {

// Choices follow the order of the input, and a mode given twice appears twice.
std::vector<AppearanceChoice> appearance_choices(const std::vector<AppearanceMode>& modes) {
  std::vector<AppearanceChoice> out;
  out.reserve(modes.size());
  for (AppearanceMode m : modes) {
    switch (m) {
      case AppearanceMode::System: out.push_back({"system", "System"}); break;
      case AppearanceMode::Light: out.push_back({"light", "Light"}); break;
      case AppearanceMode::Dark: out.push_back({"dark", "Dark"}); break;
    }
  }
  return out;
}

bool palette_matches(std::string_view candidate, std::string_view query) {
  const std::vector<std::string_view> words = unicode::split_white_space(query);
  if (words.empty()) return false;
  for (std::string_view word : words) {
    // Each word is searched on its own, so an empty result means that this very word is missing.
    // Word order and distance therefore play no part: "weekly garden" matches "Gardening Cache
    // Weekly".
    const std::vector<SearchTerm> term{SearchTerm{word, false}};
    if (find_matches(candidate, term).empty()) return false;
  }
  return true;
}

// The result points into `entries`, so it is valid only while that vector lives and is not changed
// in a way that moves its elements.
std::vector<const IndexEntry*> palette_transcripts(const std::vector<IndexEntry>& entries, std::string_view query) {
  query = unicode::trim(query);  // a query of blanks is the empty query
  std::vector<const IndexEntry*> out;
  for (const auto& entry : entries) {
    if (out.size() >= kPaletteTranscripts) break;
    if (query.empty()) {
      out.push_back(&entry);
      continue;
    }
    // Built only while fewer than 8 are kept, so a long library is not
    // scanned past the eighth match.
    const std::string text = entry.title + " " + entry.channel;
    if (palette_matches(text, query)) out.push_back(&entry);
  }
  return out;
}

const std::vector<std::string_view>& icon_table() {
  // Built once, on the first call. The views refer to string literals, so they stay valid for the
  // whole run, and results of icon_paths_under follow this order.
  static const std::vector<std::string_view> table = {
      "icons/audio-lines.svg",     "icons/audio-waveform.svg", "icons/book-open-text.svg", "icons/captions.svg",
      "icons/clock.svg",           "icons/command.svg",        "icons/copy-check.svg",     "icons/corner-down-left.svg",
      "icons/download.svg",        "icons/file-down.svg",      "icons/file-music.svg",     "icons/folder-input.svg",
      "icons/headphones.svg",      "icons/hourglass.svg",      "icons/import.svg",         "icons/keyboard.svg",
      "icons/languages.svg",       "icons/library.svg",        "icons/link.svg",           "icons/list-checks.svg",
      "icons/list-tree.svg",       "icons/map.svg",            "icons/monitor.svg",        "icons/music.svg",
      "icons/rotate-ccw.svg",      "icons/scroll-text.svg",    "icons/sparkles.svg",       "icons/sun-moon.svg",
      "icons/text-search.svg",     "icons/timer.svg",          "icons/trash.svg",          "icons/wand-sparkles.svg",
      "icons/x.svg",
  };
  return table;
}

std::vector<std::string> icon_paths_under(std::string_view prefix) {
  std::vector<std::string> out;
  for (std::string_view path : icon_table()) {
    // substr stops at the end of the path, so a prefix longer than the path simply compares
    // unequal.
    if (path.substr(0, prefix.size()) == prefix) out.emplace_back(path);
  }
  return out;
}

std::optional<std::string> pasted_path(std::string_view line) {
  std::string_view rest = unicode::trim(line);
  constexpr std::string_view scheme = "file://";
  if (rest.substr(0, scheme.size()) == scheme) rest.remove_prefix(scheme.size());
  if (rest.empty() || rest.front() != '/') return std::nullopt;
  // stat needs a terminated string, which a view into the pasted text does not give.
  const std::string path(rest);
  struct stat st {};
  // stat follows symbolic links, so a link counts only if its target can be reached. Folders pass
  // as well as files, and any failure, not just a missing file, rejects the line.
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return path;
}

std::vector<std::string> pasted_file_paths(std::string_view text) {
  std::vector<std::string> out;
  while (true) {
    const size_t nl = text.find('\n');
    // For the last line nl is npos, and substr then takes all that is left, so text without a
    // final newline loses nothing.
    if (auto p = pasted_path(text.substr(0, nl))) out.push_back(std::move(*p));
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

namespace {

template <class Each>
void each_char(std::string_view text, Each&& each) {
  size_t pos = 0;
  while (pos < text.size()) {
    const unicode::Char c = unicode::decode_at(text, pos);
    each(c.valid ? c.cp : U'\uFFFD');
    // The decoder reports where the character ended, so a character of two bytes moves pos by two
    // and a broken stretch is passed as a whole.
    pos = c.end;
  }
}

}  // namespace

std::vector<char32_t> minimap_characters(const std::vector<Segment>& segments) {
  std::vector<char32_t> out;
  for (const auto& s : segments) each_char(s.text, [&](char32_t cp) { out.push_back(cp); });
  return out;
}

// Uses the same decoding as minimap_characters, so index i means the same character in both lists.
// Segments "hé" without a match and "w" with match 0 give none, none, 0. Counting bytes here would
// shift every mark after the "é".
std::vector<std::optional<size_t>> minimap_marks(const std::vector<Segment>& segments) {
  std::vector<std::optional<size_t>> out;
  for (const auto& s : segments) each_char(s.text, [&](char32_t) { out.push_back(s.match_index); });
  return out;
}

std::string_view scene_state_name(JobState state) {
  switch (state) {
    case JobState::Queued: return "Queued";
    case JobState::Confirm: return "Confirm";
    case JobState::Waiting: return "Waiting";
    case JobState::Running: return "Running";
    case JobState::Done: return "Done";
    case JobState::DoneWarning: return "DoneWarning";
    case JobState::Failed: return "Failed";
    case JobState::Cancelled: return "Cancelled";
    case JobState::Unknown: return "Unknown";
  }
  // Reached only by a value outside the enumerators.
  return "Unknown";
}

std::vector<std::string> scene_job_lines(const std::vector<Job>& jobs) {
  std::vector<std::string> out;
  out.reserve(jobs.size());
  // Empty fields keep their separators, so a queued job without title and error gives "Queued" and
  // two spaces.
  for (const auto& job : jobs) out.push_back(fmt::format("{} {} {}", scene_state_name(job.state), job.title, job.error));
  return out;
}

std::string quoted_list_text(const std::vector<std::string>& texts) {
  std::string out = "[";
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += ", ";
    out += '"';
    for (char ch : texts[i]) {
      // Unsigned, so that the bytes of multi-byte UTF-8 characters lie above 0x7f and pass through
      // unchanged instead of comparing as negative control values.
      const auto c = static_cast<unsigned char>(ch);
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\0': out += "\\0"; break;
        default:
          if (c < 0x20 || c == 0x7f) {
            out += fmt::format("\\u{{{:x}}}", c);
          } else {
            out += ch;
          }
      }
    }
    out += '"';
  }
  out += ']';
  return out;
}

std::vector<int64_t> failed_jobs_with_details(const std::vector<Job>& jobs) {
  std::vector<int64_t> out;
  for (const auto& job : jobs) {
    if (job.state == JobState::Failed && !job.details.empty()) out.push_back(job.id);
  }
  return out;
}

}  // namespace velmora
