#include "palette/transcripts.h"

#include <string>

#include "text/fold.h"
#include "text/unicode.h"

namespace velmora {

bool palette_matches(std::string_view candidate, std::string_view query) {
  const std::vector<std::string_view> words = unicode::split_white_space(query);
  if (words.empty()) return false;
  for (std::string_view word : words) {
    const std::vector<SearchTerm> term{SearchTerm{word, false}};
    if (find_matches(candidate, term).empty()) return false;
  }
  return true;
}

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

}  // namespace velmora
