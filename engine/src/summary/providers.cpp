/*
 * Turns a model choice text into a provider and a model, has that provider answer a prompt, and
 * reduces its output to one text. Control enters at run_provider: Ollama and llama.cpp go to
 * local_summary, claude to run_claude, and the other four share provider_arguments and
 * run_provider_program inside a temporary work directory. Files a program reads must be in that
 * directory before it starts, and its answer is read before the directory goes away. A constant
 * table indexed by the provider supplies names, budgets and hints; the replaceable deadline waiter
 * is the mutable state shared between calls.
 */
#include "summary/claude_reply.h"
#include "summary/providers.h"

#include <array>
#include <mutex>

#include <fcntl.h>

#include <fmt/format.h>

#include "execx/execx.h"
#include "base/json/value.h"
#include "base/os.h"
#include "summary/local.h"
#include "summary/local_internal.h"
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

// The order must match the Provider enum, because row() uses the enum value as the index without a
// check: Provider::lmstudio is 4 and finds "lms" with 16384. The claude hint is empty here since
// install_hint builds it from claude_host.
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
  return "curl -fsSL https://" + std::string(claude_host) + "/install.sh | bash, then run claude once to log in";
}

// Guards custom_wait, which is empty while the real clock is in use.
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

std::vector<ToolRow> provider_tool_rows() {
  std::vector<ToolRow> out;
  for (size_t i = 0; i < rows.size(); ++i) {
    auto p = static_cast<Provider>(i);
    std::string hint = install_hint(p);
    // The four hints are macOS, general, Linux and Windows, in that order. Claude then clears the
    // Linux one, which makes the general hint apply there, and gets a PowerShell command for
    // Windows.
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

// Cuts at the first colon, so a model name may hold more of them: "ollama:qwen3:8b" gives ollama
// with "qwen3:8b". Words match exactly, with no trimming or case folding.
base::Result<ModelChoice> parse_model_choice(std::string_view text) {
  size_t colon = text.find(':');
  bool has_colon = colon != std::string_view::npos;
  std::string_view word = has_colon ? text.substr(0, colon) : text;
  std::string model = has_colon ? std::string(text.substr(colon + 1)) : std::string();
  bool blank = text::trim_space(model).empty();
  // These three accept an empty model, as in a bare "grok"; provider_arguments then leaves out
  // --model and the program uses its own default.
  if (word == "grok") return ModelChoice{Provider::grok, model};
  if (word == "codex") return ModelChoice{Provider::codex, model};
  if (word == "opencode") return ModelChoice{Provider::opencode, model};
  if (word == "claude" && !model.empty()) return ModelChoice{Provider::claude, model};
  if (word == "ollama" || word == "llamacpp") {
    // A model of nothing but spaces is refused, yet the test works on a trimmed view, so an
    // accepted model keeps its spaces.
    if (blank) return base::Error("select a local model");
    return ModelChoice{word == "ollama" ? Provider::ollama : Provider::llamacpp, model};
  }
  if (word == "lmstudio") {
    if (blank) return base::Error("select an LM Studio model");
    return ModelChoice{Provider::lmstudio, model};
  }
  // Text without a colon that matched no case above is taken as a claude model: "sonnet" gives
  // claude with "sonnet", and "" gives claude with an empty model. With a colon, an unknown word
  // such as "foo:bar" or an empty "claude:" ends in the error below.
  if (!has_colon) return ModelChoice{Provider::claude, std::string(text)};
  return base::Error("unknown TLDR provider or missing model");
}

// Needed by codex and opencode, whose argument lists carry no system prompt, so both prompts have
// to travel on standard input.
std::string combined_prompt(std::string_view system_prompt, std::string_view user_prompt) {
  std::string out(system_prompt);
  out += "\n\nDo not use tools. Return only the requested output.\n\n";
  out += user_prompt;
  return out;
}

// File names in the arguments are relative to the work directory, so the program must run there.
// Claude and the local servers get an empty list, as they don't run through here.
std::vector<std::string> provider_arguments(Provider p, std::string_view system_prompt, std::string_view model) {
  std::vector<std::string> args;
  switch (p) {
    case Provider::codex:
      args = {"exec",
              "--ephemeral",
              "--ignore-user-config",
              "--skip-git-repo-check",
              "--sandbox",
              "read-only",
              "--disable",
              "shell_tool",
              "-c",
              "web_search=\"disabled\"",
              "--output-last-message",
              "answer.txt"};
      break;
    case Provider::grok:
      args = {"--prompt-file", "input.txt", "--system-prompt-override", std::string(system_prompt),
              "--tools",       "",          "--disable-web-search",     "--no-subagents",
              "--max-turns",   "1",         "--output-format",          "plain"};
      break;
    case Provider::opencode: args = {"run", "--standalone", "--format", "json", "--title", "Velmora"}; break;
    case Provider::lmstudio:
      // The model is a positional argument here, which is why the --model step below leaves LM
      // Studio out.
      args = {"chat", std::string(model), "--dont-fetch-catalog", "--ttl", "600", "-s", std::string(system_prompt)};
      break;
    default: return args;
  }
  if (p != Provider::lmstudio && !model.empty()) {
    args.emplace_back("--model");
    args.emplace_back(model);
  }
  // Tells codex to read its prompt from standard input; it goes last, after any --model pair.
  if (p == Provider::codex) args.emplace_back("-");
  return args;
}

void set_deadline_wait(DeadlineWait wait) {
  std::lock_guard<std::mutex> lk(wait_mu);
  custom_wait = std::move(wait);
}

bool deadline_wait(const base::Context& ctx, std::chrono::nanoseconds d) {
  // The waiter is copied under the lock and called after the lock is released, so a long wait
  // blocks neither other deadlines nor set_deadline_wait.
  DeadlineWait w;
  {
    std::lock_guard<std::mutex> lk(wait_mu);
    w = custom_wait;
  }
  if (w) return w(ctx, d);
  return ctx.wait_done(d);
}

namespace {

// O_EXCL makes this fail when the path already exists, and 0600 keeps the prompt readable by its
// owner alone. The file is closed even after a failed write, and the write error is then the one
// reported.
base::Status write_new_file(const std::string& path, std::string_view content) {
  auto f = base::File::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (!f.ok()) return f.error();
  auto st = f->write_all(content);
  auto cl = f->close();
  if (!st.ok()) return st.error();
  return cl;
}

std::string trimmed(std::string_view s) { return std::string(text::trim_space(s)); }

}  // namespace

// Blank lines and events of other types are skipped, but one line that isn't JSON fails the whole
// output. Without text events the result is an empty text, not an error.
base::Result<std::string> read_opencode_events(std::string_view output) {
  std::vector<std::string> texts;
  for (std::string_view line : text::lines(output)) {
    if (text::trim_space(line).empty()) continue;
    auto v = base::json::Value::parse(line);
    if (!v.ok()) return base::Error::wrap("unexpected opencode output", v.error());
    auto type = v->string_member("type");
    if (!type) continue;
    if (*type == "text") {
      const auto* part = v->find("part");
      std::optional<std::string> t;
      // The text nested under "part" wins over one at the top level of the event; a text event
      // with neither is an error.
      if (part) t = part->string_member("text");
      if (!t) t = v->string_member("text");
      if (!t) return base::Error("unexpected opencode text event");
      texts.push_back(std::move(*t));
    } else if (*type == "error") {
      // Looks for error.message first, then error.data.message, and keeps this general text when
      // both are missing. An error event also discards the texts collected before it.
      std::string message = "request failed";
      if (const auto* e = v->find("error")) {
        if (auto m = e->string_member("message")) {
          message = *m;
        } else if (const auto* data = e->find("data")) {
          if (auto dm = data->string_member("message")) message = *dm;
        }
      }
      return base::Error("opencode: " + message);
    }
  }
  std::string joined;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i) joined += "\n";
    joined += texts[i];
  }
  return trimmed(joined);
}

// The user prompt goes in on standard input and the answer comes back as one JSON reply. The
// decoded reply is looked at before the exit status, because it can explain a failure better than
// the status does.
base::Result<std::string> run_claude(const base::Context& ctx, std::string_view claude_command,
                                     std::string_view system_prompt, std::string_view user_prompt,
                                     std::string_view model) {
  // Removed on every way out.
  auto work = base::WorkDir::create(work_dir_prefix);
  if (!work.ok()) return work.error();
  const std::string dir = work->path();
  std::vector<std::string> args = {"-p",
                                   "--model",
                                   std::string(model),
                                   "--output-format",
                                   "json",
                                   "--system-prompt",
                                   std::string(system_prompt),
                                   "--tools",
                                   "",
                                   "--strict-mcp-config",
                                   "--setting-sources",
                                   "",
                                   "--no-session-persistence"};
  auto out = execx::run_output_json(ctx, claude_command, args, dir, std::string(user_prompt));
  // A cancelled call ends as cancelled, whatever the program printed.
  if (ctx.is_done()) return base::canceled_error();
  std::string body = trimmed(out.text);
  ClaudeReply reply;
  auto decoded = decode_claude_reply(body, reply);
  if (!decoded.ok()) {
    // Three cases for a reply that can't be decoded: the program succeeded, so the output itself
    // is at fault; it failed silently, so its status is all there is; or it failed with some
    // output, which is appended to the status.
    if (out.ok()) return base::Error::wrap("unexpected claude output", decoded.error());
    if (body.empty()) return out.status.error();
    // Counted in characters, not bytes: a body of 500 is shown whole, one of 501 as an ellipsis
    // and its last 500.
    std::string tail = text::char_count(body) <= 500 ? body : "\u2026" + std::string(text::last_chars(body, 500));
    return base::Error(out.status.error().text() + "\n    " + tail);
  }
  if (reply.is_error) return base::Error("claude: " + trimmed(reply.result));
  if (!out.ok()) return out.status.error();
  return trimmed(reply.result);
}

base::Result<std::string> run_provider_program(const base::Context& ctx, Provider p,
                                               const std::vector<std::string>& args, const std::string& work_dir,
                                               std::optional<std::string> stdin_text) {
  auto out = execx::run_output(ctx, program_name(p), args, work_dir, std::move(stdin_text));
  if (ctx.is_done()) return base::canceled_error();
  if (p == Provider::grok && !out.ok() && out.status.error().text().find("Error: Not signed in") != std::string::npos)
    return base::Error("Grok is not signed in. Run `grok login` in Terminal, then retry.");
  if (p == Provider::opencode) {
    // The events are read before the exit status is checked, so a message from an error event wins
    // over a plain exit failure. Good events still don't count when the program failed.
    auto r = read_opencode_events(out.text);
    if (!r.ok()) return r.error();
    if (!out.ok()) return out.status.error();
    return r;
  }
  if (!out.ok()) return out.status.error();
  switch (p) {
    case Provider::codex: {
      // The final message comes from the file named after --output-last-message in
      // provider_arguments; what codex prints is ignored.
      auto answer = base::read_file(work_dir + "/answer.txt");
      if (!answer.ok()) return base::Error::wrap("codex did not write its final message", answer.error());
      return trimmed(*answer);
    }
    case Provider::lmstudio: return clean_answer(out.text);
    default: return trimmed(out.text);
  }
}

// The plan's override fields reach the local servers alone; its section budget isn't used here, as
// the text was cut before the call.
base::Result<std::string> run_provider(const base::Context& ctx, std::string_view claude_command,
                                       std::string_view system_prompt, std::string_view user_prompt,
                                       std::string_view model_choice, const ContextPlan& plan) {
  auto choice = parse_model_choice(model_choice);
  if (!choice.ok()) return choice.error();
  const Provider p = choice->provider;
  const std::string& model = choice->model;
  if (p == Provider::ollama || p == Provider::llamacpp)
    return local_summary(ctx, p, model, std::string(system_prompt), std::string(user_prompt), plan.override,
                         plan.override_length);
  if (p == Provider::claude) return run_claude(ctx, claude_command, system_prompt, user_prompt, model);
  if (p == Provider::lmstudio) {
    // The key must equal the model text exactly. Checking first gives a clear error before a work
    // directory is made or a chat is started.
    auto installed = lms_discover(ctx);
    if (!installed.ok()) return installed.error();
    bool found = false;
    for (const auto& key : *installed) found = found || key == model;
    if (!found) return base::Error(fmt::format("LM Studio model {} is not installed locally", model));
  }
  // Removed on every way out.
  auto work = base::WorkDir::create(work_dir_prefix);
  if (!work.ok()) return work.error();
  const std::string dir = work->path();
  // Grok takes the user prompt from this file and gets no standard input; its system prompt is an
  // argument.
  if (p == Provider::grok) {
    auto st = write_new_file(dir + "/input.txt", user_prompt);
    if (!st.ok()) return st.error();
  }
  // The configuration denies every action on every resource, and has to be in place before
  // opencode starts.
  if (p == Provider::opencode) {
    auto st = write_new_file(dir + "/opencode.json", opencode_config);
    if (!st.ok()) return st.error();
  }
  auto args = provider_arguments(p, system_prompt, model);
  std::optional<std::string> input;
  if (p == Provider::codex || p == Provider::opencode)
    input = combined_prompt(system_prompt, user_prompt);
  else if (p == Provider::lmstudio)
    input = std::string(user_prompt);
  if (p != Provider::opencode) return run_provider_program(ctx, p, args, dir, std::move(input));

  // The program runs under the watchdog's child context, so the time limit can end it without
  // ending the job's own context.
  Watchdog dog(ctx, opencode_time_limit);
  auto r = run_provider_program(dog.child, p, args, dir, std::move(input));
  bool ended = dog.finish();
  // Running out of time also ends the child context, so the program's result may say canceled. The
  // job's context is asked first, to report a real cancel as such, then the time limit; the result
  // counts when neither ended the run.
  if (ctx.is_done()) return base::canceled_error();
  if (ended) return timed_out("OpenCode", opencode_time_limit);
  return r;
}

}  // namespace summary
