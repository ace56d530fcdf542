/*
 * Checks how category names are cleaned and merged, how the model's answer is parsed, what the
 * prompt looks like, and how a whole run batches its items. The first three tests call the
 * functions directly. The run tests install a scripted "claude" through Env, so the answers are
 * fixed and the recorded calls show the arguments and standard input that were sent.
 */
#include "summary/categorize.h"

#include <gtest/gtest.h>

#include "summary/text.h"
#include "support.h"

#include <set>

namespace summary {
namespace {

using summary_test::Env;

TEST(SummaryCategories, NormaliseAndMergeCase) {
  EXPECT_EQ(normalize_category("  \"Home \t\n Cooking\"  "), "Home Cooking");
  EXPECT_EQ(normalize_category("`'\"x\"'`"), "x");
  EXPECT_EQ(normalize_category("\"\"''"), "");
  // 8 + 31 + 1 + 20 characters. The cut at 40 falls just after the space, which is then trimmed,
  // so 39 characters remain and no part of the z word.
  std::string sixty = "Quantum " + std::string(31, 'q') + " " + std::string(20, 'z');
  ASSERT_EQ(sixty.size(), 60u);
  EXPECT_EQ(normalize_category(sixty), "Quantum " + std::string(31, 'q'));
  // Characters, not bytes.
  std::string greek;
  for (int i = 0; i < 45; ++i) greek += "\u03b1";
  // 45 letters of two bytes are cut to 40 letters, hence 80 bytes.
  EXPECT_EQ(normalize_category(greek).size(), 80u);

  // The empty name is dropped, and "science " merges into "Science" because the first spelling
  // wins.
  CategorySet set({"Science", "", "science ", "Énergie"});
  EXPECT_EQ(set.names(), (std::vector<std::string>{"Science", "Énergie"}));
  EXPECT_EQ(set.canonical("science"), "Science");
  EXPECT_EQ(set.canonical("ÉNERGIE"), "Énergie");  // Unicode lower case, not ASCII only
  // Asking for an unknown name adds it to the set, so the next line gets this spelling back for
  // "Cooking " and the size ends at 3. The quotes-only name cleans to nothing and isn't added.
  EXPECT_EQ(set.canonical("cooking"), "cooking");
  EXPECT_EQ(set.canonical("Cooking "), "cooking");
  EXPECT_EQ(set.canonical("''"), std::nullopt);
  EXPECT_EQ(set.names().size(), 3u);
}

TEST(SummaryCategories, AnswerParsing) {
  auto r = parse_category_answer(
      "Sure! Here you go:\n{\"12\": \"Cooking\", \" 15 \": \"Energy\", \"-3\": \"No\", \"x7\": \"No\", "
      "\"+8\": \"Plus\", \"9\": 4, \"99999999999999999999\": \"Big\"}\nHope that helps {sic}.");
  // The last "}" is the one of "{sic}": the braced part is then not JSON.
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text().rfind("model's categories aren't JSON (", 0), 0u) << r.error().text();

  // The same answer without the trailing braces. Spaces and a plus sign around a key are accepted;
  // the negative, non-numeric and too large keys and the non-string value are dropped without
  // failing the rest.
  r = parse_category_answer(
      "Sure! Here you go:\n{\"12\": \"Cooking\", \" 15 \": \"Energy\", \"-3\": \"No\", \"x7\": \"No\", "
      "\"+8\": \"Plus\", \"9\": 4, \"99999999999999999999\": \"Big\"}\nHope that helps.");
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(*r, (std::map<int64_t, std::string>{{8, "Plus"}, {12, "Cooking"}, {15, "Energy"}}));

  std::string prose(500, 'p');
  r = parse_category_answer(prose);
  ASSERT_FALSE(r.ok());
  // Without braces the answer is quoted in the error, cut to 200 characters and an ellipsis.
  EXPECT_EQ(r.error().text(), "model gave no categories: " + std::string(200, 'p') + "\u2026");
  // Both braces are present but in the wrong order, which counts as no object.
  r = parse_category_answer("} before {");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "model gave no categories: } before {");
}

TEST(SummaryCategories, Prompt) {
  CategorySet empty;
  // Runs of white space, line breaks included, become one space, and an empty channel or
  // description leaves its line out.
  std::vector<CategoryItem> batch = {{5, "A  title\nwith lines", "", "TL;DR\n\nabout it"}, {6, "B", "Chan  nel", ""}};
  EXPECT_EQ(categorize_prompt(empty, batch),
            "Existing categories: none yet\n\nTranscripts:\n"
            "\nid: 5\ntitle: A title with lines\nabout: TL;DR about it\n"
            "\nid: 6\ntitle: B\nchannel: Chan nel\n");
  CategorySet some({"Cooking", "Energy"});
  EXPECT_EQ(categorize_prompt(some, {}), "Existing categories:\n- Cooking\n- Energy\n\nTranscripts:\n");
  // Pins the length of the system prompt, so any edit that changes its character count must change
  // this number too.
  EXPECT_EQ(text::char_count(categorize_system_prompt), 616u);
}

// The grouping double assigns "topic <id mod 3>" in alternating case and logs
// the prompt it got; its answer has prose around the object.
TEST(SummaryCategorize, TwoHundredFiftyItemsInThreeCallsWithCaseMerging) {
  Env env;
  env.add_double("claude",
                 "import re\n"
                 "ids = re.findall(r'^id: (\\d+)$', data, re.M)\n"
                 "cats = {i: ('Topic %d' % (int(i) % 3)) if int(i) % 2 else ('topic %d' % (int(i) % 3)) for i in ids}\n"
                 "reply('Here are the categories:\\n' + json.dumps(cats) + '\\nDone.')\n");
  std::vector<CategoryItem> items;
  for (int i = 1; i <= 250; ++i) items.push_back({i, "Title " + std::to_string(i), "", ""});
  std::vector<size_t> batches;
  auto r = categorize_transcripts(base::Context::background(), "claude", items, {"TOPIC 0"}, "claude:haiku",
                                  [&](const std::vector<Assignment>& b) {
                                    batches.push_back(b.size());
                                    return base::Status{};
                                  });
  ASSERT_TRUE(r.ok()) << r.error().text();
  // The callback runs once per batch, in order, with that batch's assignments.
  EXPECT_EQ(batches, (std::vector<size_t>{100, 100, 50}));
  ASSERT_EQ(r->size(), 250u);
  std::set<std::string> names;
  for (const auto& a : *r) names.insert(a.category);
  // id 1 (odd) came first for topic 1 and id 2 (even) for topic 2.
  EXPECT_EQ(names, (std::set<std::string>{"TOPIC 0", "Topic 1", "topic 2"}));
  auto calls = env.calls("claude");
  ASSERT_EQ(calls.size(), 3u);
  // Names found in one batch are offered to the next: the first call knows just the given name,
  // the second also the two that batch one added. "Topic 0" merged into "TOPIC 0" and adds
  // nothing.
  EXPECT_NE(calls[0].stdin_text.find("Existing categories:\n- TOPIC 0\n\n"), std::string::npos);
  EXPECT_NE(calls[1].stdin_text.find("Existing categories:\n- TOPIC 0\n- Topic 1\n- topic 2\n\n"), std::string::npos);
  EXPECT_NE(calls[2].stdin_text.find("- topic 2\n\nTranscripts:\n\nid: 201\n"), std::string::npos);
  // Index 6 follows from the argument order in run_claude, where the prompt comes right after
  // --system-prompt; the program name isn't counted.
  EXPECT_EQ(calls[0].argv[6], std::string(categorize_system_prompt));
}

TEST(SummaryCategorize, FailuresAndCancel) {
  Env env;
  std::vector<CategoryItem> items = {{1, "a", "", ""}, {2, "b", "", ""}};
  // Id 7 was not asked about, so no assignment is left and the valid JSON still ends as an error.
  env.add_double("claude", "reply('{\"7\": \"Elsewhere\"}')");
  auto r = categorize_transcripts(base::Context::background(), "claude", items, {}, "", {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "model gave no categories: {\"7\": \"Elsewhere\"}");

  // A store error ends the run; the batches before it were handed over.
  env.add_double("claude", "reply('{\"1\": \"X\", \"2\": \"Y\"}')");
  r = categorize_transcripts(base::Context::background(), "claude", items, {}, "",
                             [](const std::vector<Assignment>&) { return base::Status(base::Error("disk full")); });
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "disk full");

  env.add_double("claude", "time.sleep(30)");
  auto [job, cancel] = base::Context::with_cancel(base::Context::background());
  // The init capture makes a copy, as C++17 doesn't let a lambda capture a structured binding by
  // name.
  std::thread t([c = cancel]() mutable {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    c();
  });
  r = categorize_transcripts(job, "claude", items, {}, "claude:x", {});
  // Joined before the assertions, since a failing ASSERT returns from the test and destroying a
  // joinable thread ends the process.
  t.join();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "context canceled");
  EXPECT_TRUE(r.error().is(base::kind::Canceled));

  // Names from the model are plain text: shell syntax is kept as it is, and
  // the backticks at both ends are stripped like quotes.
  env.add_double("claude", "reply('{\"1\": \"$(touch /tmp/x); rm -rf ~\", \"2\": \"`id`\"}')");
  r = categorize_transcripts(base::Context::background(), "claude", items, {}, "", {});
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ((*r)[0].category, "$(touch /tmp/x); rm -rf ~");
  EXPECT_EQ((*r)[1].category, "id");
}

}  // namespace
}  // namespace summary
