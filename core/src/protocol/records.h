// Every record of the engine protocol as the application holds it; their
// JSON writers and readers are in protocol/records_json.h.
//
// Fields are declared in the order the engine writes their keys; that order
// is also the order of a record's positional (array) form. Field names are
// the JSON keys.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "protocol/result.h"

namespace velmora {

using Json = nlohmann::ordered_json;

// ---------------------------------------------------------------------------
// Date-times

// A calendar date and time of day as written, together with the UTC offset
// it was written with (seconds east of UTC). Fields are local to that offset.
struct DateTime {
  int32_t year = 1970;
  uint32_t month = 1;       // 1..12
  uint32_t day = 1;         // 1..31
  uint32_t hour = 0;        // 0..23
  uint32_t minute = 0;      // 0..59
  uint32_t second = 0;      // 0..60; 60 is a leap second
  uint32_t nanosecond = 0;  // 0..999999999
  int32_t offset_seconds = 0;

  // Seconds since 1970-01-01T00:00:00Z (a leap second counts as :59).
  int64_t unix_seconds() const;
  // The same instant held at UTC, or at another offset.
  DateTime to_offset(int32_t offset_seconds) const;
  static DateTime from_unix(int64_t seconds, uint32_t nanosecond = 0, int32_t offset_seconds = 0);

  friend bool operator==(const DateTime&, const DateTime&) = default;
};

// None stands for "never set"; on the wire that is "0001-01-01T00:00:00Z".
using Timestamp = std::optional<DateTime>;

// ---------------------------------------------------------------------------
// Enumerations. Each has a wire name per value; the ones with Unknown (or
// Other, or Internal) read every name they don't know as that value.

enum class JobKind : uint8_t { Media, Import, Tldr, Unknown };  // missing key: Media

enum class JobState : uint8_t {  // missing key: Queued
  Queued,
  Confirm,
  Waiting,
  Running,
  Done,
  DoneWarning,  // "done-warning"
  Failed,
  Cancelled,
  Unknown,
};

enum class Stage : uint8_t {  // missing key: None
  None,                       // no stage: the empty string on the wire
  Model,
  Downloading,
  Converting,
  Transcribing,
  Saving,
  Summarizing,
  Unknown,
};

// "not_found", "invalid", "stale", "unknown_method", "internal"; every
// other code reads as Internal.
enum class ErrorCode : uint8_t { NotFound, Invalid, Stale, UnknownMethod, Internal };

// What a SourceTarget's value is. "url", "path"; any other text is Other,
// written back as "unknown".
enum class TargetKind : uint8_t { Url, Path, Other };

// The summary providers in their fixed order. No catch-all: an unknown name
// fails with "unknown variant `x`, expected one of `claude`, `codex`, ...".
enum class Provider : uint8_t { Claude, Codex, Grok, OpenCode, LmStudio, Ollama, LlamaCpp };

std::string_view wire_name(JobKind v);
std::string_view wire_name(JobState v);
std::string_view wire_name(Stage v);
std::string_view wire_name(ErrorCode v);
std::string_view wire_name(TargetKind v);
std::string_view wire_name(Provider v);
// "NotFound", "Invalid", "Stale", "UnknownMethod", "Internal".
std::string_view diagnostic_name(ErrorCode v);

// ---------------------------------------------------------------------------
// Records. "null: fails" is the rule unless a field says otherwise.

// The engine's settings. Defaulted: every field may be absent.
struct Settings {
  std::string model;          // speech-recognition model for new jobs
  std::string language;       // transcription language
  bool tldr = false;          // write TLDR summaries
  std::string tldrModel;      // "provider:model" for TLDRs
  std::string groupingModel;  // "provider:model" for grouping; not written when empty
  std::string tldrContext;    // "", "provider" or a token count; not written when empty
  std::string fileFormat;     // "", "md" or "txt"
  std::string folder;         // transcripts folder
  bool fileTimestamps = false;
  bool keepAudio = false;
  int64_t windowWidth = 0;
  int64_t windowHeight = 0;

  friend bool operator==(const Settings&, const Settings&) = default;
};

// A change of settings: only the present fields change. Null and a missing
// key both mean "unchanged". No window size.
struct Patch {
  std::optional<std::string> model;
  std::optional<std::string> language;
  std::optional<bool> tldr;
  std::optional<std::string> tldrModel;
  std::optional<std::string> groupingModel;
  std::optional<std::string> tldrContext;
  std::optional<std::string> fileFormat;
  std::optional<std::string> folder;
  std::optional<bool> fileTimestamps;
  std::optional<bool> keepAudio;

  friend bool operator==(const Patch&, const Patch&) = default;
};

// A job's question whether the local model may be reloaded with a larger
// context. Strict: both keys required; array form needs exactly 2 elements.
struct ContextRequest {
  uint64_t current = 0;    // tokens now ("usize")
  uint64_t requested = 0;  // tokens asked for ("usize")

  friend bool operator==(const ContextRequest&, const ContextRequest&) = default;
};

// The library transcript that already holds a job's input. Defaulted.
struct Existing {
  int64_t id = 0;
  std::string date;  // as the engine writes it; not parsed

  friend bool operator==(const Existing&, const Existing&) = default;
};

// One input in the engine's queue. Defaulted, 26 fields.
struct Job {
  int64_t id = 0;
  JobKind kind = JobKind::Media;
  std::string input;
  int64_t libraryId = 0;  // 0 while the job has no transcript
  Settings settings;      // null fails
  std::string label;
  JobState state = JobState::Queued;
  Stage stage = Stage::None;
  std::string title;
  std::string channel;
  double durationS = 0;
  int64_t pct = 0;
  double etaS = 0;
  std::string line;
  std::optional<ContextRequest> contextRequest;  // null: none; not written when none
  std::vector<float> peaks;                      // null: empty
  int64_t modelDone = 0;
  int64_t modelTotal = 0;
  std::vector<std::string> waitingFor;  // null: empty
  std::optional<Existing> existing;     // null: none; written as null when none
  std::string error;
  std::vector<std::string> details;  // null: empty
  std::string warning;
  bool retryTldr = false;
  Timestamp started;   // null, missing and the zero time: none
  Timestamp finished;  // likewise

  friend bool operator==(const Job&, const Job&) = default;
};

// The error of a failed response. Defaulted: missing code is Internal.
struct EngineError {
  ErrorCode code = ErrorCode::Internal;
  std::string message;

  friend bool operator==(const EngineError&, const EngineError&) = default;
};

// One external program the engine runs. Defaulted.
struct ToolStatus {
  std::string name;
  bool found = false;
  std::string path;  // empty when not found
  std::string hint;  // how to install it

  friend bool operator==(const ToolStatus&, const ToolStatus&) = default;
};

// One speech-recognition model. Defaulted; exactly these five keys.
struct ModelInfo {
  std::string alias;
  double sizeMB = 0;
  int64_t speed = 0;     // percent
  int64_t accuracy = 0;  // percent
  bool downloaded = false;

  friend bool operator==(const ModelInfo&, const ModelInfo&) = default;
};

// The answer to hello. Defaulted (a missing protocol reads as 0).
struct Hello {
  int64_t protocol = 0;
  std::string version;

  friend bool operator==(const Hello&, const Hello&) = default;
};

// The answer to prepareQuit. Strict; read only, no writer.
struct QuitCheck {
  bool running = false;

  friend bool operator==(const QuitCheck&, const QuitCheck&) = default;
};

// One library transcript as a row of the library list: the items of
// LibraryPage and the library part of every search hit. Defaulted, 10 fields.
struct SummaryView {
  int64_t id = 0;
  std::string title;
  std::string channel;
  std::string language;
  std::string source;      // link or file path
  std::string sourceKind;  // e.g. "file", "import", a link kind
  double durationS = 0;
  std::string transcribed;  // RFC 3339 text as the engine writes it, or empty
  bool hasTldr = false;
  std::string category;  // topic group, empty when not grouped

  friend bool operator==(const SummaryView&, const SummaryView&) = default;
};

// One library transcript as the command palette lists it: the answer to
// indexEntries. Defaulted, 6 fields.
struct IndexEntry {
  int64_t id = 0;
  std::string title;
  std::string channel;
  std::string tldr;
  std::string excerpt;
  std::string transcribed;

  friend bool operator==(const IndexEntry&, const IndexEntry&) = default;
};

// The answer to recent. Defaulted; items null: empty.
struct LibraryPage {
  int64_t total = 0;
  std::vector<SummaryView> items;

  friend bool operator==(const LibraryPage&, const LibraryPage&) = default;
};

// One term of a search query. Defaulted.
struct TermView {
  std::string text;
  bool exact = false;  // given in double quotes

  friend bool operator==(const TermView&, const TermView&) = default;
};

// One search hit. On the wire the summary's keys stand at the hit's own top
// level, followed by snippet and matches. Object form only.
struct HitView {
  SummaryView summary;
  std::string snippet;  // matches between U+0002 and U+0003, cuts as "…"
  int64_t matches = 0;

  friend bool operator==(const HitView&, const HitView&) = default;
};

// The answer to search. Defaulted; terms and hits null: empty.
struct SearchPage {
  int64_t total = 0;
  int64_t matched = 0;
  std::vector<TermView> terms;
  std::vector<HitView> hits;

  friend bool operator==(const SearchPage&, const SearchPage&) = default;
};

// One paragraph of a transcript. Defaulted; start time comes first.
struct Paragraph {
  double startS = 0;
  std::string text;

  friend bool operator==(const Paragraph&, const Paragraph&) = default;
};

// The answer to transcript. Defaulted, 16 fields; paragraphs null: empty.
struct TranscriptView {
  int64_t id = 0;
  std::string title;
  std::string source;
  std::string sourceKind;
  std::string channel;
  std::string uploaded;  // empty when unknown
  double durationS = 0;
  std::string language;
  std::string model;
  std::string transcribed;
  std::string filePath;
  bool timed = false;  // paragraphs carry real start times
  std::vector<Paragraph> paragraphs;
  std::string tldr;
  std::string tldrModel;
  bool youTube = false;

  friend bool operator==(const TranscriptView&, const TranscriptView&) = default;
};

// The answer to sourceTarget. Defaulted; a missing kind is Other.
struct SourceTarget {
  TargetKind kind = TargetKind::Other;
  std::string value;

  friend bool operator==(const SourceTarget&, const SourceTarget&) = default;
};

// The answer to exportText. Defaulted.
struct ExportView {
  std::string filename;
  std::string content;

  friend bool operator==(const ExportView&, const ExportView&) = default;
};

// The answer to categorize. Defaulted; categories null: empty.
struct CategorizeResult {
  int64_t categorized = 0;
  std::vector<std::string> categories;

  friend bool operator==(const CategorizeResult&, const CategorizeResult&) = default;
};

// One local language-model provider. Strict: all three keys required;
// models must be an array (null fails).
struct LocalProvider {
  Provider provider = Provider::Claude;
  std::vector<std::string> models;
  std::string detail;

  friend bool operator==(const LocalProvider&, const LocalProvider&) = default;
};

// "EngineError { code: Stale, message: \"text\" }": the form logged for a
// response the engine sent to a request it couldn't read.
std::string diagnostic_text(const EngineError& e);

// ---------------------------------------------------------------------------
// Library rows

// The held rows followed by each page row whose id is new, in page order; a
// row repeating an id (held or earlier on the page) is dropped, and held rows
// keep their places and contents.
std::vector<SummaryView> merge_by_id(std::vector<SummaryView> held, std::vector<SummaryView> page);
inline std::vector<SummaryView> merge_new_ids(std::vector<SummaryView> held, std::vector<SummaryView> page) {
  return merge_by_id(std::move(held), std::move(page));
}

}  // namespace velmora
