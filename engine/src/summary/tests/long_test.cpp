#include "summary/long.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "summary/local.h"
#include "support.h"

namespace summary {
namespace {

using summary_test::Env;

std::string joined(const std::vector<std::string_view>& parts) {
  std::string out;
  for (auto p : parts) out.append(p);
  return out;
}

TEST(SummarySplitSections, CutsInTheLastQuarterByPreference) {
  // Fits: one section.
  EXPECT_EQ(split_sections("short", 100).size(), 1u);
  EXPECT_EQ(split_sections(std::string(100, 'a'), 100).size(), 1u);

  struct Case {
    std::string name;
    std::string text;
    uint64_t budget;
    size_t first_len;
  };
  std::string a80 = std::string(80, 'a');
  const std::vector<Case> cases = {
      // A line end in the window [75, 100) wins over a later sentence end.
      {"newline", a80 + "\n" + std::string(10, 'b') + ". " + std::string(50, 'c'), 100, 81},
      // Without a line end: just after the last sentence end.
      {"sentence", a80 + "! " + std::string(5, 'b') + "? " + std::string(50, 'c'), 100, 88},
      // Without either: after the last white space.
      {"space", a80 + " " + std::string(5, 'b') + " " + std::string(50, 'c'), 100, 87},
      // Nothing in the window: at the budget.
      {"hard", std::string(250, 'x'), 100, 100},
      // A line end before the window does not count.
      {"early newline", std::string(10, 'a') + "\n" + std::string(200, 'b'), 100, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parts = split_sections(c.text, c.budget);
    ASSERT_GE(parts.size(), 2u);
    EXPECT_EQ(parts[0].size(), c.first_len);
    EXPECT_EQ(joined(parts), c.text);
    for (auto p : parts) EXPECT_LE(p.size(), c.budget);
  }
}

TEST(SummarySplitSections, NeverCutsInsideACharacterAndKnowsIdeographicStops) {
  // 3-byte characters: the budget 100 falls inside one.
  std::string jp;
  for (int i = 0; i < 60; ++i) jp += "\u3042";  // 180 bytes, no stops
  auto parts = split_sections(jp, 100);
  EXPECT_EQ(parts[0].size(), 99u);
  EXPECT_EQ(joined(parts), jp);

  std::string withstop;
  for (int i = 0; i < 28; ++i) withstop += "\u3042";  // 84 bytes
  withstop += "\u3002";                               // ideographic full stop, ends at 87
  for (int i = 0; i < 40; ++i) withstop += "\u3044";
  parts = split_sections(withstop, 100);
  EXPECT_EQ(parts[0].size(), 87u);
  EXPECT_EQ(joined(parts), withstop);
}

TEST(SummaryOverflow, PhrasesAndBudgets) {
  EXPECT_TRUE(is_context_overflow(base::Error("Prompt Is Too Long for this")));
  EXPECT_TRUE(is_context_overflow(
      base::Error::wrap("Ollama summary failed", base::Error("local model context length exceeded"))));
  EXPECT_TRUE(is_context_overflow(base::Error("It exceeds the model\u2019s context window")));
  EXPECT_FALSE(is_context_overflow(base::Error("the context was bad")));
  EXPECT_EQ(context_overflow_phrases.size(), 18u);

  auto overflow = base::Error("prompt too long");
  struct Case {
    uint64_t n;
    bool give_up;
    uint64_t budget;
  };
  for (Case c : {Case{7000, false, 3500}, Case{2050, false, 1025}, Case{2049, false, 1024}, Case{1500, false, 1024},
                 Case{1025, false, 1024}, Case{1024, true, 0}, Case{10, true, 0}}) {
    SCOPED_TRACE(c.n);
    auto step = next_budget_after_error(overflow, c.n);
    EXPECT_EQ(step.give_up, c.give_up);
    if (!c.give_up) {
      EXPECT_EQ(step.budget, c.budget);
    } else {
      EXPECT_EQ(step.error.text(),
                "Even a small section exceeds the model's context. Increase its context length or "
                "choose a different model: prompt too long");
    }
  }
  auto other = next_budget_after_error(base::Error("network down"), 5000);
  EXPECT_TRUE(other.give_up);
  EXPECT_EQ(other.error.text(), "network down");
}

TEST(SummaryPrompts, LanguageAndUserPrompt) {
  std::string p = tldr_system_prompt("de");
  EXPECT_NE(p.find("Write in the language with ISO 639-1 code \"de\". Output"), std::string::npos);
  EXPECT_NE(tldr_system_prompt("auto").find("Write in the same language as the transcript. "), std::string::npos);
  EXPECT_NE(tldr_system_prompt("").find("in the same language as the transcript"), std::string::npos);
  EXPECT_NE(p.find("starting with \"- \" covering"), std::string::npos);
  EXPECT_NE(p.find("2\u20133 sentence"), std::string::npos);
  EXPECT_EQ(tldr_system_prompt("x\"y").find("code \"x\\\"y\""), tldr_system_prompt("x\"y").find("code "));
  EXPECT_EQ(section_system_prompt.size(), 339u);

  summary_request req{"T", "", "en", ""};
  EXPECT_EQ(user_prompt(req, "Transcript", "body"), "Title: T\n\nTranscript:\nbody\n");
  req.channel = "C";
  EXPECT_EQ(user_prompt(req, "Section notes", "n"), "Title: T\nChannel: C\n\nSection notes:\nn\n");
}

// A claude double that answers each call with a short note and fails with an
// overflow when the user prompt holds more than LIMIT bytes of text.
std::string claude_notes(long limit) {
  return "text = data.split(':\\n', 1)[1] if ':\\n' in data else data\n"
         "if len(text.encode()) - 1 > " +
         std::to_string(limit) +
         ":\n"
         "    reply('prompt is too long: too many tokens', True)\n"
         "else:\n"
         "    reply('note %d' % (len(text.encode()) - 1))\n";
}

class SummarySummarize : public ::testing::Test {
 protected:
  Env env;
  base::Context ctx = base::Context::background();
  std::vector<std::string> lines;
  StatusLine status = [this](const std::string& l) { lines.push_back(l); };

  static summary_request request(size_t bytes) {
    summary_request r{"Title", "Chan", "en", ""};
    std::string sentence = "This is one sentence of the talk. ";
    while (r.text.size() < bytes) r.text += sentence;
    r.text.resize(bytes);
    return r;
  }
};

TEST_F(SummarySummarize, ShortTranscriptIsOneCallWithoutStatusLines) {
  env.add_double("claude", claude_notes(1 << 20));
  auto r = summarize(ctx, request(5000), "", ContextSetting{}, {}, status);
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(*r, "note 5000");
  auto calls = env.calls("claude");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_NE(calls[0].stdin_text.find("\nTranscript:\n"), std::string::npos);
  EXPECT_TRUE(lines.empty());
}

TEST_F(SummarySummarize, LongTranscriptGoesThroughSectionNotes) {
  env.add_double("claude", claude_notes(1 << 20));
  // codex's budget is 196608; claude's 98304: 250000 bytes make three sections.
  auto r = summarize(ctx, request(250000), "claude:m", ContextSetting{}, {}, status);
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(lines, (std::vector<std::string>{"Reading section 1 of 3", "Reading section 2 of 3",
                                             "Reading section 3 of 3", "Writing the final TLDR"}));
  auto calls = env.calls("claude");
  ASSERT_EQ(calls.size(), 4u);
  // The section calls use the section prompt; the last the TLDR prompt with the notes suffix.
  EXPECT_EQ(calls[0].argv[6], std::string(section_system_prompt));
  EXPECT_NE(calls[3].argv[6].find("Do not mention the notes or sections."), std::string::npos);
  EXPECT_NE(calls[3].stdin_text.find("\nSection notes:\nnote "), std::string::npos);
}

TEST_F(SummarySummarize, OverflowHalvesTheBudgetAndNumberingCarriesOn) {
  // Sections above 50000 bytes overflow: 98304-byte sections are halved.
  env.add_double("claude", claude_notes(50000));
  auto r = summarize(ctx, request(200000), "claude:m", ContextSetting{}, {}, status);
  ASSERT_TRUE(r.ok()) << r.error().text();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Reading section 1 of 3");
  // Section 1 overflowed; the rest was cut again and numbering continues at 2.
  EXPECT_EQ(lines[1].rfind("Reading section 2 of ", 0), 0u) << lines[1];
  EXPECT_EQ(lines.back(), "Writing the final TLDR");
  // The failed attempt keeps its number and counts in the new total, so the
  // numbers run up to the total exactly.
  std::vector<std::string> expected = {"Reading section 1 of 3"};
  size_t total = lines.size() - 1;  // the status lines before the final one
  for (size_t n = 2; n <= total; ++n) expected.push_back(fmt::format("Reading section {} of {}", n, total));
  expected.push_back("Writing the final TLDR");
  EXPECT_EQ(lines, expected);
  EXPECT_GE(total, 5u);
}

TEST_F(SummarySummarize, SmallestBudgetAndEmptyAnswers) {
  env.add_double("claude", claude_notes(100));
  auto r = summarize(ctx, request(1000), "claude:m", ContextSetting{}, {}, status);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text().rfind("Even a small section exceeds the model's context", 0), 0u) << r.error().text();

  // A direct call of 1500 bytes that overflows goes on with 1024-byte sections,
  // and a failure there names the section.
  env.add_double("claude", "reply('prompt is too long', True)");
  lines.clear();
  r = summarize(ctx, request(1500), "claude:m", ContextSetting{}, {}, status);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "Reading section 1 of 2");
  EXPECT_EQ(lines, std::vector<std::string>{"Reading section 1 of 2"});

  env.add_double("claude", "reply('   ')");
  r = summarize(ctx, request(100), "claude:m", ContextSetting{}, {}, status);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "claude returned an empty summary");

  env.add_double("lms",
                 "if argv[:1] == ['ls']:\n"
                 "    print(json.dumps([{'type': 'llm', 'modelKey': 'm'}]))\n"
                 "elif argv[:1] == ['ps']:\n"
                 "    print('[]')\n"
                 "else:\n"
                 "    print('  ')");
  r = summarize(ctx, request(100), "lmstudio:m", ContextSetting{ContextSetting::Mode::provider, 0}, {}, status);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "lms returned an empty summary");
}

TEST_F(SummarySummarize, NotesThatDoNotShrinkAreRefused) {
  // Each note is as long as its section.
  env.add_double("claude",
                 "text = data.split(':\\n', 1)[1]\n"
                 "reply('w' * (len(text) + 10))\n");
  auto r = summarize(ctx, request(150000), "claude:m", ContextSetting{}, {}, status);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "The model did not shorten the sections. Try a larger context or a different model.");
}

TEST_F(SummarySummarize, NotesThatShrinkTooSlowlyStopAfterEightPasses) {
  // Each note keeps 97% of its section: 200000 bytes never get down to 98304.
  env.add_double("claude",
                 "text = data.split(':\\n', 1)[1][:-1]\n"
                 "reply('w' * (len(text) * 97 // 100))\n");
  auto r = summarize(ctx, request(200000), "claude:m", ContextSetting{}, {}, status);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(),
            "The model could not condense the transcript enough. Try a larger context or a "
            "different model.");
  // Passes 0 to 7 were cut into sections; no final call was made.
  size_t first_sections = 0;
  for (const auto& l : lines) {
    if (l.rfind("Combining notes 1 of ", 0) == 0) ++first_sections;
    EXPECT_NE(l, "Writing the final TLDR");
  }
  EXPECT_EQ(first_sections, 7u);
  EXPECT_EQ(lines.front(), "Reading section 1 of 3");
}

TEST_F(SummarySummarize, CancelDuringACallIsCanceled) {
  env.add_double("claude", "time.sleep(30)");
  auto [job, cancel] = base::Context::with_cancel(base::Context::background());
  std::thread t([c = cancel]() mutable {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    c();
  });
  auto r = summarize(job, request(250000), "claude:m", ContextSetting{}, {}, status);
  t.join();
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().is(base::kind::Canceled));
  EXPECT_EQ(r.error().text(), "context canceled");
}

}  // namespace
}  // namespace summary

// The module's own error kinds: fixed text, recognised by the kind tag.
TEST(SummaryErrors, TldrErrorWrapsItsCause) {
  const base::Error e = summary::tldr_error(base::Error("provider exploded"));
  EXPECT_EQ(e.text(), "TLDR failed: provider exploded");
  EXPECT_TRUE(e.is(summary::kind_tldr_error));
  EXPECT_FALSE(base::Error("TLDR failed: provider exploded").is(summary::kind_tldr_error));
}
