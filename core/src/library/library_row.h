// One row of the library list: a transcript's summary, with the hit part
// (snippet, match count) only when the row comes from a search.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "protocol/records.h"

namespace velmora {

struct HitPart {
  std::string snippet;
  std::int64_t matches = 0;

  bool operator==(const HitPart&) const = default;
};

struct LibraryRow {
  SummaryView summary;
  std::optional<HitPart> hit;  // absent for a recent entry

  static LibraryRow from_recent(const SummaryView& entry) { return {entry, std::nullopt}; }
  static LibraryRow from_hit(const HitView& hit) { return {hit.summary, HitPart{hit.snippet, hit.matches}}; }

  bool operator==(const LibraryRow&) const = default;
};

}  // namespace velmora
