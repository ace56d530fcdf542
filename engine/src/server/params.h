// The parameter records of the protocol methods and their decoders. Each is
// decoded from the request's raw params under its type name
// ("engine.quitParams" ...), which the decoder's messages carry.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/decoder.h"
#include "base/result.h"
#include "settings/settings.h"

namespace server {

struct QuitParams {
  int64_t attempt = 0;
};
struct TextParams {
  std::string text;
  settings::Settings settings;
};
struct TldrParams {
  int64_t id = 0;
  settings::Settings settings;
};
struct InputParams {
  std::vector<std::string> inputs;
  settings::Settings settings;
};
struct LocalParams {
  bool startLmStudio = false;
};
struct PatchParams {
  settings::Patch patch;
};
struct RetryParams {
  int64_t id = 0;
  std::string tldrModel;
};
struct ExportParams {
  int64_t id = 0;
  std::string format;
  bool timestamps = false;
};
struct RecentParams {
  int64_t offset = 0;
};
struct SearchParams {
  std::string q;
  int64_t seq = 0;
};
struct SourceParams {
  int64_t id = 0;
  int64_t atSeconds = 0;
};
struct ContextParams {
  int64_t id = 0;
  bool allow = false;
};
struct CategorizeParams {
  bool all = false;
  std::string model;
};
struct IdParams {
  int64_t id = 0;
};
struct RowParams {
  int64_t id = 0;
};
// All three optional: without them the whole index with excerpts.
struct IndexParams {
  int64_t offset = 0;
  int64_t limit = -1;
  bool brief = false;
};

// Whole-input decoders; the record keeps what it held for absent members.
base::Status decode_params(std::string_view json, QuitParams& out);
base::Status decode_params(std::string_view json, TextParams& out);
base::Status decode_params(std::string_view json, TldrParams& out);
base::Status decode_params(std::string_view json, InputParams& out);
base::Status decode_params(std::string_view json, LocalParams& out);
base::Status decode_params(std::string_view json, PatchParams& out);
base::Status decode_params(std::string_view json, RetryParams& out);
base::Status decode_params(std::string_view json, ExportParams& out);
base::Status decode_params(std::string_view json, RecentParams& out);
base::Status decode_params(std::string_view json, SearchParams& out);
base::Status decode_params(std::string_view json, SourceParams& out);
base::Status decode_params(std::string_view json, ContextParams& out);
base::Status decode_params(std::string_view json, CategorizeParams& out);
base::Status decode_params(std::string_view json, IdParams& out);
base::Status decode_params(std::string_view json, RowParams& out);
base::Status decode_params(std::string_view json, IndexParams& out);

// The nested settings and patch members ("settings.Settings", "settings.Patch").
base::Status decode_settings_member(base::json::Decoder& d, settings::Settings& out);
base::Status decode_patch_member(base::json::Decoder& d, settings::Patch& out);

}  // namespace server
