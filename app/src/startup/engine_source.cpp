/*
 * Reads the text of a demo variable and picks the engine source from it. The text is decoded to
 * code points, white space is trimmed from both ends, and the rest is compared, case included,
 * with a fixed set of mode words. An absent value, invalid UTF-8 or an unlisted word selects the
 * program's own engine.
 */
#include "startup/engine_source.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace velmora {
namespace {

// One code point with its byte range in the text; end is exclusive, so the next entry starts
// there.
struct Decoded {
  int32_t start;
  int32_t end;
  UChar32 c;
};

// Code points of a UTF-8 text; nothing when it is not valid UTF-8.
std::optional<std::vector<Decoded>> decode(std::string_view s) {
  std::vector<Decoded> out;
  int32_t i = 0;
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const auto n = static_cast<int32_t>(s.size());
  while (i < n) {
    int32_t start = i;
    UChar32 c;
    U8_NEXT(p, i, n, c);
    if (c < 0) return std::nullopt;
    out.push_back({start, i, c});
  }
  return out;
}

}  // namespace

EngineSource engine_source_from_demo_variable(std::optional<std::string_view> value) {
  if (!value) return EngineSource::program();
  auto points = decode(*value);
  if (!points) return EngineSource::program();
  size_t b = 0, e = points->size();
  while (b < e && u_isUWhiteSpace((*points)[b].c)) ++b;
  while (e > b && u_isUWhiteSpace((*points)[e - 1].c)) --e;
  std::string_view t;
  // The offsets count bytes, not code points. For " still\n", b is 1 and e is 6, so this takes
  // five bytes from byte 1. A blank text leaves t empty and falls through to the last return.
  if (b < e) t = value->substr((*points)[b].start, (*points)[e - 1].end - (*points)[b].start);
  if (t == "1" || t == "normal") return EngineSource::demo_mode(DemoMode::Normal);
  if (t == "missing") return EngineSource::demo_mode(DemoMode::Missing);
  if (t == "still") return EngineSource::demo_mode(DemoMode::Still);
  if (t == "model") return EngineSource::demo_mode(DemoMode::Model);
  if (t == "empty") return EngineSource::demo_mode(DemoMode::Empty);
  return EngineSource::program();
}

std::string_view demo_mode_name(DemoMode mode) {
  switch (mode) {
    case DemoMode::Normal: return "normal";
    case DemoMode::Missing: return "missing";
    case DemoMode::Still: return "still";
    case DemoMode::Model: return "model";
    case DemoMode::Empty: return "empty";
  }
  return "normal";
}

}  // namespace velmora
