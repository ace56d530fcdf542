// Texts of the library and the reader: row subtitles and dates, the source
// button, plain-text copies, highlighted match pieces and the TLDR outline.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// A piece of a highlighted text; match_index is set on matches only.
struct Segment {
  std::string text;
  std::optional<std::size_t> match_index;

  bool operator==(const Segment&) const = default;
};

// A TLDR cut into its paragraphs and its bullet items, each in source order.
struct TldrOutline {
  std::vector<std::string> prose;
  std::vector<std::string> bullets;

  bool operator==(const TldrOutline&) const = default;
};

// True when the text starts with "http://" or "https://", ASCII case ignored.
bool is_link(std::string_view text);

// Removes "**…**" and "__…__" emphasis from one line and trims it.
std::string strip_emphasis(std::string_view line);

// Splits a TLDR into paragraphs and bullet items, emphasis removed.
TldrOutline split_tldr(std::string_view tldr);

// The notice shown after the library was sorted into groups.
std::string grouping_summary(std::int64_t transcripts, std::int64_t groups);

}  // namespace velmora
