// What the Reader draws: a transcript's TLDR and paragraphs cut into
// highlighted pieces for a list of search terms, every match numbered once
// across the document, the owner of every match, and the minimap's marks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "protocol/records.h"
#include "text/libtext.h"

namespace velmora {

struct ReaderDocument {
  std::vector<std::vector<Segment>> tldr_prose_segments;
  std::vector<std::vector<Segment>> tldr_bullet_segments;
  std::vector<std::vector<Segment>> paragraph_segments;
  // Per match number: the paragraph that holds it, or -1 for the TLDR.
  std::vector<std::int64_t> match_owner;
  // Per paragraph with a match, in order: where it lies, from 0 to 1.
  std::vector<double> marks;
  std::vector<std::size_t> matched_paragraphs;       // parallel to marks
  std::shared_ptr<const TranscriptView> transcript;  // shared by every document over it
  std::size_t match_count = 0;
  bool with_tldr = false;
};

using DocumentHandle = std::shared_ptr<const ReaderDocument>;

// Copies the transcript into a new shared record and builds over it.
DocumentHandle document_from_transcript(const TranscriptView& view, const std::vector<TermView>& terms, bool with_tldr);

// A find query over the same shared transcript: each word of the query is a
// prefix term. The given document is left as it was.
DocumentHandle document_with_query(const ReaderDocument& document, std::string_view query);

ReaderDocument build_document(std::shared_ptr<const TranscriptView> transcript, const std::vector<TermView>& terms,
                              bool with_tldr);

// The text's pieces, numbered from the length of match_owner on; the owner
// is appended once per match.
std::vector<Segment> segments_with_owner(std::string_view text, const std::vector<TermView>& terms, std::int64_t owner,
                                         std::vector<std::int64_t>& match_owner);

// Where paragraph `index` sits on the minimap's scale, 0 to 1: by its start
// time in a timed transcript, else by its place among the paragraphs.
double paragraph_mark(const TranscriptView& t, std::size_t index);

}  // namespace velmora
