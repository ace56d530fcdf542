/*
 * Decodes the raw JSON params of the protocol methods into their records. Each decode_params
 * overload hands top a type name, a table of field names and a callback; the callback receives the
 * position of a field in that table and decodes the value straight into the caller's record. The
 * tables and the callbacks must therefore agree on order.
 */
#include "server/params.h"

#include "settings/codec.h"

namespace server {

using base::Status;
using namespace base::json;

namespace {

// Shared by the decode_params overloads: "quitParams" becomes the type "engine.quitParams", and
// decode_record calls field for the members named in the table. The table and the callback are
// captured by reference, which holds because decoding finishes before this function returns.
template <class F>
Status top(std::string_view json, std::string_view short_name, const FieldTable& table, F&& field) {
  std::string type = "engine." + std::string(short_name);
  return decode_json_struct(json, false, std::string(short_name), type, [&](Decoder& d, std::string_view type_text) {
    return decode_record(d, type_text, table, field);
  });
}

// Order matters in these tables: callbacks compare the position with 0 or switch on it, so moving
// or adding a name means changing the callback too. Where a table has one name, the callback
// ignores the position.
const FieldTable kAttempt{"attempt"};
const FieldTable kText{"text", "settings"};
const FieldTable kTldr{"id", "settings"};
const FieldTable kInput{"inputs", "settings"};
const FieldTable kLocal{"startLmStudio"};
const FieldTable kPatch{"patch"};
const FieldTable kRetry{"id", "tldrModel"};
const FieldTable kExport{"id", "format", "timestamps"};
const FieldTable kRecent{"offset"};
const FieldTable kSearch{"q", "seq"};
const FieldTable kSource{"id", "atSeconds"};
const FieldTable kContext{"id", "allow"};
const FieldTable kCategorize{"all", "model"};
// Serves both IdParams and RowParams.
const FieldTable kId{"id"};
const FieldTable kIndex{"offset", "limit", "brief"};

}  // namespace

// Continues on the enclosing record's decoder instead of parsing text of its own, so it has to be
// called when that decoder stands at the member's value.
Status decode_settings_member(Decoder& d, settings::Settings& s) {
  return settings::decode_settings_record(d, settings::settings_type, s);
}

Status decode_patch_member(Decoder& d, settings::Patch& p) {
  return settings::decode_patch_record(d, settings::patch_type, p);
}

Status decode_params(std::string_view json, QuitParams& p) {
  return top(json, "quitParams", kAttempt, [&](Decoder& d, size_t) { return decode_int(d, p.attempt, "int"); });
}

// Position 0 is text and the other is settings. Members are written as they are reached, so a
// failure in settings can leave text already replaced; the record should be used only when the
// status is good.
Status decode_params(std::string_view json, TextParams& p) {
  return top(json, "textParams", kText, [&](Decoder& d, size_t f) {
    return f == 0 ? decode_string(d, p.text) : decode_settings_member(d, p.settings);
  });
}

Status decode_params(std::string_view json, TldrParams& p) {
  return top(json, "tldrParams", kTldr, [&](Decoder& d, size_t f) {
    return f == 0 ? decode_int(d, p.id, "int64") : decode_settings_member(d, p.settings);
  });
}

Status decode_params(std::string_view json, InputParams& p) {
  return top(json, "inputParams", kInput, [&](Decoder& d, size_t f) {
    return f == 0 ? decode_string_list(d, p.inputs) : decode_settings_member(d, p.settings);
  });
}

Status decode_params(std::string_view json, LocalParams& p) {
  return top(json, "localParams", kLocal, [&](Decoder& d, size_t) { return decode_bool(d, p.startLmStudio); });
}

Status decode_params(std::string_view json, PatchParams& p) {
  return top(json, "patchParams", kPatch, [&](Decoder& d, size_t) { return decode_patch_member(d, p.patch); });
}

Status decode_params(std::string_view json, RetryParams& p) {
  return top(json, "retryParams", kRetry,
             [&](Decoder& d, size_t f) { return f == 0 ? decode_int(d, p.id, "int") : decode_string(d, p.tldrModel); });
}

Status decode_params(std::string_view json, ExportParams& p) {
  return top(json, "exportParams", kExport, [&](Decoder& d, size_t f) -> Status {
    switch (f) {
      case 0: return decode_int(d, p.id, "int64");
      case 1: return decode_string(d, p.format);
      // Takes position 2, timestamps. A fourth name in kExport would also land here until it had
      // its own case.
      default: return decode_bool(d, p.timestamps);
    }
  });
}

Status decode_params(std::string_view json, RecentParams& p) {
  return top(json, "recentParams", kRecent, [&](Decoder& d, size_t) { return decode_int(d, p.offset, "int"); });
}

Status decode_params(std::string_view json, SearchParams& p) {
  return top(json, "searchParams", kSearch,
             [&](Decoder& d, size_t f) { return f == 0 ? decode_string(d, p.q) : decode_int(d, p.seq, "int"); });
}

Status decode_params(std::string_view json, SourceParams& p) {
  return top(json, "sourceParams", kSource, [&](Decoder& d, size_t f) {
    return f == 0 ? decode_int(d, p.id, "int64") : decode_int(d, p.atSeconds, "int");
  });
}

Status decode_params(std::string_view json, ContextParams& p) {
  return top(json, "contextParams", kContext,
             [&](Decoder& d, size_t f) { return f == 0 ? decode_int(d, p.id, "int") : decode_bool(d, p.allow); });
}

// With {"all":true} the model keeps what the record held, which is an empty string in a fresh one.
Status decode_params(std::string_view json, CategorizeParams& p) {
  return top(json, "categorizeParams", kCategorize,
             [&](Decoder& d, size_t f) { return f == 0 ? decode_bool(d, p.all) : decode_string(d, p.model); });
}

Status decode_params(std::string_view json, IdParams& p) {
  return top(json, "idParams", kId, [&](Decoder& d, size_t) { return decode_int(d, p.id, "int"); });
}

// Same shape and table as IdParams; what differs is the type name and the integer name given to
// the decoder, "int64" here and "int" there. Both store into an int64_t.
Status decode_params(std::string_view json, RowParams& p) {
  return top(json, "rowParams", kId, [&](Decoder& d, size_t) { return decode_int(d, p.id, "int64"); });
}

// Absent members keep the record's defaults, so {"limit":50} on a fresh record gives offset 0,
// limit 50 and brief false, and an empty object leaves limit at -1.
Status decode_params(std::string_view json, IndexParams& p) {
  return top(json, "indexParams", kIndex, [&](Decoder& d, size_t f) -> Status {
    switch (f) {
      case 0: return decode_int(d, p.offset, "int");
      case 1: return decode_int(d, p.limit, "int");
      default: return decode_bool(d, p.brief);
    }
  });
}

}  // namespace server
