#pragma once
// Summary-model choices ("provider:model", or a bare Claude model name), the
// context-length setting and the install hints of external tools.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/records.h"
#include "protocol/result.h"

namespace velmora {

struct ModelChoice {
  Provider provider = Provider::Claude;
  std::string model;  // empty: the provider's own default
  friend bool operator==(const ModelChoice&, const ModelChoice&) = default;
};

// "Claude", "Codex", "Grok", "OpenCode", "LM Studio", "Ollama", "llama.cpp".
std::string_view provider_display_name(Provider provider);

Result<ModelChoice> parse_model_choice(std::string_view text);
// The provider named before the colon (the whole text without one), whether
// or not the model part would be accepted.
std::optional<Provider> named_provider(std::string_view text);
std::string model_choice_label(std::string_view text);

struct ContextChoice {
  enum class Kind { Default, ProviderDefault, Tokens, Invalid };
  Kind kind = Kind::Default;
  std::uint64_t tokens = 0;  // for Tokens
  friend bool operator==(const ContextChoice&, const ContextChoice&) = default;
};

inline constexpr std::uint64_t kMinContextTokens = 2048;
inline constexpr std::uint64_t kMaxContextTokens = 1048576;

ContextChoice parse_context_choice(std::string_view text);

struct HintParts {
  std::string command;  // to show as a command the user can copy
  std::string note;     // a sentence
  friend bool operator==(const HintParts&, const HintParts&) = default;
};

HintParts split_hint(std::string_view hint);

}  // namespace velmora
