#include "summary/providers.h"

#include <array>
#include <mutex>

#include "summary/text.h"

namespace summary {
namespace {

struct Row {
  std::string_view word;
  std::string_view program;
  std::string_view display;
  uint64_t budget;
  std::string_view hint;
};

constexpr std::string_view claude_host = "claude.ai";

const std::array<Row, provider_count> rows = {{
    {"claude", "claude", "Claude", 98304, ""},
    {"codex", "codex", "Codex", 196608, "Install the Codex CLI and sign in with codex."},
    {"grok", "grok", "Grok", 196608, "Install Grok Build and sign in with grok login."},
    {"opencode", "opencode", "OpenCode", 98304, "Install OpenCode and configure its provider."},
    {"lmstudio", "lms", "LM Studio", 16384, "Install LM Studio and download a language model."},
    {"ollama", "ollama", "Ollama", 7168, "Start Ollama locally on port 11434."},
    {"llamacpp", "llama-server", "llama.cpp", 7168, "Start llama-server with a chat model."},
}};

const Row& row(Provider p) { return rows[static_cast<size_t>(p)]; }

std::string claude_hint() {
  return "curl -fsSL https://" + std::string(claude_host) +
         "/install.sh | bash, then run claude once to log in";
}

std::mutex wait_mu;
DeadlineWait custom_wait;

}  // namespace

std::string_view provider_word(Provider p) { return row(p).word; }
std::string_view program_name(Provider p) { return row(p).program; }
std::string_view display_name(Provider p) { return row(p).display; }
uint64_t default_section_budget(Provider p) { return row(p).budget; }

std::string install_hint(Provider p) {
  if (p == Provider::claude) return claude_hint();
  return std::string(row(p).hint);
}

std::optional<Provider> provider_from_word(std::string_view word) {
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].word == word) return static_cast<Provider>(i);
  return std::nullopt;
}

std::vector<ToolRow> provider_tool_rows() {
  std::vector<ToolRow> out;
  for (size_t i = 0; i < rows.size(); ++i) {
    auto p = static_cast<Provider>(i);
    std::string hint = install_hint(p);
    ToolRow r{std::string(rows[i].program), hint, hint, hint, hint};
    if (p == Provider::claude) {
      r.linux_hint.clear();
      r.windows_hint = "irm https://" + std::string(claude_host) +
                       "/install.ps1 | iex (in PowerShell), then run claude once to log in";
    }
    out.push_back(std::move(r));
  }
  return out;
}

golike::Result<ModelChoice> parse_model_choice(std::string_view text) {
  size_t colon = text.find(':');
  bool has_colon = colon != std::string_view::npos;
  std::string_view word = has_colon ? text.substr(0, colon) : text;
  std::string model = has_colon ? std::string(text.substr(colon + 1)) : std::string();
  bool blank = text::trim_space(model).empty();
  if (word == "grok") return ModelChoice{Provider::grok, model};
  if (word == "codex") return ModelChoice{Provider::codex, model};
  if (word == "opencode") return ModelChoice{Provider::opencode, model};
  if (word == "claude" && !model.empty()) return ModelChoice{Provider::claude, model};
  if (word == "ollama" || word == "llamacpp") {
    if (blank) return golike::Error("select a local model");
    return ModelChoice{word == "ollama" ? Provider::ollama : Provider::llamacpp, model};
  }
  if (word == "lmstudio") {
    if (blank) return golike::Error("select an LM Studio model");
    return ModelChoice{Provider::lmstudio, model};
  }
  if (!has_colon) return ModelChoice{Provider::claude, std::string(text)};
  return golike::Error("unknown TLDR provider or missing model");
}

std::string combined_prompt(std::string_view system_prompt, std::string_view user_prompt) {
  std::string out(system_prompt);
  out += "\n\nDo not use tools. Return only the requested output.\n\n";
  out += user_prompt;
  return out;
}

std::vector<std::string> provider_arguments(Provider p, std::string_view system_prompt,
                                            std::string_view model) {
  std::vector<std::string> args;
  switch (p) {
    case Provider::codex:
      args = {"exec", "--ephemeral", "--ignore-user-config", "--skip-git-repo-check",
              "--sandbox", "read-only", "--disable", "shell_tool", "-c",
              "web_search=\"disabled\"", "--output-last-message", "answer.txt"};
      break;
    case Provider::grok:
      args = {"--prompt-file", "input.txt", "--system-prompt-override", std::string(system_prompt),
              "--tools", "", "--disable-web-search", "--no-subagents", "--max-turns", "1",
              "--output-format", "plain"};
      break;
    case Provider::opencode:
      args = {"run", "--standalone", "--format", "json", "--title", "Velmora"};
      break;
    case Provider::lmstudio:
      args = {"chat", std::string(model), "--dont-fetch-catalog", "--ttl", "600", "-s",
              std::string(system_prompt)};
      break;
    default:
      return args;
  }
  if (p != Provider::lmstudio && !model.empty()) {
    args.emplace_back("--model");
    args.emplace_back(model);
  }
  if (p == Provider::codex) args.emplace_back("-");
  return args;
}

void set_deadline_wait(DeadlineWait wait) {
  std::lock_guard<std::mutex> lk(wait_mu);
  custom_wait = std::move(wait);
}

bool deadline_wait(const golike::Context& ctx, std::chrono::nanoseconds d) {
  DeadlineWait w;
  {
    std::lock_guard<std::mutex> lk(wait_mu);
    w = custom_wait;
  }
  if (w) return w(ctx, d);
  return ctx.wait_done(d);
}

golike::Result<std::string> run_provider(const golike::Context&, std::string_view,
                                         std::string_view, std::string_view,
                                         std::string_view, const ContextPlan&) {
  return golike::not_available_error();
}

golike::Result<std::string> run_claude(const golike::Context&, std::string_view,
                                       std::string_view, std::string_view, std::string_view) {
  return golike::not_available_error();
}

golike::Result<std::string> run_provider_program(const golike::Context&, Provider,
                                                 const std::vector<std::string>&,
                                                 const std::string&, std::optional<std::string>) {
  return golike::not_available_error();
}

golike::Result<std::string> read_opencode_events(std::string_view) {
  return golike::not_available_error();
}

}  // namespace summary
