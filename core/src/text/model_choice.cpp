/*
 * Reads the texts in which settings store a model or a context size, and turns them into labels. A
 * model choice is "provider:model" or a bare name, and parse_model_choice is the one place that
 * tells them apart; model_choice_label builds on its result. split_hint separately cuts a hint
 * into a short part and a follow-up sentence.
 */
#include "text/model_choice.h"

#include <fmt/format.h>

#include "protocol/records_json.h"
#include "text/format.h"
#include "text/unicode.h"

namespace velmora {

namespace {

// Empty stays empty, so a hint without a second part does not turn into a lone full stop.
std::string sentence(std::string_view text) {
  if (text.empty()) return {};
  std::string out = capitalize_first(text);
  if (!out.ends_with('.')) out += '.';
  return out;
}

}  // namespace

std::string_view provider_display_name(Provider provider) {
  switch (provider) {
    case Provider::Claude: return "Claude";
    case Provider::Codex: return "Codex";
    case Provider::Grok: return "Grok";
    case Provider::OpenCode: return "OpenCode";
    case Provider::LmStudio: return "LM Studio";
    case Provider::Ollama: return "Ollama";
    case Provider::LlamaCpp: return "llama.cpp";
  }
  return "Claude";
}

// Only the first colon separates, so later ones belong to the model. Model names are kept
// untrimmed; trimming serves only the test for blank.
Result<ModelChoice> parse_model_choice(std::string_view text) {
  const std::size_t colon = text.find(':');
  const bool has_colon = colon != std::string_view::npos;
  const std::string_view provider = has_colon ? text.substr(0, colon) : text;
  const std::string_view model = has_colon ? text.substr(colon + 1) : std::string_view();
  const bool blank = unicode::trim(model).empty();

  // These three accept an empty model, so "codex" and "codex:" both parse.
  if (provider == "grok") return ModelChoice{Provider::Grok, std::string(model)};
  if (provider == "codex") return ModelChoice{Provider::Codex, std::string(model)};
  if (provider == "opencode") return ModelChoice{Provider::OpenCode, std::string(model)};
  if (provider == "ollama" || provider == "llamacpp") {
    if (blank) return fail("select a local model");
    return ModelChoice{provider == "ollama" ? Provider::Ollama : Provider::LlamaCpp, std::string(model)};
  }
  if (provider == "lmstudio") {
    if (blank) return fail("select an LM Studio model");
    return ModelChoice{Provider::LmStudio, std::string(model)};
  }
  if (provider == "claude" && !model.empty()) return ModelChoice{Provider::Claude, std::string(model)};
  // A bare name that matched no provider above is taken as a Claude model, so "opus" works without
  // a prefix, and so does any unknown word.
  if (!has_colon) return ModelChoice{Provider::Claude, std::string(text)};
  // Left over are texts with a colon: an unknown provider, or "claude:" with no model.
  return fail("unknown TLDR provider or missing model");
}

std::optional<Provider> named_provider(std::string_view text) {
  // Without a colon the whole text is read as the name. The model part is not examined, unlike in
  // parse_model_choice.
  Result<Provider> provider = read_provider(Json(std::string(text.substr(0, text.find(':')))));
  if (!provider.ok()) return std::nullopt;
  return *provider;
}

std::string model_choice_label(std::string_view text) {
  auto choice = parse_model_choice(text);
  // A text that does not parse is shown as it stands, so the label still tells the user what is
  // set.
  if (!choice) return std::string(text);
  // Claude models go by their own name alone: "claude:opus" and "opus" both read "Opus".
  if (choice->provider == Provider::Claude)
    return choice->model.empty() ? std::string("Sonnet") : capitalize_first(choice->model);
  const std::string_view name = provider_display_name(choice->provider);
  if (choice->model.empty()) return std::string(name);
  return fmt::format("{} \u00B7 {}", name, choice->model);
}

ContextChoice parse_context_choice(std::string_view text) {
  using Kind = ContextChoice::Kind;
  if (text.empty()) return {Kind::Default, 0};
  if (text == "provider") return {Kind::ProviderDefault, 0};
  std::string_view digits = text;
  // One leading plus is accepted; a plus alone leaves no digits and is invalid.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return {Kind::Invalid, 0};
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return {Kind::Invalid, 0};
    // Anything past the upper bound is invalid, so stop growing there.
    if (value <= kMaxContextTokens) value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  // The range is checked on the finished number, so leading zeros do no harm.
  if (value < kMinContextTokens || value > kMaxContextTokens) return {Kind::Invalid, 0};
  return {Kind::Tokens, value};
}

// The forms are tried in order and the first that fits wins. A hint that starts with "see " has no
// short part and becomes the sentence as a whole.
HintParts split_hint(std::string_view hint) {
  const std::string_view s = unicode::trim(hint);
  if (unicode::starts_with_ascii_ci(s, "see ")) return {"", sentence(s)};
  // The cut keeps the word "then": "Install it, then restart" gives "Install it" and "Then
  // restart."
  if (const std::size_t then = s.find(", then "); then != std::string_view::npos)
    return {std::string(s.substr(0, then)), sentence(unicode::trim(s.substr(then + 2)))};
  // The bracket must close at the very end: "Install it (needed for audio)" gives "Install it" and
  // "Needed for audio."
  if (const std::size_t open = s.find(" (");
      open != std::string_view::npos && s.ends_with(')') && s.size() - open >= 3) {
    const std::string_view inner = s.substr(open + 2, s.size() - 1 - (open + 2));
    return {std::string(s.substr(0, open)), sentence(unicode::trim(inner))};
  }
  return {std::string(s), ""};
}

}  // namespace velmora
