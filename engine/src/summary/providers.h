// Summary providers: the provider table, the model choice text ("provider:model")
// and the running of the command-line providers (claude, codex, grok, opencode,
// LM Studio's lms). The local servers (Ollama, llama.cpp) are in local.h.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "jobs/context_setting.h"
#include "base/result.h"

namespace summary {

// In this fixed order (also the order of the provider rows in the tools list).
enum class Provider { claude, codex, grok, opencode, lmstudio, ollama, llamacpp };
inline constexpr int provider_count = 7;

struct ModelChoice {
  Provider provider = Provider::claude;
  // Passed to the provider exactly as written (never trimmed).
  std::string model;
};

// "claude:opus", "ollama:qwen3:8b", a bare claude model such as "sonnet", or "".
base::Result<ModelChoice> parse_model_choice(std::string_view text);

// The word of a model choice: "claude" ... "lmstudio", "ollama", "llamacpp".
std::string_view provider_word(Provider p);
// The program: "claude", "codex", "grok", "opencode", "lms", "ollama", "llama-server".
std::string_view program_name(Provider p);
// "Claude", "Codex", "Grok", "OpenCode", "LM Studio", "Ollama", "llama.cpp".
std::string_view display_name(Provider p);
// Bytes of transcript text one call may carry when no context plan says otherwise.
uint64_t default_section_budget(Provider p);
// The general install hint.
std::string install_hint(Provider p);

// A row of the checked-programs table: program name and hints for macOS,
// in general, Linux and Windows (an empty Linux/Windows hint: the general one).
struct ToolRow {
  std::string name;
  std::string macos_hint;
  std::string hint;
  std::string linux_hint;
  std::string windows_hint;
};
// Seven rows in provider order: claude, codex, grok, opencode, lms, ollama, llama-server.
std::vector<ToolRow> provider_tool_rows();

using ContextSetting = jobs::ContextSetting;

// What the context planner decided for one summary (plan_context in local.h).
struct ContextPlan {
  bool has_budget = false;
  uint64_t section_bytes = 0;  // valid with has_budget
  bool override = false;       // ask Ollama for override_length tokens (num_ctx)
  uint64_t override_length = 0;
};

// The work directory prefix under the system's temporary folder.
inline constexpr std::string_view work_dir_prefix = "velmora-tldr-";

// The combined prompt for the programs that read one text on standard input.
std::string combined_prompt(std::string_view system_prompt, std::string_view user_prompt);

// The exact opencode.json written into opencode's work directory.
inline constexpr std::string_view opencode_config =
    R"({"permissions":[{"action":"*","resource":"*","effect":"deny"}]})";

// Has the chosen provider write an answer. The claude command is "claude" in
// every caller. Errors of the model choice are returned unchanged; a job context
// that ends gives Canceled.
base::Result<std::string> run_provider(const base::Context& ctx, std::string_view claude_command,
                                       std::string_view system_prompt, std::string_view user_prompt,
                                       std::string_view model_choice, const ContextPlan& plan);

base::Result<std::string> run_claude(const base::Context& ctx, std::string_view claude_command,
                                     std::string_view system_prompt, std::string_view user_prompt,
                                     std::string_view model);

// The argument list of a command-line provider (codex, grok, opencode, lmstudio)
// as run_provider builds it, without the files it writes first.
std::vector<std::string> provider_arguments(Provider p, std::string_view system_prompt, std::string_view model);

// Runs one provider program in the work directory and reads its answer.
base::Result<std::string> run_provider_program(const base::Context& ctx, Provider p,
                                               const std::vector<std::string>& args, const std::string& work_dir,
                                               std::optional<std::string> stdin_text);

// Reads opencode's JSON event lines: the text events joined by "\n", trimmed.
base::Result<std::string> read_opencode_events(std::string_view output);

// Limits. opencode gets 300 s; the lms commands have their own deadlines.
inline constexpr std::chrono::seconds opencode_time_limit{300};

// Waits until the context ends (true) or the duration passes (false). Every
// provider deadline waits through this, so that tests can run a faster clock.
using DeadlineWait = std::function<bool(const base::Context&, std::chrono::nanoseconds)>;
// Installs a waiter; an empty function restores the real clock. Set it before
// any summary runs (not thread-safe against running deadlines).
void set_deadline_wait(DeadlineWait wait);
bool deadline_wait(const base::Context& ctx, std::chrono::nanoseconds d);

}  // namespace summary
