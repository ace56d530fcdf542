// Search over the demo library: the query's terms, the hits in library
// order, their snippets, and the rejection of overtaken searches.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "demo/state.h"
#include "text/fold.h"

namespace velmora::demo {

inline constexpr std::size_t search_hit_limit = 200;

std::vector<TermView> parse_terms(std::string_view q);

// The snippet of a text given the sorted, merged byte ranges of its matches:
// matches between U+0002 and U+0003, "…" where text was cut.
std::string make_snippet(std::string_view text, const std::vector<MatchRange>& ranges);

struct SearchOutcome {
  bool stale = false;  // "a newer search has started"
  SearchPage page;
};

SearchOutcome demo_search(DemoState& state, std::string_view q, int64_t seq);

// The row of the library list for an item.
SummaryView index_entry_of(const DemoItem& item);

}  // namespace velmora::demo
