// Transcript files: the Markdown and plain-text layouts (rendered byte for
// byte), reading either layout back leniently, TLDR side files, and the
// classification of queued inputs as links, media files or imports.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/errors.h"
#include "base/json/encoder.h"
#include "base/result.h"

namespace transcriptfile {

using Nanos = std::chrono::nanoseconds;

// A point in time together with the UTC offset it is held in (the engine's
// one time type, shared with the JSON writer).
using ZonedTime = base::json::Time;

// Calendar date of the time in its own offset, "%Y-%m-%d".
std::string date_text(const ZonedTime& t);
// The instant in the local time zone (offset in force at that instant).
ZonedTime to_local(std::chrono::sys_time<Nanos> instant);
ZonedTime now_local();

// One paragraph of a transcript: its text and its offset in the media.
struct Paragraph {
  std::string text;
  Nanos start{0};
  bool operator==(const Paragraph&) const = default;
};

// The metadata fields a transcript file carries.
struct Metadata {
  std::string title;
  std::string source;
  std::string channel;
  std::string uploaded;
  Nanos duration{0};
  std::string language;
  std::string model;
  std::optional<ZonedTime> transcribed;
};

// What reading a transcript file gives.
struct TranscriptFile : Metadata {
  std::string text;  // paragraph texts joined by "\n\n"
  std::vector<Paragraph> paragraphs;
  bool timed = false;  // every paragraph carried a timestamp
  const Metadata& metadata() const { return *this; }
};

// ---- Rendering -------------------------------------------------------------

// "HH:MM:SS" with every part at least two digits (hours may grow).
std::string format_clock(uint64_t seconds);

// Present metadata pairs in their fixed order (Source, Channel, Uploaded,
// Duration, Language, Model, Transcribed).
std::vector<std::pair<std::string, std::string>> metadata_lines(const Metadata& m);

// Whole file texts. Line breaks inside the title or a metadata value are
// written as blanks so that the file keeps one line per field.
std::string render_markdown(const Metadata& m, const std::vector<Paragraph>& paragraphs, bool timestamps);
std::string render_text(const Metadata& m, const std::vector<Paragraph>& paragraphs, bool timestamps);
inline std::string render_plain(const Metadata& m, const std::vector<Paragraph>& paragraphs, bool timestamps) {
  return render_text(m, paragraphs, timestamps);
}

// ---- Reading ---------------------------------------------------------------

// Reads the open file `fd` (consumed and closed in every case); `path` only
// decides the layout (".md", ASCII case ignored, is Markdown; anything else
// plain text).
base::Result<TranscriptFile> read_transcript_file(int fd, const std::string& path);
// Opens the path first; an open failure is the path error "open".
base::Result<TranscriptFile> read_transcript_file(const std::string& path);
// The most a transcript file for import may hold; no real transcript comes
// near it.
inline constexpr int64_t max_import_bytes = int64_t(64) << 20;
// Reads a file dropped for import. Only a regular file is read (checked on
// the opened descriptor, which is opened without blocking, so a named pipe
// or a device cannot hold the job), at most max_bytes of it, in chunks that
// stop once the context is done ("context canceled"). Other refusals read
// "cannot read input: ..." and name the path.
base::Result<TranscriptFile> read_import_file(const base::Context& ctx, const std::string& path,
                                              int64_t max_bytes = max_import_bytes);
// Parses file content that is already in memory.
base::Result<TranscriptFile> parse_transcript(std::string_view content, const std::string& path);

// Extension of the last element from its last dot on (".md", "." for a
// trailing dot); empty without a dot or an ordinary last element.
std::string file_ext(std::string_view path);
// ".txt" or ".md" in any letter case.
bool has_transcript_ext(std::string_view path);
// Seconds of "H:MM:SS" (any hour digits, blanks after colons allowed); 0 when
// unreadable, overflowing or not positive.
int64_t parse_clock(std::string_view text);
// A signed integer at the start (after white space) and the rest after it.
std::optional<std::pair<int64_t, std::string_view>> scan_int(std::string_view text);

struct Date {
  int year = 0;
  int month = 0;
  int day = 0;
  bool operator==(const Date&) const = default;
};
// Exactly "YYYY-MM-DD" and a valid proleptic Gregorian date.
std::optional<Date> parse_date(std::string_view text);
// 12:00 local time that day (earlier instant when it falls twice; 13:00 when
// noon does not exist; nothing when neither does).
std::optional<ZonedTime> noon_local(const Date& d);

// ---- TLDR side files -------------------------------------------------------

// talk.md / talk.TXT -> talk.tldr.md; any other extension: path + ".tldr.md".
std::string tldr_path(std::string_view transcript_path);
// "# <title> — TLDR", Source/Channel/Duration pairs, the trimmed TLDR text.
std::string render_tldr(const Metadata& m, std::string_view tldr);
// Whether the path ends in .tldr.md or .tldr-<digits>.md (any case).
bool is_tldr_name(std::string_view path);

inline std::string tldr_side_path(std::string_view transcript_path) { return tldr_path(transcript_path); }
inline std::string render_tldr_file(const Metadata& m, std::string_view tldr) { return render_tldr(m, tldr); }

// ---- Classifying inputs ----------------------------------------------------

// The job kind an accepted input becomes; None for a refused input.
enum class InputKind { None, Media, Import };
// "media", "import", "" for None.
std::string_view input_kind_text(InputKind k);

struct Classified {
  std::string input;  // the link unchanged, or the absolute cleaned path
  InputKind kind = InputKind::None;
  std::string refusal;  // empty when accepted
};

// A web link is media; otherwise a path made absolute: TLDR side files are
// refused ("Already a TLDR"), folders too ("Folders aren't supported");
// .txt/.md files are imports and everything else media.
Classified classify_input(std::string_view text);

}  // namespace transcriptfile
