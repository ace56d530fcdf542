// The fixed rows of the demo library: titles, sources, times and the
// spoken words of the eight hand-written transcripts.
#pragma once

#include <string_view>
#include <vector>

namespace velmora::demo {

struct SeedParagraph {
  double startS;
  std::string_view text;
};

struct SeedRow {
  long id;
  std::string_view title;
  std::string_view channel;
  std::string_view video;   // a video id, made into a watch link; empty for local sources
  std::string_view source;  // the source when there is no video id
  std::string_view sourceKind;
  std::string_view uploaded;
  std::string_view language;
  std::string_view model;
  std::string_view tldrModel;
  double durationS;
  int daysAgo;
  int hour;
  int minute;
  std::string_view filePath;
  std::string_view tldr;
  std::string_view tldrDraft;
  std::vector<SeedParagraph> paragraphs;
};

// Rows 1 to 8, in table order (not yet sorted by time).
const std::vector<SeedRow>& seed_rows();

}  // namespace velmora::demo
