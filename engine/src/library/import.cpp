/*
 * Converts transcripts between the library's record form and the file form, and skips storing a
 * dropped file that the library already holds. import_transcript looks up the newest live row with
 * the record's file path, reads it back and lets same_content choose between returning that row's
 * id and inserting a new row. Lookup, comparison and insert run in one transaction on one
 * connection. Times and durations are compared loosely, because a file keeps them less exactly
 * than a row does.
 */
#include "library/import.h"

#include "library/db.h"
#include "library/text.h"

namespace library {

namespace chr = std::chrono;
using base::Context;
using base::Result;
using db::Conn;

namespace {

bool same_trimmed(std::string_view a, std::string_view b) { return text::trim_space(a) == text::trim_space(b); }

template <class Rep, class Period>
int64_t whole_seconds(chr::duration<Rep, Period> d) {
  // The cast cuts toward zero, so 1200 ms and 1900 ms both count as 1 and compare equal.
  return chr::duration_cast<chr::seconds>(d).count();
}

chr::sys_days date_in_own_offset(const DateTime& t) {
  // The offset is added before the floor: 23:30 UTC with an offset of 3600 seconds falls on the
  // next day. The floor also rounds times before 1970 down to their own day.
  return chr::floor<chr::days>(t.instant + chr::seconds(t.offset_seconds));
}

// A file carries only the date of its transcription time, read back as noon
// local time. A stored time on a quarter hour (not itself a noon reading) may
// come from a zone other than this one, so it matches when noon UTC of the
// file's date lies within the widest span of zone offsets around it;
// anything else matches by its local calendar date.
bool times_match(const DateTime& stored, const DateTime& file) {
  chr::sys_days f = date_in_own_offset(file);
  Instant s = stored.instant;
  DateTime s_local = in_local_zone(s);
  auto since_epoch = s.time_since_epoch();
  bool quarter = since_epoch % chr::minutes(15) == decltype(since_epoch)(0);
  auto local_tod = (s_local.instant + chr::seconds(s_local.offset_seconds)) -
                   chr::floor<chr::days>(s_local.instant + chr::seconds(s_local.offset_seconds));
  bool local_noon = local_tod == chr::hours(12);
  if (quarter && !local_noon) {
    Instant noon = Instant(f.time_since_epoch()) + chr::hours(12);
    // For a file dated 10 May the window runs from 9 May 22:00 to 11 May 00:00 UTC, both ends
    // included: noon at UTC+14 and noon at UTC-12.
    return s >= noon - chr::hours(14) && s <= noon + chr::hours(12);
  }
  return date_in_own_offset(s_local) == f;
}

}  // namespace

transcriptfile::Metadata metadata_of(const LibraryTranscript& r) {
  transcriptfile::Metadata m;
  m.title = r.title;
  m.source = r.source;
  m.channel = r.channel;
  m.uploaded = r.uploaded;
  m.duration = to_nanos(r.duration);
  m.language = r.language;
  m.model = r.model;
  m.transcribed = r.transcribed;
  return m;
}

LibraryTranscript record_of(const transcriptfile::Metadata& m, std::string source_kind,
                            const std::vector<transcriptfile::Paragraph>& paragraphs) {
  // Fields the metadata does not carry, such as filePath and timed, keep their defaults, so a
  // caller that needs them sets them afterwards.
  LibraryTranscript r;
  r.title = m.title;
  r.source = m.source;
  r.sourceKind = std::move(source_kind);
  r.channel = m.channel;
  r.uploaded = m.uploaded;
  r.duration = from_nanos(m.duration);
  r.language = m.language;
  r.model = m.model;
  r.transcribed = m.transcribed;
  r.paragraphs.reserve(paragraphs.size());
  for (const auto& p : paragraphs) r.paragraphs.push_back({p.text, from_nanos(p.start)});
  return r;
}

transcriptfile::TranscriptFile file_of(const LibraryTranscript& r) {
  transcriptfile::TranscriptFile f;
  static_cast<transcriptfile::Metadata&>(f) = metadata_of(r);
  for (const auto& p : r.paragraphs) {
    if (!f.text.empty()) f.text += "\n\n";
    f.text += p.text;
    f.paragraphs.push_back({p.text, to_nanos(p.start)});
  }
  f.timed = r.timed;
  return f;
}

bool same_content(const LibraryTranscript& row, const transcriptfile::TranscriptFile& file) {
  if (!same_trimmed(row.title, file.title) || !same_trimmed(row.source, file.source) ||
      !same_trimmed(row.channel, file.channel) || !same_trimmed(row.uploaded, file.uploaded) ||
      !same_trimmed(row.language, file.language) || !same_trimmed(row.model, file.model))
    return false;
  if (whole_seconds(row.duration) != whole_seconds(file.duration)) return false;
  // A file without a transcription time can still match; one that has a time needs a row that has
  // one too.
  if (file.transcribed) {
    if (!row.transcribed || !times_match(*row.transcribed, *file.transcribed)) return false;
  }
  if (row.paragraphs.size() != file.paragraphs.size()) return false;
  // An untimed file says nothing about start times, so a row of another source kind is compared by
  // paragraph text alone. Rows stored as "import" must also agree on the timed flag and on each
  // start second.
  if (!file.timed && row.sourceKind != "import") {
    for (size_t i = 0; i < row.paragraphs.size(); ++i)
      if (row.paragraphs[i].text != file.paragraphs[i].text) return false;
    return true;
  }
  if (row.timed != file.timed) return false;
  for (size_t i = 0; i < row.paragraphs.size(); ++i) {
    if (row.paragraphs[i].text != file.paragraphs[i].text) return false;
    if (whole_seconds(row.paragraphs[i].start) != whole_seconds(file.paragraphs[i].start)) return false;
  }
  return true;
}

Result<ImportResult> import_transcript(const Context& ctx, const Library& lib, LibraryTranscript& record,
                                       const transcriptfile::TranscriptFile& file) {
  auto r = db::with_connection<ImportResult>(ctx, lib, [&](Conn& c) {
    return db::in_transaction<ImportResult>(ctx, c, [&](Conn& c2) -> Result<ImportResult> {
      auto existing = db::find_live_by_file_path(c2, record.filePath);
      if (!existing.ok()) return existing.error();
      if (*existing) {
        auto row = db::read_transcript(c2, **existing);
        if (!row.ok()) return row.error();
        // When the content differs, control falls through to the insert, and the older row stays
        // in place beside the new one.
        if (same_content(*row, file)) return ImportResult{**existing, true};
      }
      auto id = db::insert_transcript(c2, record);
      if (!id.ok()) return id.error();
      return ImportResult{*id, false};
    });
  });
  // Set after the whole call has succeeded, so a failed import leaves the record's id as it was.
  // For an unchanged file the id is in the result alone.
  if (r.ok() && !r->unchanged) record.id = r->id;
  return r;
}

}  // namespace library
