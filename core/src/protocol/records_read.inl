// Template glue of the readers in records_json.h: Reader<T> for every type that
// has a reader, and lists of them. Included at the end of records_json.h.
#pragma once

namespace velmora {

#define VELMORA_READER(Type, fn)                              \
  template <>                                                 \
  struct Reader<Type> {                                       \
    static Result<Type> read(const Json& v) { return fn(v); } \
  };

VELMORA_READER(JobKind, read_job_kind)
VELMORA_READER(JobState, read_job_state)
VELMORA_READER(Stage, read_stage)
VELMORA_READER(ErrorCode, read_error_code)
VELMORA_READER(TargetKind, read_target_kind)
VELMORA_READER(Provider, read_provider)
VELMORA_READER(Timestamp, read_timestamp)
VELMORA_READER(Settings, read_settings)
VELMORA_READER(Patch, read_patch)
VELMORA_READER(ContextRequest, read_context_request)
VELMORA_READER(Existing, read_existing)
VELMORA_READER(Job, read_job)
VELMORA_READER(EngineError, read_engine_error)
VELMORA_READER(ToolStatus, read_tool_status)
VELMORA_READER(ModelInfo, read_model_info)
VELMORA_READER(Hello, read_hello)
VELMORA_READER(QuitCheck, read_quit_check)
VELMORA_READER(SummaryView, read_summary_view)
VELMORA_READER(IndexEntry, read_index_entry)
VELMORA_READER(LibraryPage, read_library_page)
VELMORA_READER(TermView, read_term_view)
VELMORA_READER(HitView, read_hit_view)
VELMORA_READER(SearchPage, read_search_page)
VELMORA_READER(Paragraph, read_paragraph)
VELMORA_READER(TranscriptView, read_transcript_view)
VELMORA_READER(SourceTarget, read_source_target)
VELMORA_READER(ExportView, read_export_view)
VELMORA_READER(CategorizeResult, read_categorize_result)
VELMORA_READER(LocalProvider, read_local_provider)
VELMORA_READER(std::string, read_text)
VELMORA_READER(bool, read_flag)
VELMORA_READER(int64_t, read_i64)
VELMORA_READER(double, read_f64)
VELMORA_READER(float, read_f32)
VELMORA_READER(Unit, read_unit)

#undef VELMORA_READER

template <>
struct Reader<uint64_t> {
  static Result<uint64_t> read(const Json& v) { return read_u64(v); }
};

template <class T>
struct Reader<std::vector<T>> {
  static Result<std::vector<T>> read(const Json& v) { return read_list<T>(v); }
};

template <class T>
Result<std::vector<T>> read_list(const Json& v, bool null_as_empty) {
  if (v.is_null() && null_as_empty) return std::vector<T>{};
  if (!v.is_array()) return fail(invalid_type(v, "a sequence"));
  std::vector<T> out;
  out.reserve(v.size());
  for (const auto& element : v) {
    auto r = Reader<T>::read(element);
    if (!r) return fail(r.error());
    out.push_back(std::move(r).value());
  }
  return out;
}

}  // namespace velmora
