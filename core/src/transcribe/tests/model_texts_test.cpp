/*
 * Pins the wording and model rules of velmora::model_texts by exact comparison, so a changed word,
 * plural or capital fails here. Each test stands alone on literal input. The longer ones walk a
 * table and print the input of the row that failed.
 */
#include "transcribe/model_texts.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace velmora::model_texts {
namespace {

TEST(ModelTexts, LossReportCountsTheJobs) {
  EXPECT_EQ(loss_report(1), "The engine stopped. 1 job was lost; add it again.");
  EXPECT_EQ(loss_report(3), "The engine stopped. 3 jobs were lost; add them again.");
}

TEST(ModelTexts, UpperFirstUsesTheFullMappingAndLeavesTheRest) {
  struct Case {
    const char* text;
    const char* upper;
  };
  const Case cases[] = {
      {"", ""},
      {"couldn't add it", "Couldn't add it"},
      {"\xC3\xA9lan", "\xC3\x89lan"},  // é → É
      {"\xC3\x9F"
       "e",
       "SSe"},             // ß → SS
      {"1 job", "1 job"},  // nothing to raise
      {"\xFF"
       "abc",
       "\xFF"
       "abc"},  // not UTF-8: as it was
      {"Already", "Already"},
  };
  for (const Case& c : cases) EXPECT_EQ(upper_first(c.text), c.upper) << c.text;
}

TEST(ModelTexts, AddsNameOneInputOrCountSeveral) {
  // A single input is shown as it is and the noun goes unused; with more, the noun is counted, so
  // two files give "2 files".
  EXPECT_EQ(inputs_description({"https://example.com/a"}, "link"), "https://example.com/a");
  EXPECT_EQ(inputs_description({"a.mp3", "b.mp3"}, "file"), "2 files");
  EXPECT_EQ(added_to_queue(1, "link"), "Added 1 link to the queue");
  EXPECT_EQ(added_to_queue(4, "file"), "Added 4 files to the queue");
}

TEST(ModelTexts, GroupingToolFollowsTheModelsProvider) {
  struct Case {
    const char* model;
    std::optional<std::string> tool;
  };
  // An empty tool and nullopt are different answers: "ollama:llama3.2" gives an empty name, while
  // "ollama:" and "gpt:4" give nullopt. A missing model name matters by provider, as "grok:" still
  // gives grok.
  const Case cases[] = {
      {"", "claude"},
      {"sonnet", "claude"},
      {"codex:gpt-5", "codex"},
      {"grok:", "grok"},
      {"opencode:a/b", "opencode"},
      {"lmstudio:qwen", "lms"},
      {"ollama:llama3.2", ""},
      {"llamacpp:q4", ""},
      {"gpt:4", std::nullopt},
      {"ollama:", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(grouping_tool(c.model), c.tool) << c.model;
}

}  // namespace
}  // namespace velmora::model_texts
