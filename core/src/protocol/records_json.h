// The JSON writers and readers of the records in protocol/records.h.
//
// Writers give an ordered_json value whose keys stand in writing order.
// Readers take a parsed value (see protocol/json.h) and give the whole record
// or one error text; they are lenient about keys (unknown keys are skipped,
// missing keys take the defaults below) and strict about values (a value of
// the wrong kind fails, null only where a field says so). Error texts:
//   "invalid type: {found}, expected {what}"   e.g. "invalid type: null, expected a string"
//   "invalid value: {found}, expected {what}"  e.g. "invalid value: integer `-1`, expected usize"
//   "invalid length {n}, expected {what}"      e.g. "invalid length 27, expected fewer elements in array"
//   "missing field `{key}`"                    strict records only
//   "unknown variant `{name}`, expected {names}"  enumerations without a catch-all
// The first fault met wins; an error inside a nested record or a list
// element is passed up unchanged.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "protocol/json.h"
#include "protocol/records.h"
#include "protocol/result.h"

namespace velmora {

// ---------------------------------------------------------------------------
// Writers: keys in the engine's order. Non-finite numbers are written as 0 so
// that our own readers never refuse a record we wrote. Timestamps are written
// as RFC 3339 with whole seconds; none as "0001-01-01T00:00:00Z".

Json write_json(JobKind v);
Json write_json(JobState v);
Json write_json(Stage v);
Json write_json(ErrorCode v);
Json write_json(TargetKind v);
Json write_json(Provider v);
Json write_json(const Timestamp& v);
Json write_json(const Settings& v);  // leaves out empty groupingModel, tldrContext
Json write_json(const Patch& v);     // only the present fields; {} when none
Json write_json(const ContextRequest& v);
Json write_json(const Existing& v);
Json write_json(const Job& v);
Json write_json(const EngineError& v);
Json write_json(const ToolStatus& v);
Json write_json(const ModelInfo& v);
Json write_json(const Hello& v);
Json write_json(const SummaryView& v);
Json write_json(const IndexEntry& v);
Json write_json(const LibraryPage& v);
Json write_json(const TermView& v);
Json write_json(const HitView& v);  // one flat object: summary keys, snippet, matches
Json write_json(const SearchPage& v);
Json write_json(const Paragraph& v);
Json write_json(const TranscriptView& v);
Json write_json(const SourceTarget& v);
Json write_json(const ExportView& v);
Json write_json(const CategorizeResult& v);
Json write_json(const LocalProvider& v);

template <class T>
Json write_json(const std::vector<T>& list) {
  Json out = Json::array();
  for (const auto& item : list) out.push_back(write_json(item));
  return out;
}

// Named forms of the writers most callers want.
inline Json write_settings(const Settings& v) { return write_json(v); }
inline Json write_patch(const Patch& v) { return write_json(v); }
inline Json write_job(const Job& v) { return write_json(v); }

// ---------------------------------------------------------------------------
// Readers.

Result<JobKind> read_job_kind(const Json& v);
Result<JobState> read_job_state(const Json& v);
Result<Stage> read_stage(const Json& v);
Result<ErrorCode> read_error_code(const Json& v);
Result<TargetKind> read_target_kind(const Json& v);
Result<Provider> read_provider(const Json& v);
// Null: none; a string is RFC 3339 (protocol/rfc3339.h) and the zero time
// ("0001-01-01…") is none; anything else fails ("a string").
Result<Timestamp> read_timestamp(const Json& v);

Result<Settings> read_settings(const Json& v);
Result<Patch> read_patch(const Json& v);
Result<ContextRequest> read_context_request(const Json& v);
Result<Existing> read_existing(const Json& v);
Result<Job> read_job(const Json& v);
Result<EngineError> read_engine_error(const Json& v);
// The `error` member of a response: null (or a missing member, passed as
// null) means the response carries no error.
Result<ToolStatus> read_tool_status(const Json& v);
Result<ModelInfo> read_model_info(const Json& v);
Result<Hello> read_hello(const Json& v);
Result<QuitCheck> read_quit_check(const Json& v);
Result<SummaryView> read_summary_view(const Json& v);
Result<IndexEntry> read_index_entry(const Json& v);
Result<LibraryPage> read_library_page(const Json& v);
Result<TermView> read_term_view(const Json& v);
Result<HitView> read_hit_view(const Json& v);
Result<SearchPage> read_search_page(const Json& v);
Result<Paragraph> read_paragraph(const Json& v);
Result<TranscriptView> read_transcript_view(const Json& v);
Result<SourceTarget> read_source_target(const Json& v);
Result<ExportView> read_export_view(const Json& v);
Result<CategorizeResult> read_categorize_result(const Json& v);
Result<LocalProvider> read_local_provider(const Json& v);

// A list of texts: an array of strings ("a sequence", "a string").
Result<std::vector<std::string>> read_text_list(const Json& v);
// The result of a request that answers with no record: null, else
// "invalid type: …, expected unit".
Result<Unit> read_unit(const Json& v);

// Generic form for the client's typed replies: read_as<Job>(v),
// read_as<std::vector<ToolStatus>>(v) (an array; null fails), etc.
// Defined for every record and enumeration above, std::string, bool,
// int64_t, uint64_t, double, Unit and std::vector of any of these.
template <class T>
struct Reader;

template <class T>
Result<T> read_as(const Json& v) {
  return Reader<T>::read(v);
}

// A list of T from an array. With null_as_empty, null gives the empty list;
// otherwise null fails like any other non-array ("a sequence").
template <class T>
Result<std::vector<T>> read_list(const Json& v, bool null_as_empty = false);

}  // namespace velmora

#include "protocol/records_read.inl"
