/*
 * Cuts a transcript's TLDR and paragraphs into highlighted pieces and numbers the matches through
 * the whole document. The numbering rests on match_owner: its length is the next free number, so
 * each text has to be cut and its owners appended before the next one starts. Both
 * handle-returning functions wrap build_document, one over a fresh copy of the transcript and one
 * over the shared transcript.
 */
#include "reader/document.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "text/unicode.h"

namespace velmora {

// An untimed second paragraph of four gives 0.25. The timed branch indexes the list, so index has
// to be below its size.
double paragraph_mark(const TranscriptView& t, std::size_t index) {
  double ratio = 0;
  if (t.timed && t.durationS > 0) {
    ratio = t.paragraphs[index].startS / t.durationS;
  } else {
    ratio = static_cast<double>(index) / static_cast<double>(std::max<std::size_t>(t.paragraphs.size(), 1));
  }
  // Clamping would let NaN through, so it is caught first.
  if (std::isnan(ratio)) return 0;
  return std::clamp(100.0 * ratio, 0.0, 100.0) / 100.0;
}

std::vector<Segment> segments_with_owner(std::string_view text, const std::vector<TermView>& terms, std::int64_t owner,
                                         std::vector<std::int64_t>& match_owner) {
  std::vector<Segment> segments = highlight_segments(text, terms, match_owner.size());
  // One entry per match keeps a match's number equal to its index in match_owner.
  for (const Segment& s : segments) {
    if (s.match_index) match_owner.push_back(owner);
  }
  return segments;
}

ReaderDocument build_document(std::shared_ptr<const TranscriptView> transcript, const std::vector<TermView>& terms,
                              bool with_tldr) {
  ReaderDocument doc;
  // The transcript is dereferenced at once and must not be null.
  const TranscriptView& t = *transcript;
  TldrOutline outline;
  if (with_tldr) outline = split_tldr(t.tldr);
  // Prose, bullets, then paragraphs: this order sets the match numbers.
  for (const auto& prose : outline.prose) {
    doc.tldr_prose_segments.push_back(segments_with_owner(prose, terms, -1, doc.match_owner));
  }
  for (const auto& bullet : outline.bullets) {
    doc.tldr_bullet_segments.push_back(segments_with_owner(bullet, terms, -1, doc.match_owner));
  }
  doc.paragraph_segments.reserve(t.paragraphs.size());
  for (std::size_t i = 0; i < t.paragraphs.size(); ++i) {
    // Growth of match_owner shows that this paragraph holds a match.
    std::size_t before = doc.match_owner.size();
    doc.paragraph_segments.push_back(
        segments_with_owner(t.paragraphs[i].text, terms, static_cast<std::int64_t>(i), doc.match_owner));
    if (doc.match_owner.size() > before) {
      doc.marks.push_back(paragraph_mark(t, i));
      doc.matched_paragraphs.push_back(i);
    }
  }
  doc.match_count = doc.match_owner.size();
  doc.transcript = std::move(transcript);
  doc.with_tldr = with_tldr;
  return doc;
}

DocumentHandle document_from_transcript(const TranscriptView& view, const std::vector<TermView>& terms,
                                        bool with_tldr) {
  auto shared = std::make_shared<const TranscriptView>(view);
  return std::make_shared<const ReaderDocument>(build_document(std::move(shared), terms, with_tldr));
}

DocumentHandle document_with_query(const ReaderDocument& document, std::string_view query) {
  std::vector<TermView> terms;
  for (std::string_view word : unicode::split_white_space(query)) terms.push_back(TermView{std::string(word), false});
  return std::make_shared<const ReaderDocument>(build_document(document.transcript, terms, document.with_tldr));
}

}  // namespace velmora
