// The palette's transcript entries: which library entries a query finds,
// and how many are shown.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "protocol/records.h"

namespace velmora {

inline constexpr size_t kPaletteTranscripts = 8;

// Every white-space separated word of the query is found (as one non-exact
// search term) in the candidate; a query without words never matches.
bool palette_matches(std::string_view candidate, std::string_view query);

// The palette's transcript entries for a trimmed query: the first 8 entries
// when it is empty, else the first 8 whose "title channel" text matches.
std::vector<const IndexEntry*> palette_transcripts(const std::vector<IndexEntry>& entries, std::string_view query);

}  // namespace velmora
