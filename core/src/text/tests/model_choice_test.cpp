#include "text/model_choice.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(ModelChoice, Parse) {
  struct Case {
    const char* text;
    Provider provider;
    const char* model;  // nullptr: fails with `error`
    const char* error;
  };
  const Case cases[] = {
      {"", Provider::Claude, "", nullptr},
      {"sonnet", Provider::Claude, "sonnet", nullptr},
      {"claude", Provider::Claude, "claude", nullptr},
      {"claude:opus", Provider::Claude, "opus", nullptr},
      {"claude:", Provider::Claude, nullptr, "unknown TLDR provider or missing model"},
      {"codex", Provider::Codex, "", nullptr},
      {"codex:gpt-5", Provider::Codex, "gpt-5", nullptr},
      {"grok:", Provider::Grok, "", nullptr},
      {"opencode:a/b", Provider::OpenCode, "a/b", nullptr},
      {"ollama:", Provider::Ollama, nullptr, "select a local model"},
      {"ollama:  ", Provider::Ollama, nullptr, "select a local model"},
      {"ollama", Provider::Ollama, nullptr, "select a local model"},
      {"llamacpp:\xE3\x80\x80", Provider::LlamaCpp, nullptr, "select a local model"},
      {"ollama: x ", Provider::Ollama, " x ", nullptr},
      {"ollama:a:b", Provider::Ollama, "a:b", nullptr},
      {"llamacpp:q4", Provider::LlamaCpp, "q4", nullptr},
      {"lmstudio:", Provider::LmStudio, nullptr, "select an LM Studio model"},
      {"lmstudio:qwen", Provider::LmStudio, "qwen", nullptr},
      {"gpt:4", Provider::Claude, nullptr, "unknown TLDR provider or missing model"},
      {"Ollama:x", Provider::Claude, nullptr, "unknown TLDR provider or missing model"},
      {":x", Provider::Claude, nullptr, "unknown TLDR provider or missing model"},
  };
  for (const Case& c : cases) {
    auto choice = parse_model_choice(c.text);
    if (c.model == nullptr) {
      ASSERT_FALSE(choice) << c.text;
      EXPECT_EQ(choice.error(), c.error) << c.text;
    } else {
      ASSERT_TRUE(choice) << c.text << ": " << choice.error();
      EXPECT_EQ(*choice, (ModelChoice{c.provider, c.model})) << c.text;
    }
  }
}

TEST(ModelChoice, Label) {
  struct Case {
    const char* text;
    const char* label;
  };
  for (const Case& c : {Case{"", "Sonnet"}, Case{"opus", "Opus"}, Case{"claude:haiku", "Haiku"}, Case{"codex", "Codex"},
                        Case{"ollama:", "ollama:"}, Case{"grok:grok-4", "Grok · grok-4"},
                        Case{"ollama:llama3.2", "Ollama · llama3.2"}, Case{"lmstudio:q", "LM Studio · q"},
                        Case{"llamacpp:m", "llama.cpp · m"}, Case{"opencode", "OpenCode"}, Case{"gpt:4", "gpt:4"}}) {
    EXPECT_EQ(model_choice_label(c.text), c.label) << c.text;
  }
  EXPECT_EQ(provider_display_name(Provider::Claude), "Claude");
}

TEST(ModelChoice, ContextChoice) {
  using Kind = ContextChoice::Kind;
  struct Case {
    const char* text;
    ContextChoice choice;
  };
  const Case cases[] = {
      {"", {Kind::Default, 0}},
      {"provider", {Kind::ProviderDefault, 0}},
      {"Provider", {Kind::Invalid, 0}},
      {"+", {Kind::Invalid, 0}},
      {"-", {Kind::Invalid, 0}},
      {"2047", {Kind::Invalid, 0}},
      {"2048", {Kind::Tokens, 2048}},
      {"+2048", {Kind::Tokens, 2048}},
      {"0002048", {Kind::Tokens, 2048}},
      {"1048576", {Kind::Tokens, 1048576}},
      {"1048577", {Kind::Invalid, 0}},
      {"-4096", {Kind::Invalid, 0}},
      {" 4096", {Kind::Invalid, 0}},
      {"4096 ", {Kind::Invalid, 0}},
      {"++4096", {Kind::Invalid, 0}},
      {"4k", {Kind::Invalid, 0}},
      {"99999999999999999999999999", {Kind::Invalid, 0}},
      {"18446744073709555712", {Kind::Invalid, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_context_choice(c.text), c.choice) << c.text;
}

TEST(ModelChoice, SplitHint) {
  struct Case {
    const char* hint;
    HintParts parts;
  };
  const Case cases[] = {
      {"", {"", ""}},
      {"   ", {"", ""}},
      {"See the manual", {"", "See the manual."}},
      {"  SEE https://example.com/install.  ", {"", "SEE https://example.com/install."}},
      {"npm install -g tool, then run it once to log in", {"npm install -g tool", "Then run it once to log in."}},
      {"a, then ", {"a, then", ""}},
      {"a, then b, then c", {"a", "Then b, then c."}},
      {"sudo apt install ffmpeg (or your distro's package)", {"sudo apt install ffmpeg", "Or your distro's package."}},
      {"x ( élan )", {"x", "Élan."}},
      {"x ()", {"x", ""}},
      {"a (b", {"a (b", ""}},
      {"pipx install yt-dlp", {"pipx install yt-dlp", ""}},
      {"seed it", {"seed it", ""}},
  };
  for (const Case& c : cases) EXPECT_EQ(split_hint(c.hint), c.parts) << c.hint;
}

}  // namespace
}  // namespace velmora
