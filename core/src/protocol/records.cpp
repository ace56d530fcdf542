/*
 * Converts protocol records and enumerations between JSON values and C++ structs, and merges
 * library rows by id. Reading is table driven: a record has an array of fields, each pairing a
 * JSON key with a small reader function, and one generic routine walks that table for both the
 * object and the array form. The first fault stops a read and is passed outward as text, so a
 * caller gets a complete record or an error. Writers add keys one at a time to an ordered object,
 * which makes the order of their statements the order on the wire. Enumerations go through name
 * tables indexed by enumerator value, shared by both directions.
 */
#include "protocol/records.h"
#include "protocol/records_json.h"

#include <array>
#include <bitset>
#include <cmath>
#include <unordered_set>

#include <fmt/format.h>

#include "protocol/rfc3339.h"

namespace velmora {

// ---------------------------------------------------------------------------
// Enumerations

namespace {

// The position of a name is the numeric value of its enumerator, here and in the tables below.
// Inserting or reordering an enumerator without the same change here would shift the names that
// follow it, in reading and writing alike.
constexpr std::array<std::string_view, 4> job_kind_names = {"media", "import", "tldr", "unknown"};
constexpr std::array<std::string_view, 9> job_state_names = {"queued",       "confirm", "waiting",   "running", "done",
                                                             "done-warning", "failed",  "cancelled", "unknown"};
// The empty name at index 0 belongs to Stage::None, so an empty string reads as None and doesn't
// fall through to Unknown.
constexpr std::array<std::string_view, 8> stage_names = {
    "", "model", "downloading", "converting", "transcribing", "saving", "summarizing", "unknown"};
constexpr std::array<std::string_view, 5> error_code_names = {"not_found", "invalid", "stale", "unknown_method",
                                                              "internal"};
// Used for diagnostic text only and never matched on reading. It needs the same order as the wire
// names above because both are indexed by ErrorCode.
constexpr std::array<std::string_view, 5> error_code_diagnostic = {"NotFound", "Invalid", "Stale", "UnknownMethod",
                                                                   "Internal"};
// Other reads from any text but is written as "unknown"; only the first two
// names are matched.
constexpr std::array<std::string_view, 3> target_kind_names = {"url", "path", "unknown"};
constexpr std::array<std::string_view, 7> provider_names = {"claude",   "codex",  "grok",    "opencode",
                                                            "lmstudio", "ollama", "llamacpp"};

// Looks the name up by the enumerator's number. A value outside the table, possible after a cast,
// gives "unknown" instead of reading past the array.
template <class E, std::size_t N>
std::string_view name_of(const std::array<std::string_view, N>& names, E v) {
  auto i = static_cast<std::size_t>(v);
  return i < N ? names[i] : std::string_view("unknown");
}

// The enumeration rule: a string names the value; so does the only key of a
// one-key object, whose value must be null. `matched` is how many leading
// names can be met (the rest are written but never read back by name).
template <class E, std::size_t N>
Result<E> read_enum(const Json& v, const std::array<std::string_view, N>& names, std::size_t matched,
                    std::optional<E> catch_all) {
  // The index of the matching name is cast straight to the enumerator: "done-warning" is found at
  // index 5 of the job states, which is JobState::DoneWarning. Matching is exact, including case.
  auto resolve = [&](std::string_view name) -> Result<E> {
    for (std::size_t i = 0; i < matched; ++i) {
      if (names[i] == name) return static_cast<E>(i);
    }
    // With a catch-all an unknown name is not an error. Without one the error lists just the names
    // that can be matched.
    if (catch_all) return *catch_all;
    return fail(unknown_variant(name, names.data(), matched));
  };
  if (v.is_string()) return resolve(v.get_ref<const Json::string_t&>());
  if (v.is_object()) {
    // An empty object fails here too, so begin() below always has an entry to point at.
    if (v.size() != 1) return fail(invalid_value(v, "map with a single key"));
    auto it = v.begin();
    // The key is resolved before the value is looked at, so an unknown provider name is reported
    // ahead of a bad value. A catch-all excuses only the name: {"other":null} reads as
    // JobKind::Unknown, while {"other":1} still fails because 1 is not null.
    auto r = resolve(it.key());
    if (!r) return r;
    if (!it.value().is_null()) return fail(invalid_type(it.value(), "unit"));
    return r;
  }
  // Null ends up here and fails, even for enumerations with a catch-all. A record's default
  // applies to an absent key, not to a null one.
  return fail(invalid_type(v, "string or map"));
}

}  // namespace

std::string_view wire_name(JobKind v) { return name_of(job_kind_names, v); }
std::string_view wire_name(JobState v) { return name_of(job_state_names, v); }
std::string_view wire_name(Stage v) { return name_of(stage_names, v); }
std::string_view wire_name(ErrorCode v) { return name_of(error_code_names, v); }
std::string_view wire_name(TargetKind v) { return name_of(target_kind_names, v); }
std::string_view wire_name(Provider v) { return name_of(provider_names, v); }
std::string_view diagnostic_name(ErrorCode v) { return name_of(error_code_diagnostic, v); }

Result<JobKind> read_job_kind(const Json& v) {
  return read_enum<JobKind>(v, job_kind_names, job_kind_names.size(), JobKind::Unknown);
}
Result<JobState> read_job_state(const Json& v) {
  return read_enum<JobState>(v, job_state_names, job_state_names.size(), JobState::Unknown);
}
Result<Stage> read_stage(const Json& v) { return read_enum<Stage>(v, stage_names, stage_names.size(), Stage::Unknown); }
// Internal is both a listed name and the catch-all, so "internal" and an unlisted code can't be
// told apart after reading.
Result<ErrorCode> read_error_code(const Json& v) {
  return read_enum<ErrorCode>(v, error_code_names, error_code_names.size(), ErrorCode::Internal);
}
// The text "unknown" isn't matched by name; it reaches Other through the catch-all, and Other's
// index 2 is what writes it back as "unknown".
Result<TargetKind> read_target_kind(const Json& v) {
  return read_enum<TargetKind>(v, target_kind_names, 2, TargetKind::Other);
}
// No catch-all, so an unlisted name is an error that fails the whole LocalProvider holding it.
Result<Provider> read_provider(const Json& v) {
  return read_enum<Provider>(v, provider_names, provider_names.size(), std::nullopt);
}

Result<Timestamp> read_timestamp(const Json& v) {
  if (v.is_null()) return Timestamp{};
  if (!v.is_string()) return fail(invalid_type(v, "a string"));
  const auto& text = v.get_ref<const Json::string_t&>();
  // Parsing comes before the test for the zero date, so malformed text that merely starts with
  // that date is still refused.
  auto t = parse_rfc3339(text);
  if (!t) return fail(t.error());
  // Compares the date as written, not the instant. A valid time on that day, whatever its hour or
  // offset, becomes "none".
  if (text.size() >= 10 && std::string_view(text).starts_with("0001-01-01")) return Timestamp{};
  return Timestamp{*t};
}

Result<Unit> read_unit(const Json& v) {
  if (!v.is_null()) return fail(invalid_type(v, "unit"));
  return Unit{};
}

// Leaves out the second argument that LIST passes below, so null is refused here instead of
// reading as an empty list.
Result<std::vector<std::string>> read_text_list(const Json& v) { return read_list<std::string>(v); }

// Borrows the quoting and escaping of describe_value, whose text for a string starts with "string
// ". Those 7 characters are cut off, so the message a"b comes out as "a\"b" with its quotes. A
// change to that prefix must be matched by the 7 here. Doubled braces are how fmt prints single
// ones.
std::string diagnostic_text(const EngineError& e) {
  std::string quoted = describe_value(Json(e.message));  // string "…"
  return fmt::format("EngineError {{ code: {}, message: {} }}", diagnostic_name(e.code),
                     std::string_view(quoted).substr(7));
}

// ---------------------------------------------------------------------------
// Record reading

namespace {

using Fault = std::optional<std::string>;

// One row of a record's table. The reader is a plain function pointer, so only lambdas without
// captures fit; it stores the value in the record and returns an empty Fault on success.
template <class R>
struct Field {
  std::string_view key;
  Fault (*read)(R&, const Json&);
};

// Joins a value reader to a field: on failure the target stays untouched and the error text is
// handed on, otherwise the value is moved in.
template <class T>
Fault take(T& into, Result<T> r) {
  if (!r) return r.error();
  into = std::move(r).value();
  return std::nullopt;
}

// Null clears the field and counts as success, which makes a null key equal to a missing one.
// Other values go to the reader, and its error is returned unchanged.
template <class T>
Fault take_optional(std::optional<T>& into, const Json& v, Result<T> (*read)(const Json&)) {
  if (v.is_null()) {
    into.reset();
    return std::nullopt;
  }
  auto r = read(v);
  if (!r) return r.error();
  into = std::move(r).value();
  return std::nullopt;
}

// Decides what absent fields mean: Defaulted keeps the struct's initial values, Strict makes them
// an error. Null is unaffected by this choice and is left to each field's reader.
enum class Kind { Defaulted, Strict };

// One record from the keyed form (object) or the positional form (array).
template <class R, std::size_t N>
Result<R> read_record(const Json& v, const std::array<Field<R>, N>& fields, std::string_view name,
                      Kind kind = Kind::Defaulted) {
  if (v.is_object()) {
    // Starts from the struct's member initializers, which are therefore the defaults for absent
    // keys, such as JobKind::Media for a job without a kind.
    R r{};
    std::bitset<N> seen;
    for (auto it = v.begin(); it != v.end(); ++it) {
      const std::string& key = it.key();
      std::size_t i = 0;
      while (i < N && fields[i].key != key) ++i;
      // Unknown keys are skipped without looking at their values. read_hit_view depends on this
      // when it passes a whole hit to the SummaryView reader.
      if (i == N) continue;
      if (seen[i]) return fail(duplicate_field(key));
      seen[i] = true;
      // Values are read in the order the keys stand in the object, so with two bad values the one
      // written first is reported.
      if (auto fault = fields[i].read(r, it.value())) return fail(std::move(*fault));
    }
    // Runs after the present values were read, so a bad value wins over a missing key. Missing
    // keys are reported in table order: an empty object read as ContextRequest gives "missing
    // field `current`".
    if (kind == Kind::Strict) {
      for (std::size_t i = 0; i < N; ++i) {
        if (!seen[i]) return fail(missing_field(fields[i].key));
      }
    }
    return r;
  }
  if (v.is_array()) {
    R r{};
    const std::size_t count = v.size();
    // Elements are matched to fields by table position. For a Hello, [3] sets protocol to 3 and
    // leaves version empty. Null can't be used to skip a position unless that field's reader
    // accepts it.
    for (std::size_t i = 0; i < N && i < count; ++i) {
      if (auto fault = fields[i].read(r, v[i])) return fail(std::move(*fault));
    }
    // The length is judged after the elements were read, so a bad element is reported first. For
    // ContextRequest, [5] gives "invalid length 1, expected struct ContextRequest with 2
    // elements".
    if (count < N && kind == Kind::Strict) {
      return fail(invalid_length(count, fmt::format("struct {} with {} element{}", name, N, N == 1 ? "" : "s")));
    }
    // Applies to both kinds. Surplus elements aren't read, but unlike unknown object keys they are
    // an error: [1,"a",2] as a Hello gives "invalid length 3, expected fewer elements in array".
    if (count > N) return fail(invalid_length(count, "fewer elements in array"));
    return r;
  }
  // Null also lands here, which is why a null settings value fails a job although a missing one
  // gives default settings.
  return fail(invalid_type(v, fmt::format("struct {}", name)));
}

// Builds one table row. #key turns the member's name into the JSON key, so renaming a member also
// renames its key for reading, while the writers below spell theirs out separately. The expression
// can use only r, v and names visible at namespace scope.
#define FIELD(R, key, expr)                                  \
  Field<R> {                                                 \
#key, [](R & r, const Json& v) -> Fault { return expr; } \
  }
#define TEXT(R, key) FIELD(R, key, take(r.key, read_text(v)))
#define FLAG(R, key) FIELD(R, key, take(r.key, read_flag(v)))
#define I64(R, key) FIELD(R, key, take(r.key, read_i64(v)))
#define F64(R, key) FIELD(R, key, take(r.key, read_f64(v)))
// The true lets null read as an empty list; LocalProvider avoids this macro for that reason.
#define LIST(R, key, T) FIELD(R, key, take(r.key, read_list<T>(v, true)))
// fn must take the JSON value as its only parameter to fit take_optional's function pointer.
#define OPTIONAL(R, key, fn) FIELD(R, key, take_optional(r.key, v, fn))

Result<std::string> read_optional_text_value(const Json& v) { return read_text(v); }
Result<bool> read_optional_flag_value(const Json& v) { return read_flag(v); }

// Row order is the array form, so swapping two rows of the same type, such as model and language,
// would silently exchange their values there. The array size must equal the number of rows: a
// larger one leaves a row with an empty key and a null reader, which read_record would call.
const std::array<Field<Settings>, 12> settings_fields = {
    TEXT(Settings, model),      TEXT(Settings, language),      FLAG(Settings, tldr),
    TEXT(Settings, tldrModel),  TEXT(Settings, groupingModel), TEXT(Settings, tldrContext),
    TEXT(Settings, fileFormat), TEXT(Settings, folder),        FLAG(Settings, fileTimestamps),
    FLAG(Settings, keepAudio),  I64(Settings, windowWidth),    I64(Settings, windowHeight),
};

// No window size rows, so those keys in an object are skipped as unknown.
const std::array<Field<Patch>, 10> patch_fields = {
    OPTIONAL(Patch, model, read_optional_text_value),          OPTIONAL(Patch, language, read_optional_text_value),
    OPTIONAL(Patch, tldr, read_optional_flag_value),           OPTIONAL(Patch, tldrModel, read_optional_text_value),
    OPTIONAL(Patch, groupingModel, read_optional_text_value),  OPTIONAL(Patch, tldrContext, read_optional_text_value),
    OPTIONAL(Patch, fileFormat, read_optional_text_value),     OPTIONAL(Patch, folder, read_optional_text_value),
    OPTIONAL(Patch, fileTimestamps, read_optional_flag_value), OPTIONAL(Patch, keepAudio, read_optional_flag_value),
};

// The "usize" argument only changes the wording of the error; the value is still read as 64-bit
// unsigned.
const std::array<Field<ContextRequest>, 2> context_request_fields = {
    FIELD(ContextRequest, current, take(r.current, read_u64(v, "usize"))),
    FIELD(ContextRequest, requested, take(r.requested, read_u64(v, "usize"))),
};

const std::array<Field<Existing>, 2> existing_fields = {I64(Existing, id), TEXT(Existing, date)};

// Nested records bring their own rules into this defaulted one. An incomplete contextRequest, say
// {"current":1}, fails the whole job because that record is strict, whereas an incomplete existing
// is filled with defaults.
const std::array<Field<Job>, 26> job_fields = {
    I64(Job, id),
    FIELD(Job, kind, take(r.kind, read_job_kind(v))),
    TEXT(Job, input),
    I64(Job, libraryId),
    FIELD(Job, settings, take(r.settings, read_settings(v))),
    TEXT(Job, label),
    FIELD(Job, state, take(r.state, read_job_state(v))),
    FIELD(Job, stage, take(r.stage, read_stage(v))),
    TEXT(Job, title),
    TEXT(Job, channel),
    F64(Job, durationS),
    I64(Job, pct),
    F64(Job, etaS),
    TEXT(Job, line),
    OPTIONAL(Job, contextRequest, read_context_request),
    LIST(Job, peaks, float),
    I64(Job, modelDone),
    I64(Job, modelTotal),
    LIST(Job, waitingFor, std::string),
    OPTIONAL(Job, existing, read_existing),
    TEXT(Job, error),
    LIST(Job, details, std::string),
    TEXT(Job, warning),
    FLAG(Job, retryTldr),
    FIELD(Job, started, take(r.started, read_timestamp(v))),
    FIELD(Job, finished, take(r.finished, read_timestamp(v))),
};

// A missing code and an unlisted one both give Internal, the first through the struct's default
// and the second through the catch-all.
const std::array<Field<EngineError>, 2> engine_error_fields = {
    FIELD(EngineError, code, take(r.code, read_error_code(v))),
    TEXT(EngineError, message),
};

const std::array<Field<ToolStatus>, 4> tool_status_fields = {TEXT(ToolStatus, name), FLAG(ToolStatus, found),
                                                             TEXT(ToolStatus, path), TEXT(ToolStatus, hint)};

const std::array<Field<ModelInfo>, 5> model_info_fields = {TEXT(ModelInfo, alias), F64(ModelInfo, sizeMB),
                                                           I64(ModelInfo, speed), I64(ModelInfo, accuracy),
                                                           FLAG(ModelInfo, downloaded)};

const std::array<Field<Hello>, 2> hello_fields = {I64(Hello, protocol), TEXT(Hello, version)};

const std::array<Field<QuitCheck>, 1> quit_check_fields = {FLAG(QuitCheck, running)};

// Also reads the library part of a search hit, so a row added here is picked up from hits as well.
const std::array<Field<SummaryView>, 10> summary_view_fields = {
    I64(SummaryView, id),        TEXT(SummaryView, title),       TEXT(SummaryView, channel),
    TEXT(SummaryView, language), TEXT(SummaryView, source),      TEXT(SummaryView, sourceKind),
    F64(SummaryView, durationS), TEXT(SummaryView, transcribed), FLAG(SummaryView, hasTldr),
    TEXT(SummaryView, category),
};

const std::array<Field<IndexEntry>, 6> index_entry_fields = {
    I64(IndexEntry, id),    TEXT(IndexEntry, title),   TEXT(IndexEntry, channel),
    TEXT(IndexEntry, tldr), TEXT(IndexEntry, excerpt), TEXT(IndexEntry, transcribed),
};

const std::array<Field<LibraryPage>, 2> library_page_fields = {I64(LibraryPage, total),
                                                               LIST(LibraryPage, items, SummaryView)};

const std::array<Field<TermView>, 2> term_view_fields = {TEXT(TermView, text), FLAG(TermView, exact)};

const std::array<Field<SearchPage>, 4> search_page_fields = {I64(SearchPage, total), I64(SearchPage, matched),
                                                             LIST(SearchPage, terms, TermView),
                                                             LIST(SearchPage, hits, HitView)};

const std::array<Field<Paragraph>, 2> paragraph_fields = {F64(Paragraph, startS), TEXT(Paragraph, text)};

const std::array<Field<TranscriptView>, 16> transcript_view_fields = {
    I64(TranscriptView, id),
    TEXT(TranscriptView, title),
    TEXT(TranscriptView, source),
    TEXT(TranscriptView, sourceKind),
    TEXT(TranscriptView, channel),
    TEXT(TranscriptView, uploaded),
    F64(TranscriptView, durationS),
    TEXT(TranscriptView, language),
    TEXT(TranscriptView, model),
    TEXT(TranscriptView, transcribed),
    TEXT(TranscriptView, filePath),
    FLAG(TranscriptView, timed),
    LIST(TranscriptView, paragraphs, Paragraph),
    TEXT(TranscriptView, tldr),
    TEXT(TranscriptView, tldrModel),
    FLAG(TranscriptView, youTube),
};

const std::array<Field<SourceTarget>, 2> source_target_fields = {
    FIELD(SourceTarget, kind, take(r.kind, read_target_kind(v))),
    TEXT(SourceTarget, value),
};

const std::array<Field<ExportView>, 2> export_view_fields = {TEXT(ExportView, filename), TEXT(ExportView, content)};

const std::array<Field<CategorizeResult>, 2> categorize_result_fields = {
    I64(CategorizeResult, categorized), LIST(CategorizeResult, categories, std::string)};

// A strict record: its list takes no null.
const std::array<Field<LocalProvider>, 3> local_provider_fields = {
    FIELD(LocalProvider, provider, take(r.provider, read_provider(v))),
    FIELD(LocalProvider, models, take(r.models, read_list<std::string>(v))),
    TEXT(LocalProvider, detail),
};

#undef FIELD
#undef TEXT
#undef FLAG
#undef I64
#undef F64
#undef LIST
#undef OPTIONAL

}  // namespace

Result<Settings> read_settings(const Json& v) { return read_record(v, settings_fields, "Settings"); }
Result<Patch> read_patch(const Json& v) { return read_record(v, patch_fields, "Patch"); }
Result<ContextRequest> read_context_request(const Json& v) {
  return read_record(v, context_request_fields, "ContextRequest", Kind::Strict);
}
Result<Existing> read_existing(const Json& v) { return read_record(v, existing_fields, "Existing"); }
Result<Job> read_job(const Json& v) { return read_record(v, job_fields, "Job"); }
Result<EngineError> read_engine_error(const Json& v) { return read_record(v, engine_error_fields, "EngineError"); }
Result<ToolStatus> read_tool_status(const Json& v) { return read_record(v, tool_status_fields, "ToolStatus"); }
Result<ModelInfo> read_model_info(const Json& v) { return read_record(v, model_info_fields, "ModelInfo"); }
Result<Hello> read_hello(const Json& v) { return read_record(v, hello_fields, "Hello"); }
// Strict, so an empty object is an error and is not taken as "not running".
Result<QuitCheck> read_quit_check(const Json& v) {
  return read_record(v, quit_check_fields, "QuitCheck", Kind::Strict);
}
Result<SummaryView> read_summary_view(const Json& v) { return read_record(v, summary_view_fields, "SummaryView"); }
Result<IndexEntry> read_index_entry(const Json& v) { return read_record(v, index_entry_fields, "IndexEntry"); }
Result<LibraryPage> read_library_page(const Json& v) { return read_record(v, library_page_fields, "LibraryPage"); }
Result<TermView> read_term_view(const Json& v) { return read_record(v, term_view_fields, "TermView"); }
Result<SearchPage> read_search_page(const Json& v) { return read_record(v, search_page_fields, "SearchPage"); }
Result<Paragraph> read_paragraph(const Json& v) { return read_record(v, paragraph_fields, "Paragraph"); }
Result<TranscriptView> read_transcript_view(const Json& v) {
  return read_record(v, transcript_view_fields, "TranscriptView");
}
Result<SourceTarget> read_source_target(const Json& v) { return read_record(v, source_target_fields, "SourceTarget"); }
Result<ExportView> read_export_view(const Json& v) { return read_record(v, export_view_fields, "ExportView"); }
Result<CategorizeResult> read_categorize_result(const Json& v) {
  return read_record(v, categorize_result_fields, "CategorizeResult");
}
Result<LocalProvider> read_local_provider(const Json& v) {
  return read_record(v, local_provider_fields, "LocalProvider", Kind::Strict);
}

// A hit's own two keys are read first, wherever they stand; the remaining
// keys are the library row's.
Result<HitView> read_hit_view(const Json& v) {
  // The array form is refused because a hit mixes the fields of two structs and has no table of
  // its own.
  if (!v.is_object()) return fail(invalid_type(v, "struct HitView"));
  HitView hit;
  // Other keys are passed over here and left to the summary reader. A missing snippet or matches
  // keeps its default, while null fails in the value reader.
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (it.key() == "snippet") {
      auto r = read_text(it.value());
      if (!r) return fail(r.error());
      hit.snippet = std::move(r).value();
    } else if (it.key() == "matches") {
      auto r = read_i64(it.value());
      if (!r) return fail(r.error());
      hit.matches = *r;
    }
  }
  // Gets the whole object again; snippet and matches are unknown keys to it and are ignored.
  // Adding a SummaryView field with either name would make both readers claim the same key.
  auto summary = read_summary_view(v);
  if (!summary) return fail(summary.error());
  hit.summary = std::move(summary).value();
  return hit;
}

// ---------------------------------------------------------------------------
// Writers

namespace {

// JSON has no form for NaN or infinity, and the library would print them as null, which the number
// readers refuse. They are written as 0.0 instead, so a peak that read_f32 turned into infinity
// goes out as 0.0.
Json number(double v) { return std::isfinite(v) ? Json(v) : Json(0.0); }

Json text(std::string_view v) { return Json(std::string(v)); }

// Adds to an object the caller has created, so the same keys serve a plain row and the top level
// of a hit.
void put_summary(Json& out, const SummaryView& v) {
  out["id"] = v.id;
  out["title"] = v.title;
  out["channel"] = v.channel;
  out["language"] = v.language;
  out["source"] = v.source;
  out["sourceKind"] = v.sourceKind;
  out["durationS"] = number(v.durationS);
  out["transcribed"] = v.transcribed;
  out["hasTldr"] = v.hasTldr;
  out["category"] = v.category;
}

}  // namespace

Json write_json(JobKind v) { return text(wire_name(v)); }
// Unknown doesn't remember the text it was read from: a state "paused" would be read as Unknown
// and written as "unknown".
Json write_json(JobState v) { return text(wire_name(v)); }
Json write_json(Stage v) { return text(wire_name(v)); }
Json write_json(ErrorCode v) { return text(wire_name(v)); }
Json write_json(TargetKind v) { return text(wire_name(v)); }
Json write_json(Provider v) { return text(wire_name(v)); }

// None is written as the zero time, which read_timestamp turns back into none, so the absence
// survives a round trip.
Json write_json(const Timestamp& v) { return v ? Json(format_rfc3339(*v)) : text(zero_time_text); }

Json write_json(const Settings& v) {
  Json out = Json::object();
  out["model"] = v.model;
  out["language"] = v.language;
  out["tldr"] = v.tldr;
  out["tldrModel"] = v.tldrModel;
  // Left out when empty, like tldrContext below. Reading gives the same record back, since an
  // absent key defaults to an empty string.
  if (!v.groupingModel.empty()) out["groupingModel"] = v.groupingModel;
  if (!v.tldrContext.empty()) out["tldrContext"] = v.tldrContext;
  out["fileFormat"] = v.fileFormat;
  out["folder"] = v.folder;
  out["fileTimestamps"] = v.fileTimestamps;
  out["keepAudio"] = v.keepAudio;
  out["windowWidth"] = v.windowWidth;
  out["windowHeight"] = v.windowHeight;
  return out;
}

// Tests whether a value is present, not whether it is empty. A patch with tldrContext set to ""
// writes the key and so can clear the setting, and tldr set to false is written as well.
Json write_json(const Patch& v) {
  Json out = Json::object();
  if (v.model) out["model"] = *v.model;
  if (v.language) out["language"] = *v.language;
  if (v.tldr) out["tldr"] = *v.tldr;
  if (v.tldrModel) out["tldrModel"] = *v.tldrModel;
  if (v.groupingModel) out["groupingModel"] = *v.groupingModel;
  if (v.tldrContext) out["tldrContext"] = *v.tldrContext;
  if (v.fileFormat) out["fileFormat"] = *v.fileFormat;
  if (v.folder) out["folder"] = *v.folder;
  if (v.fileTimestamps) out["fileTimestamps"] = *v.fileTimestamps;
  if (v.keepAudio) out["keepAudio"] = *v.keepAudio;
  return out;
}

Json write_json(const ContextRequest& v) {
  Json out = Json::object();
  out["current"] = v.current;
  out["requested"] = v.requested;
  return out;
}

Json write_json(const Existing& v) {
  Json out = Json::object();
  out["id"] = v.id;
  out["date"] = v.date;
  return out;
}

Json write_json(const Job& v) {
  Json out = Json::object();
  out["id"] = v.id;
  out["kind"] = write_json(v.kind);
  out["input"] = v.input;
  out["libraryId"] = v.libraryId;
  out["settings"] = write_json(v.settings);
  out["label"] = v.label;
  out["state"] = write_json(v.state);
  out["stage"] = write_json(v.stage);
  out["title"] = v.title;
  out["channel"] = v.channel;
  out["durationS"] = number(v.durationS);
  out["pct"] = v.pct;
  out["etaS"] = number(v.etaS);
  out["line"] = v.line;
  // Omitted when none, while existing below is written as null. The reader takes both forms as
  // none.
  if (v.contextRequest) out["contextRequest"] = write_json(*v.contextRequest);
  Json peaks = Json::array();
  // Elements are converted one by one so that each passes the finite check. Widening to double is
  // exact: 0.1f is held as about 0.10000000149, and rounding that to the nearest float gives 0.1f
  // again.
  for (float p : v.peaks) peaks.push_back(number(static_cast<double>(p)));
  out["peaks"] = std::move(peaks);
  out["modelDone"] = v.modelDone;
  out["modelTotal"] = v.modelTotal;
  out["waitingFor"] = v.waitingFor;
  out["existing"] = v.existing ? write_json(*v.existing) : Json(nullptr);
  out["error"] = v.error;
  out["details"] = v.details;
  out["warning"] = v.warning;
  out["retryTldr"] = v.retryTldr;
  out["started"] = write_json(v.started);
  out["finished"] = write_json(v.finished);
  return out;
}

Json write_json(const EngineError& v) {
  Json out = Json::object();
  out["code"] = write_json(v.code);
  out["message"] = v.message;
  return out;
}

Json write_json(const ToolStatus& v) {
  Json out = Json::object();
  out["name"] = v.name;
  out["found"] = v.found;
  out["path"] = v.path;
  out["hint"] = v.hint;
  return out;
}

Json write_json(const ModelInfo& v) {
  Json out = Json::object();
  out["alias"] = v.alias;
  out["sizeMB"] = number(v.sizeMB);
  out["speed"] = v.speed;
  out["accuracy"] = v.accuracy;
  out["downloaded"] = v.downloaded;
  return out;
}

Json write_json(const Hello& v) {
  Json out = Json::object();
  out["protocol"] = v.protocol;
  out["version"] = v.version;
  return out;
}

Json write_json(const SummaryView& v) {
  Json out = Json::object();
  put_summary(out, v);
  return out;
}

Json write_json(const IndexEntry& v) {
  Json out = Json::object();
  out["id"] = v.id;
  out["title"] = v.title;
  out["channel"] = v.channel;
  out["tldr"] = v.tldr;
  out["excerpt"] = v.excerpt;
  out["transcribed"] = v.transcribed;
  return out;
}

Json write_json(const LibraryPage& v) {
  Json out = Json::object();
  out["total"] = v.total;
  out["items"] = write_json(v.items);
  return out;
}

Json write_json(const TermView& v) {
  Json out = Json::object();
  out["text"] = v.text;
  out["exact"] = v.exact;
  return out;
}

// The summary goes first so that its keys come before snippet and matches in the ordered output.
Json write_json(const HitView& v) {
  Json out = Json::object();
  put_summary(out, v.summary);
  out["snippet"] = v.snippet;
  out["matches"] = v.matches;
  return out;
}

Json write_json(const SearchPage& v) {
  Json out = Json::object();
  out["total"] = v.total;
  out["matched"] = v.matched;
  out["terms"] = write_json(v.terms);
  out["hits"] = write_json(v.hits);
  return out;
}

Json write_json(const Paragraph& v) {
  Json out = Json::object();
  out["startS"] = number(v.startS);
  out["text"] = v.text;
  return out;
}

Json write_json(const TranscriptView& v) {
  Json out = Json::object();
  out["id"] = v.id;
  out["title"] = v.title;
  out["source"] = v.source;
  out["sourceKind"] = v.sourceKind;
  out["channel"] = v.channel;
  out["uploaded"] = v.uploaded;
  out["durationS"] = number(v.durationS);
  out["language"] = v.language;
  out["model"] = v.model;
  out["transcribed"] = v.transcribed;
  out["filePath"] = v.filePath;
  out["timed"] = v.timed;
  out["paragraphs"] = write_json(v.paragraphs);
  out["tldr"] = v.tldr;
  out["tldrModel"] = v.tldrModel;
  out["youTube"] = v.youTube;
  return out;
}

Json write_json(const SourceTarget& v) {
  Json out = Json::object();
  out["kind"] = write_json(v.kind);
  out["value"] = v.value;
  return out;
}

Json write_json(const ExportView& v) {
  Json out = Json::object();
  out["filename"] = v.filename;
  out["content"] = v.content;
  return out;
}

Json write_json(const CategorizeResult& v) {
  Json out = Json::object();
  out["categorized"] = v.categorized;
  out["categories"] = v.categories;
  return out;
}

// An empty models list is written as [], not null, which the strict reader would refuse.
Json write_json(const LocalProvider& v) {
  Json out = Json::object();
  out["provider"] = write_json(v.provider);
  out["models"] = v.models;
  out["detail"] = v.detail;
  return out;
}

// ---------------------------------------------------------------------------

std::vector<SummaryView> merge_by_id(std::vector<SummaryView> held, std::vector<SummaryView> page) {
  // Starts with the held ids and grows with the page, so one set catches repeats of both. With
  // held ids 5, 3 and page ids 3, 8, 8 the result is 5, 3, 8.
  std::unordered_set<int64_t> seen;
  seen.reserve(held.size() + page.size());
  // Only records the ids. Repeats already among the held rows are not removed.
  for (const auto& row : held) seen.insert(row.id);
  for (auto& row : page) {
    // insert reports true in second only for an id not yet in the set. The id is copied into the
    // set before the row is moved out of the page.
    if (seen.insert(row.id).second) held.push_back(std::move(row));
  }
  return held;
}

}  // namespace velmora
