// The engine's settings record, its change record, defaults, validation and
// the parsed TLDR context choice. Nothing here touches a file (see store.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/errors.h"
#include "base/result.h"

namespace settings {

// Error kind of every validation failure.
inline constexpr std::string_view kind_invalid = "Invalid";
bool is_invalid(const base::Error& err);
base::Error invalid_error(std::string message);

// Fields in their JSON member order.
struct Settings {
  std::string model;
  std::string language;
  bool tldr = false;
  std::string tldrModel;
  std::string fileFormat;  // "", "md" or "txt"
  std::string folder;
  bool fileTimestamps = false;
  bool keepAudio = false;
  std::string groupingModel;
  std::string tldrContext;  // "", "provider" or 2048..1048576
  int64_t windowWidth = 0;
  int64_t windowHeight = 0;

  // "model, language" plus ", TLDR" when tldr is on.
  std::string label() const;
  bool operator==(const Settings&) const = default;
};

// A settings change: absent fields stay as they are. The window size
// cannot be patched.
struct Patch {
  std::optional<std::string> model;
  std::optional<std::string> language;
  std::optional<bool> tldr;
  std::optional<std::string> tldrModel;
  std::optional<std::string> fileFormat;
  std::optional<std::string> folder;
  std::optional<bool> fileTimestamps;
  std::optional<bool> keepAudio;
  std::optional<std::string> groupingModel;
  std::optional<std::string> tldrContext;
  bool operator==(const Patch&) const = default;
};

// The thirteen speech model names a setting may hold (case matters).
bool is_speech_model(std::string_view name);

inline constexpr int64_t default_window_width = 1100;
inline constexpr int64_t default_window_height = 720;

// Defaults for the home folder (may be empty: the folder is then relative).
Settings default_settings(std::string_view home);
// Defaults for $HOME (empty when unset).
Settings default_settings();

// True when a path text holds a NUL byte (never a usable path).
bool has_nul(std::string_view path);

// Checks in order (model, TLDR context, file format and folder, a folder
// with a NUL byte, full-path folder) and completes empty language,
// tldrModel and folder. Errors are of kind Invalid.
base::Result<Settings> validate_settings(Settings s);

void apply_patch(const Patch& patch, Settings& s);

struct TldrContext {
  enum class Kind { Automatic, ProviderSettings, TokenCount };
  Kind kind = Kind::Automatic;
  uint64_t tokens = 0;  // TokenCount only
  bool operator==(const TldrContext&) const = default;
};
inline constexpr uint64_t min_context_tokens = 2048;
inline constexpr uint64_t max_context_tokens = 1048576;

// nullopt: invalid.
std::optional<TldrContext> parse_tldr_context(std::string_view text);
inline std::optional<TldrContext> parse_context_choice(std::string_view text) { return parse_tldr_context(text); }

std::string job_label(const Settings& s);

// Compact wire object, members in field order, groupingModel and
// tldrContext left out when empty.
std::string to_json(const Settings& s);

}  // namespace settings
