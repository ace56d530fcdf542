/*
 * Holds the rules for what a setting may contain. A change goes through apply_patch, which only
 * copies, and then validate_settings, which refuses bad values and fills some empty ones from
 * default_settings; the model list and parse_tldr_context supply two of the checks. The loader in
 * store.cpp uses the same two checks but repairs the value instead of failing.
 */
#include "settings/settings.h"

#include <fmt/format.h>

#include <array>

#include "base/filepath.h"
#include "base/os.h"
#include "base/strconv.h"

namespace settings {

namespace {

// The array size must equal the number of names: with fewer than 13 the remaining entries would be
// empty views, and is_speech_model would accept an empty name.
constexpr std::array<std::string_view, 13> kSpeechModels = {
    "tiny",      "tiny.en",  "base",     "base.en",  "small",          "small.en", "medium",
    "medium.en", "large-v1", "large-v2", "large-v3", "large-v3-turbo", "turbo",
};

}  // namespace

bool is_invalid(const base::Error& err) { return err.is(kind_invalid); }

base::Error invalid_error(std::string message) { return base::Error(std::move(message), kind_invalid); }

bool is_speech_model(std::string_view name) {
  for (auto m : kSpeechModels)
    if (m == name) return true;
  return false;
}

std::string Settings::label() const { return job_label(*this); }

Settings default_settings(std::string_view home) {
  Settings s;
  s.model = "turbo";
  s.language = "auto";
  s.tldrModel = "sonnet";
  s.folder = base::join_path(home, "Documents", "Transcripts");
  s.windowWidth = default_window_width;
  s.windowHeight = default_window_height;
  return s;
}

Settings default_settings() { return default_settings(base::getenv("HOME")); }

bool has_nul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

// An empty model is refused rather than completed, since no listed name is empty.
base::Result<Settings> validate_settings(Settings s) {
  if (!is_speech_model(s.model)) return invalid_error(fmt::format("unknown model {}", base::quote(s.model)));
  if (!parse_tldr_context(s.tldrContext))
    return invalid_error("choose Automatic, provider settings, or 2048 to 1048576 tokens");
  if (!s.fileFormat.empty()) {
    if (s.fileFormat != "txt" && s.fileFormat != "md")
      return invalid_error(fmt::format("unknown file format {}", base::quote(s.fileFormat)));
    // Runs before the empty folder is completed below, so asking for files without naming a folder
    // fails instead of using the default one.
    if (s.folder.empty()) return invalid_error("choose a folder for the transcript files");
  }
  // The system reads a path only up to a NUL byte, so "/a\0/../../b" would
  // put files somewhere else than the text says.
  if (has_nul(s.folder))
    return invalid_error(fmt::format("invalid folder {}: a path cannot contain a NUL byte", base::quote(s.folder)));
  if (!s.folder.empty() && s.folder[0] != '/')
    return invalid_error(fmt::format("the transcripts folder must be a full path, not {}", base::quote(s.folder)));
  Settings d = default_settings();
  if (s.language.empty()) s.language = d.language;
  if (s.tldrModel.empty()) s.tldrModel = d.tldrModel;
  if (s.folder.empty()) s.folder = d.folder;
  return s;
}

// Checks nothing: a present empty text overwrites the field, so validate_settings must judge the
// result afterwards.
void apply_patch(const Patch& p, Settings& s) {
  if (p.model) s.model = *p.model;
  if (p.language) s.language = *p.language;
  if (p.tldr) s.tldr = *p.tldr;
  if (p.tldrModel) s.tldrModel = *p.tldrModel;
  if (p.fileFormat) s.fileFormat = *p.fileFormat;
  if (p.folder) s.folder = *p.folder;
  if (p.fileTimestamps) s.fileTimestamps = *p.fileTimestamps;
  if (p.keepAudio) s.keepAudio = *p.keepAudio;
  if (p.groupingModel) s.groupingModel = *p.groupingModel;
  if (p.tldrContext) s.tldrContext = *p.tldrContext;
}

// "" gives Automatic, "+4096" drops its sign and gives 4096 tokens, "2047" is a number below the
// minimum and gives nullopt. Both limits themselves are allowed.
std::optional<TldrContext> parse_tldr_context(std::string_view text) {
  if (text.empty()) return TldrContext{};
  if (text == "provider") return TldrContext{TldrContext::Kind::ProviderSettings, 0};
  // The text is not empty here, so text[0] exists.
  if (text[0] == '+') text.remove_prefix(1);
  const std::optional<uint64_t> tokens = base::parse_decimal_u64(text);
  if (!tokens) return std::nullopt;
  const uint64_t v = *tokens;
  if (v < min_context_tokens || v > max_context_tokens) return std::nullopt;
  return TldrContext{TldrContext::Kind::TokenCount, v};
}

std::string job_label(const Settings& s) {
  std::string out = s.model + ", " + s.language;
  if (s.tldr) out += ", TLDR";
  return out;
}

}  // namespace settings
