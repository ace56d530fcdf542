// Texts of the library and the reader: row subtitles and dates, the source
// button, plain-text copies, highlighted match pieces and the TLDR outline.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/records.h"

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

// The second line of a library row: the channel, else what the source is
// ("Local recording", "Imported transcript", "YouTube" or the link's host).
std::string source_label(const SummaryView& row);

// The date column of a library row: "Today", "Yesterday", else "5 Mar"
// (with the year when it is not the current one), seen in now's UTC offset;
// empty when the text is no RFC 3339 date-time.
std::string date_label(std::string_view transcribed, const DateTime& now);

// The label of the Reader's button that opens the source; nothing hides it.
std::optional<std::string> open_source_label(const TranscriptView& view);

// The transcript as plain text, paragraphs apart by an empty line; with
// timestamps each starts with "[hh:mm:ss] ".
std::string transcript_text(const std::vector<Paragraph>& paragraphs, bool timestamps);

// The text cut into plain pieces and numbered matches of the terms, the
// first match numbered `first_match`. Never empty.
std::vector<Segment> highlight_segments(std::string_view text, const std::vector<TermView>& terms,
                                        std::size_t first_match);

// True when the text starts with "http://" or "https://", ASCII case ignored.
bool is_link(std::string_view text);

// Removes "**…**" and "__…__" emphasis from one line and trims it.
std::string strip_emphasis(std::string_view line);

// Splits a TLDR into paragraphs and bullet items, emphasis removed.
TldrOutline split_tldr(std::string_view tldr);

// The notice shown after the library was sorted into groups.
std::string grouping_summary(std::int64_t transcripts, std::int64_t groups);

}  // namespace velmora
