/*
 * Runs the provider layer against scripted doubles of the command-line tools and checks both
 * directions: what a tool is given, and what answer or error text comes back. The plain tests
 * cover functions that start no tool: parsing the choice string, the provider table and reading
 * opencode events. The fixture tests install a double in env, call run_provider or run_claude, and
 * then read the recorded calls for arguments, stdin and files. Recorded calls pile up within a
 * test, and adding a double under a used name changes how that tool behaves from then on.
 */
#include "summary/providers.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/os.h"
#include "summary/local.h"
#include "support.h"

namespace summary {
namespace {

using summary_test::Env;

// One row of the choice table. model_or_error is the expected model when ok is true and the full
// error text when it is false. The provider is compared only in ok rows, so its value in a failing
// row has no effect.
struct ChoiceCase {
  std::string text;
  bool ok;
  Provider provider;
  std::string model_or_error;
};

// Pins the parsing rules. Text without a colon is a provider name only on an exact, case-sensitive
// match, otherwise a claude model, so "Ollama" becomes a model name while "Claude:opus" is an
// error. Only the first colon splits: "ollama:qwen3:8b" gives the model "qwen3:8b". White space
// around a model is kept, as in " m ", but a model of nothing but white space, U+3000 included,
// counts as missing for the local providers.
TEST(SummaryModelChoice, Table) {
  const std::vector<ChoiceCase> cases = {
      {"", true, Provider::claude, ""},
      {"sonnet", true, Provider::claude, "sonnet"},
      {"claude", true, Provider::claude, "claude"},
      {"claude:", false, Provider::claude, "unknown TLDR provider or missing model"},
      {"claude:opus", true, Provider::claude, "opus"},
      {"Claude:opus", false, Provider::claude, "unknown TLDR provider or missing model"},
      {"gpt:4", false, Provider::claude, "unknown TLDR provider or missing model"},
      {"codex", true, Provider::codex, ""},
      {"codex:", true, Provider::codex, ""},
      {"codex:gpt-5", true, Provider::codex, "gpt-5"},
      {"grok", true, Provider::grok, ""},
      {"opencode:a/b", true, Provider::opencode, "a/b"},
      {"ollama", false, Provider::ollama, "select a local model"},
      {"ollama:  \t", false, Provider::ollama, "select a local model"},
      {"ollama:qwen3:8b", true, Provider::ollama, "qwen3:8b"},
      {"llamacpp: m ", true, Provider::llamacpp, " m "},
      {"llamacpp:\u3000", false, Provider::llamacpp, "select a local model"},
      {"lmstudio:", false, Provider::lmstudio, "select an LM Studio model"},
      {"lmstudio:qwen/qwen3-4b", true, Provider::lmstudio, "qwen/qwen3-4b"},
      {"Ollama", true, Provider::claude, "Ollama"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = parse_model_choice(c.text);
    // Must stop the test on a mismatch, because the branches below read either the value or the
    // error and only one of them exists.
    ASSERT_EQ(r.ok(), c.ok);
    if (c.ok) {
      EXPECT_EQ(r->provider, c.provider);
      EXPECT_EQ(r->model, c.model_or_error);
    } else {
      EXPECT_EQ(r.error().text(), c.model_or_error);
    }
  }
}

TEST(SummaryProviderTable, ToolRowsAndConstants) {
  auto rows = provider_tool_rows();
  ASSERT_EQ(rows.size(), 7u);
  std::vector<std::string> names;
  for (auto& r : rows) names.push_back(r.name);
  EXPECT_EQ(names, (std::vector<std::string>{"claude", "codex", "grok", "opencode", "lms", "ollama", "llama-server"}));
  // The claude row is the one whose hints differ by platform: it has no Linux text, and its
  // general hint equals the macOS one. The loop below starts at 1 for that reason.
  EXPECT_EQ(rows[0].linux_hint, "");
  EXPECT_EQ(rows[0].hint, rows[0].macos_hint);
  EXPECT_EQ(rows[0].hint.rfind("curl -fsSL https://", 0), 0u);
  EXPECT_NE(rows[0].hint.find("/install.sh | bash, then run claude once to log in"), std::string::npos);
  EXPECT_EQ(rows[0].windows_hint.rfind("irm https://", 0), 0u);
  EXPECT_NE(rows[0].windows_hint.find("/install.ps1 | iex (in PowerShell), then run claude once to log in"),
            std::string::npos);
  EXPECT_EQ(rows[1].hint, "Install the Codex CLI and sign in with codex.");
  for (size_t i = 1; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].macos_hint, rows[i].hint);
    EXPECT_EQ(rows[i].linux_hint, rows[i].hint);
    EXPECT_EQ(rows[i].windows_hint, rows[i].hint);
  }
  EXPECT_EQ(rows[5].hint, "Start Ollama locally on port 11434.");
  // Indexed by the numeric value of Provider, so the entries must stay in enum order. A new
  // provider needs its own entry here, or the loop reads past the end of the array.
  const uint64_t budgets[] = {98304, 196608, 196608, 98304, 16384, 7168, 7168};
  for (int i = 0; i < provider_count; ++i) EXPECT_EQ(default_section_budget(static_cast<Provider>(i)), budgets[i]);
  // 63 bytes is also the length of the deny-all JSON expected in opencode.json further down, so a
  // change to the config has to be made in both checks.
  EXPECT_EQ(opencode_config.size(), 63u);
}

// GoogleTest builds a new fixture object for each test, so doubles and recorded calls do not carry
// over from one test to the next.
class SummaryProviders : public ::testing::Test {
 protected:
  Env env;
  base::Context ctx = base::Context::background();

  // Looks only at direct children of the environment's tmp folder and matches them by name prefix.
  // The iterator throws if that folder does not exist. Call it after the provider has returned,
  // since a work folder exists while a tool runs.
  bool work_dirs_left() {
    for (auto& e : std::filesystem::directory_iterator(env.temp().path("tmp")))
      if (e.path().filename().string().rfind("velmora-tldr-", 0) == 0) return true;
    return false;
  }
};

TEST_F(SummaryProviders, ClaudeGetsItsExactArgumentsAndPromptOnStdin) {
  env.add_double("claude", "reply('  The answer.  ')");
  auto r = run_provider(ctx, "claude", "SYS", "USER TEXT", "claude:opus", ContextPlan{});
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(*r, "The answer.");
  auto calls = env.calls("claude");
  ASSERT_EQ(calls.size(), 1u);
  // The two empty strings are real arguments, the values of --tools and --setting-sources.
  // Dropping them would make the next flag look like the value.
  EXPECT_EQ(calls[0].argv, (std::vector<std::string>{"-p", "--model", "opus", "--output-format", "json",
                                                     "--system-prompt", "SYS", "--tools", "", "--strict-mcp-config",
                                                     "--setting-sources", "", "--no-session-persistence"}));
  EXPECT_EQ(calls[0].stdin_text, "USER TEXT");
  // The double recorded its working directory while it ran. Together with the next check this
  // shows that the folder existed during the call and was removed afterwards.
  EXPECT_NE(calls[0].cwd.find("/velmora-tldr-"), std::string::npos);
  EXPECT_FALSE(work_dirs_left());

  // A bare model name is a claude model; an empty one still gets all 13 arguments.
  auto r2 = run_provider(ctx, "claude", "S", "U", "", ContextPlan{});
  ASSERT_TRUE(r2.ok());
  calls = env.calls("claude");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].argv.size(), 13u);
  // An empty model is still passed as the value of --model. Codex differs: there the flag and its
  // value are both left out.
  EXPECT_EQ(calls[1].argv[2], "");
}

TEST_F(SummaryProviders, ClaudeFailureShapes) {
  // is_error: the trimmed result after "claude: ".
  env.add_double("claude", "reply('  rate   limited  ', True)");
  auto r = run_claude(ctx, "claude", "s", "u", "m");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "claude: rate   limited");

  // Not JSON, exit 0.
  env.add_double("claude", "print('hello there')");
  r = run_claude(ctx, "claude", "s", "u", "m");
  ASSERT_FALSE(r.ok());
  // message() is the outer text alone, without the cause that text() appends, so the parser's own
  // wording is not pinned here.
  EXPECT_EQ(r.error().message(), "unexpected claude output");
  ASSERT_TRUE(r.error().cause().has_value());

  // Exit 1 with 600 characters of text: the run error, then the last 500 after "…".
  env.add_double("claude", "sys.stdout.write('x' * 100 + 'y' * 500)\nsys.stderr.write('boom\\n')\nsys.exit(1)");
  r = run_claude(ctx, "claude", "s", "u", "m");
  ASSERT_FALSE(r.ok());
  std::string t = r.error().text();
  size_t cut = t.find("\n    \u2026");
  ASSERT_NE(cut, std::string::npos) << t;
  // Skips the line break and four spaces (5 bytes) and the ellipsis (3 bytes in UTF-8). What
  // remains must be the 500 y's, with the 100 x's before them cut off.
  EXPECT_EQ(t.substr(cut + 5 + 3), std::string(500, 'y'));
  EXPECT_NE(t.substr(0, cut).find("exit status 1"), std::string::npos) << t;

  // Exit 1 and nothing printed: just the run error.
  env.add_double("claude", "sys.exit(3)");
  r = run_claude(ctx, "claude", "s", "u", "m");
  ASSERT_FALSE(r.ok());
  // With no output there is no tail to attach, so the error must stay on one line.
  EXPECT_EQ(r.error().text().find('\n'), std::string::npos);
  EXPECT_NE(r.error().text().find("exit status 3"), std::string::npos);
  EXPECT_FALSE(work_dirs_left());
}

TEST_F(SummaryProviders, EveryProviderGetsItsToolDisablingFlags) {
  // The codex answer is taken from answer.txt in the working folder, the name passed with
  // --output-last-message, and not from stdout.
  env.add_double("codex", "open('answer.txt', 'w').write('  codex says  ')");
  env.add_double("grok", "print('  grok says  ')");
  // Covers both places where a text event may hold its text, part.text and a top-level text. The
  // step_start event and the blank line add nothing, and the two pieces are joined with a line
  // break: "open\ncode".
  env.add_double("opencode",
                 "print(json.dumps({'type': 'step_start'}))\n"
                 "print(json.dumps({'type': 'text', 'part': {'text': 'open'}}))\n"
                 "print('')\n"
                 "print(json.dumps({'type': 'text', 'text': 'code'}))");
  // The tool is called twice, so the double branches on its first argument: ls must list the model
  // before chat is reached. The chat output starts with junk and a show-cursor escape sequence,
  // and everything up to the end of that sequence must be gone from the answer.
  env.add_double("lms",
                 "if argv[:1] == ['ls']:\n"
                 "    print(json.dumps([{'type': 'llm', 'modelKey': 'qwen/q4'}]))\n"
                 "else:\n"
                 "    sys.stdout.write('junk\\x1b[?25h  lms says \\n')");

  // The second argument stays "claude" throughout this test; the choice string decides which tool
  // runs.
  auto r = run_provider(ctx, "claude", "SYS", "USER", "codex:gpt-5", ContextPlan{});
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(*r, "codex says");
  auto codex = env.calls("codex");
  ASSERT_EQ(codex.size(), 1u);
  EXPECT_EQ(codex[0].argv, (std::vector<std::string>{"exec", "--ephemeral", "--ignore-user-config",
                                                     "--skip-git-repo-check", "--sandbox", "read-only", "--disable",
                                                     "shell_tool", "-c", "web_search=\"disabled\"",
                                                     "--output-last-message", "answer.txt", "--model", "gpt-5", "-"}));
  // Codex and opencode receive the system prompt at the head of stdin, followed by the sentence
  // that forbids tools. Claude, grok and lms get it as an argument instead.
  EXPECT_EQ(codex[0].stdin_text, "SYS\n\nDo not use tools. Return only the requested output.\n\nUSER");

  r = run_provider(ctx, "claude", "SYS", "USER", "codex", ContextPlan{});
  ASSERT_TRUE(r.ok());
  codex = env.calls("codex");
  // 15 arguments less the --model pair leaves 13, and the closing "-" must still come last.
  EXPECT_EQ(codex[1].argv.size(), 13u);
  EXPECT_EQ(codex[1].argv.back(), "-");

  r = run_provider(ctx, "claude", "SYS", "USER", "grok:grok-4", ContextPlan{});
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(*r, "grok says");
  auto grok = env.calls("grok");
  ASSERT_EQ(grok.size(), 1u);
  EXPECT_EQ(grok[0].argv,
            (std::vector<std::string>{"--prompt-file", "input.txt", "--system-prompt-override", "SYS", "--tools", "",
                                      "--disable-web-search", "--no-subagents", "--max-turns", "1", "--output-format",
                                      "plain", "--model", "grok-4"}));
  // The user prompt travels in input.txt, so stdin stays empty.
  EXPECT_EQ(grok[0].stdin_text, "");
  EXPECT_EQ(grok[0].files, std::vector<std::string>{"input.txt"});
  EXPECT_EQ(grok[0].file("input.txt"), "USER");

  r = run_provider(ctx, "claude", "SYS", "USER", "opencode", ContextPlan{});
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(*r, "open\ncode");
  auto oc = env.calls("opencode");
  ASSERT_EQ(oc.size(), 1u);
  EXPECT_EQ(oc[0].argv, (std::vector<std::string>{"run", "--standalone", "--format", "json", "--title", "Velmora"}));
  EXPECT_EQ(oc[0].files, std::vector<std::string>{"opencode.json"});
  EXPECT_EQ(oc[0].file("opencode.json"), R"({"permissions":[{"action":"*","resource":"*","effect":"deny"}]})");
  EXPECT_EQ(oc[0].stdin_text, "SYS\n\nDo not use tools. Return only the requested output.\n\nUSER");

  r = run_provider(ctx, "claude", "SYS", "USER", "lmstudio:qwen/q4", ContextPlan{});
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(*r, "lms says");
  auto lms = env.calls("lms");
  ASSERT_EQ(lms.size(), 2u);
  EXPECT_EQ(lms[0].argv, (std::vector<std::string>{"ls", "--json"}));
  EXPECT_EQ(lms[1].argv,
            (std::vector<std::string>{"chat", "qwen/q4", "--dont-fetch-catalog", "--ttl", "600", "-s", "SYS"}));
  EXPECT_EQ(lms[1].stdin_text, "USER");
  EXPECT_FALSE(work_dirs_left());
}

TEST_F(SummaryProviders, OtherFailureShapes) {
  // The double exits with 0 but writes no answer.txt, so success of the process alone is not
  // enough.
  env.add_double("codex", "pass");
  auto r = run_provider(ctx, "claude", "S", "U", "codex", ContextPlan{});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "codex did not write its final message");
  EXPECT_TRUE(r.error().cause().has_value());

  env.add_double("grok", "sys.stderr.write('Error: Not signed in\\n')\nsys.exit(1)");
  r = run_provider(ctx, "claude", "S", "U", "grok", ContextPlan{});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "Grok is not signed in. Run `grok login` in Terminal, then retry.");

  env.add_double("opencode", "print(json.dumps({'type': 'error', 'error': {'data': {'message': 'quota'}}}))");
  r = run_provider(ctx, "claude", "S", "U", "opencode", ContextPlan{});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "opencode: quota");

  // An error event without a message falls back to a fixed text.
  env.add_double("opencode", "print(json.dumps({'type': 'error', 'error': {}}))");
  r = run_provider(ctx, "claude", "S", "U", "opencode", ContextPlan{});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "opencode: request failed");

  // A usable answer was printed, yet the non-zero exit status wins and the answer is discarded.
  env.add_double("opencode", "print(json.dumps({'type': 'text', 'part': {'text': 'fine'}}))\nsys.exit(2)");
  r = run_provider(ctx, "claude", "S", "U", "opencode", ContextPlan{});
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().text().find("exit status 2"), std::string::npos) << r.error().text();

  // Differs from the requested model only in letter case, which is enough for it to count as not
  // installed.
  env.add_double("lms", "print(json.dumps([{'type': 'llm', 'modelKey': 'Qwen/Q4'}]))");
  r = run_provider(ctx, "claude", "S", "U", "lmstudio:qwen/q4", ContextPlan{});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "LM Studio model qwen/q4 is not installed locally");
  EXPECT_EQ(env.calls("lms").size(), 1u);  // never chatted
  EXPECT_FALSE(work_dirs_left());
}

// A text event with no text, or a line that is not JSON, fails the whole reading even after a good
// event. Blank lines, events of another type and JSON that is not an object are skipped. Lines may
// end in CRLF, and the final answer is trimmed.
TEST(SummaryOpencodeEvents, Reading) {
  auto r = read_opencode_events("{\"type\":\"text\"}\n");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "unexpected opencode text event");
  r = read_opencode_events("{\"type\":\"text\",\"text\":\"a\"}\r\nnot json\n");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "unexpected opencode output");
  r = read_opencode_events("  \n{\"type\":\"tool\",\"text\":1}\n[1,2]\n{\"type\":\"text\",\"text\":\" x \"}\r\n");
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(*r, "x");
}

TEST_F(SummaryProviders, OpencodeTimesOutAfterItsLimitAndItsGroupIsKilled) {
  // 300 s pass in 0.3 s. The double and a child it starts both sleep; the
  // whole process group must go.
  summary_test::fast_deadlines(1000);
  // Kept outside the work folder, because that folder is removed before the test reads the process
  // id.
  std::string pidfile = env.temp().path("child.pid");
  env.add_double("opencode",
                 "import subprocess\n"
                 "p = subprocess.Popen(['sleep', '30'])\n"
                 "open(" +
                     Env::py_str(pidfile) +
                     ", 'w').write(str(p.pid))\n"
                     "time.sleep(30)");
  auto start = std::chrono::steady_clock::now();
  auto r = run_provider(ctx, "claude", "S", "U", "opencode", ContextPlan{});
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "OpenCode timed out after 300 seconds");
  // Both processes sleep for 30 seconds, so returning within 10 shows that the call did not wait
  // for them to finish.
  EXPECT_LT(took, std::chrono::seconds(10));
  int pid = std::stoi(velmora_test::read_file(pidfile));
  // The grandchild was killed with the group (it may linger briefly as a zombie
  // until init reaps it).
  bool gone = false;
  // Polls for up to 50 × 50 ms = 2.5 s. An empty stat means the process entry has gone; ") Z" is
  // the end of the command name followed by the zombie state.
  for (int i = 0; i < 50 && !gone; ++i) {
    std::string stat = summary_test::read_or_empty("/proc/" + std::to_string(pid) + "/stat");
    gone = stat.empty() || stat.find(") Z") != std::string::npos;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(gone);
  EXPECT_FALSE(work_dirs_left());
}

TEST_F(SummaryProviders, CancelledCallEndsAsCanceledNotAsProviderFailure) {
  env.add_double("claude", "time.sleep(30)");
  env.add_double("codex", "time.sleep(30)");
  env.add_double("opencode", "time.sleep(30)");
  for (std::string choice : {"claude:x", "codex", "opencode"}) {
    SCOPED_TRACE(choice);
    auto [job, cancel] = base::Context::with_cancel(base::Context::background());
    // Cancels from a second thread after 300 ms, while run_provider is blocked on the sleeping
    // double. The init capture gives the lambda its own copy of the structured binding.
    std::thread t([c = cancel]() mutable {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      c();
    });
    auto start = std::chrono::steady_clock::now();
    auto r = run_provider(job, "claude", "S", "U", choice, ContextPlan{});
    // Has to come before the first ASSERT: a failed one returns from the test, and destroying a
    // thread that is still joinable terminates the program.
    t.join();
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().is(base::kind::Canceled)) << r.error().text();
    EXPECT_EQ(r.error().text(), "context canceled");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  }
  EXPECT_FALSE(work_dirs_left());
}

TEST_F(SummaryProviders, AWorkFolderThatCannotBeMadeIsTheError) {
  env.add_double("grok", "print('x')");
  // A regular file used as TMPDIR makes it impossible to create a folder beneath it.
  std::string blocker = velmora_test::write_file(env.temp().path("not-a-folder"), "");
  // TMPDIR must be set at this point, as a string cannot be built from the null pointer getenv
  // returns otherwise.
  std::string saved = std::getenv("TMPDIR");
  setenv("TMPDIR", blocker.c_str(), 1);
  auto r = run_provider(ctx, "claude", "S", "U", "grok", ContextPlan{});
  // The variable belongs to the whole process, so it is restored before any check can leave the
  // test early.
  setenv("TMPDIR", saved.c_str(), 1);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().text().find("mkdirtemp"), std::string::npos) << r.error().text();
  EXPECT_TRUE(env.calls("grok").empty());
}

}  // namespace
}  // namespace summary
