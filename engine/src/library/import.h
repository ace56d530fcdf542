// Importing a dropped transcript file into the library: stored once, however
// often the same unchanged file is dropped.
#pragma once

#include <cstdint>

#include "base/context.h"
#include "base/result.h"
#include "library/library.h"
#include "transcriptfile/transcriptfile.h"

namespace library {

struct ImportResult {
  int64_t id = 0;
  // Set when the library already held this file unchanged; nothing written.
  bool unchanged = false;
};

// `record` is what to store (sourceKind "import", filePath the dropped file);
// `file` is the transcript as read from that file. When a new row is written
// record.id is set to it.
base::Result<ImportResult> import_transcript(const base::Context& ctx, const Library& lib, LibraryTranscript& record,
                                             const transcriptfile::TranscriptFile& file);

// The record's file header fields.
transcriptfile::Metadata metadata_of(const LibraryTranscript& record);

// The record to store for a transcript with these header fields and
// paragraphs (the other way round from metadata_of).
LibraryTranscript record_of(const transcriptfile::Metadata& m, std::string source_kind,
                            const std::vector<transcriptfile::Paragraph>& paragraphs);

// The record as the file it was read from (for callers that only kept the
// record).
transcriptfile::TranscriptFile file_of(const LibraryTranscript& record);

// The same-content test between a stored row and a read file.
bool same_content(const LibraryTranscript& row, const transcriptfile::TranscriptFile& file);

}  // namespace library
